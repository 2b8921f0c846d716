// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { ejecutarPasos, pasosInicio, type Servicios } from './inicio';
import { INICIO_COMUNIDAD } from '../lib/navegacion';

function servicios() {
  const orden: string[] = [];
  const oyentes = {
    volver: [] as (() => void)[],
    irse: [] as (() => void)[],
    llegar: [] as (() => void)[],
    ver: [] as (() => void)[],
    elegir: (_slug: string) => {},
  };
  const limpio = (n: string) => () => void orden.push(`fin ${n}`);
  const s: Servicios = {
    navegacion: {
      reiniciar: () => void orden.push('navegación'),
      seccion: () => {},
      pestana: (p) => void orden.push(`pestaña ${p}`),
    },
    inicioComunidad: INICIO_COMUNIDAD,
    preguntarPlataforma: async () => void orden.push('plataforma'),
    catalogo: {
      iniciarRefresco: () => (orden.push('catálogo'), limpio('catálogo')),
      lista: () => [],
      alLlegar: (cb) => (oyentes.llegar.push(cb), () => {}),
    },
    biblioteca: { refresh: async () => void orden.push('biblioteca') },
    comunidad: { iniciar: () => void orden.push('comunidad'), detener: () => void orden.push('fin comunidad') },
    refreshMe: async () => void orden.push('perfil'),
    monedas: { reintentar: async () => void orden.push('monedas') },
    avatares: { registrar: () => limpio('avatares'), revisar: async () => void orden.push('revisar avatares') },
    conectividad: {
      alVolver: (cb) => (oyentes.volver.push(cb), limpio('volver')),
      alIrse: (cb) => (oyentes.irse.push(cb), limpio('irse')),
      comprobar: async () => (orden.push('sondeo'), true),
    },
    instalarAtajos: () => (orden.push('atajos'), limpio('atajos')),
    registrarNavegador: () => (orden.push('navegador'), limpio('navegador')),
    registrarCompartir: () => (orden.push('compartir'), limpio('compartir')),
    notificaciones: { cargar: async () => void orden.push('avisos'), limpiar: () => void orden.push('fin avisos') },
    capturas: {
      cargar: async () => void orden.push('capturas'),
      escuchar: (ver) => (oyentes.ver.push(ver), limpio('capturas')),
    },
    foros: { iniciar: () => (orden.push('foros'), limpio('foros')), contar: async () => void orden.push('recuento foros') },
    iniciarConCatalogo: () => {},
    juego: {
      recuperarRevision: async () => void orden.push('revisión'),
      sincronizarCola: async () => void orden.push('cola'),
      seleccionar: (slug) => void orden.push(`elegir ${slug}`),
      iniciar: (elegir) => (orden.push('juegos'), (oyentes.elegir = elegir), limpio('juegos')),
    },
  };
  return { s, orden, oyentes };
}

describe('signed-in start', () => {
  it('runs the steps in order and cleans up last step first', () => {
    const { s, orden } = servicios();
    const salir = ejecutarPasos(pasosInicio(s));
    expect(orden).toEqual([
      'navegación',
      'plataforma',
      'catálogo',
      'biblioteca',
      'revisión',
      'comunidad',
      'perfil',
      'avisos',
      'foros',
      'capturas',
      'sondeo',
      'juegos',
      'atajos',
      'navegador',
      'compartir',
    ]);
    orden.length = 0;
    salir();
    expect(orden).toEqual(['fin compartir', 'fin navegador', 'fin atajos', 'fin juegos', 'fin volver', 'fin irse', 'fin capturas', 'fin foros', 'fin avisos', 'fin avatares', 'fin comunidad', 'fin catálogo']);
  });

  it("a capture toast's action opens the captures tab", () => {
    const { s, orden, oyentes } = servicios();
    ejecutarPasos(pasosInicio(s));
    orden.length = 0;
    oyentes.ver.forEach((f) => f());
    expect(orden).toEqual(['pestaña capturas']);
  });

  it('avatar unlocks are checked after the profile refresh, also after a failed one', async () => {
    for (const falla of [false, true]) {
      const { s, orden } = servicios();
      let soltar!: () => void;
      const refresco = new Promise<void>((ok, mal) => (soltar = falla ? () => mal(new Error('caído')) : ok));
      ejecutarPasos(pasosInicio({ ...s, refreshMe: () => refresco }), () => {});
      await Promise.resolve();
      expect(orden).not.toContain('revisar avatares');
      soltar();
      await new Promise((r) => setTimeout(r, 0));
      expect(orden).toContain('revisar avatares');
    }
  });

  it('back online sends the offline queue, refreshes the library and restarts the community and recounts forum notices; offline stops it; the first answered probe sends the queue', async () => {
    const { s, orden, oyentes } = servicios();
    ejecutarPasos(pasosInicio(s));
    await Promise.resolve();
    await Promise.resolve();
    expect(orden).toContain('cola');
    orden.length = 0;
    oyentes.irse.forEach((f) => f());
    oyentes.volver.forEach((f) => f());
    expect(orden).toEqual(['fin comunidad', 'cola', 'biblioteca', 'comunidad', 'recuento foros', 'monedas']);
  });

  it('back online runs again the profile refresh that failed without the server, then the avatar check', async () => {
    for (const falla of [false, true]) {
      const { s, orden, oyentes } = servicios();
      let intentos = 0;
      const refreshMe = async () => {
        orden.push('perfil');
        if (falla && intentos++ === 0) throw new Error('sin conexión');
      };
      ejecutarPasos(pasosInicio({ ...s, refreshMe }), () => {});
      await new Promise((r) => setTimeout(r, 0));
      orden.length = 0;
      oyentes.volver.forEach((f) => f());
      await new Promise((r) => setTimeout(r, 0));
      expect(orden.filter((x) => x === 'perfil' || x === 'revisar avatares')).toEqual(falla ? ['perfil', 'revisar avatares'] : []);
      // Once it went through, a later return does not ask again.
      orden.length = 0;
      oyentes.volver.forEach((f) => f());
      await new Promise((r) => setTimeout(r, 0));
      expect(orden).not.toContain('perfil');
    }
  });

  it('no queue run when the first probe finds no server', async () => {
    const { s, orden } = servicios();
    ejecutarPasos(pasosInicio({ ...s, conectividad: { ...s.conectividad, comprobar: async () => false } }));
    await new Promise((r) => setTimeout(r, 0));
    expect(orden).not.toContain('cola');
  });

  it('a play request selects the game and opens the library', () => {
    const { s, orden, oyentes } = servicios();
    const seccion = vi.fn();
    ejecutarPasos(pasosInicio({ ...s, navegacion: { ...s.navegacion, seccion } }));
    oyentes.elegir('glaciar-eterno');
    expect(orden).toContain('elegir glaciar-eterno');
    expect(seccion).toHaveBeenCalledWith('biblioteca');
  });

  it('the catalogue services start once the list arrives and stop on leaving', () => {
    const { s, oyentes } = servicios();
    const parar = vi.fn();
    const iniciar = vi.fn(() => parar);
    const salir = ejecutarPasos(pasosInicio({ ...s, iniciarConCatalogo: iniciar }));
    expect(iniciar).not.toHaveBeenCalled();
    oyentes.llegar.forEach((f) => f());
    expect(iniciar).toHaveBeenCalledWith(s.catalogo.lista);
    salir();
    expect(parar).toHaveBeenCalledOnce();
  });
});

describe('desktop integration and the updated notice in the start', () => {
  it('start after the library with navigate; the notice after the profile', () => {
    const { s, orden } = servicios();
    const secciones: string[] = [];
    let ganchos: { navegar(id: string): void } | undefined;
    const salir = ejecutarPasos(
      pasosInicio({
        ...s,
        navegacion: { ...s.navegacion, seccion: (v) => void secciones.push(v) },
        escritorio: {
          iniciar: (g) => ((ganchos = g), orden.push('escritorio'), () => void orden.push('fin escritorio')),
        },
        novedades: async () => void orden.push('novedades'),
      }),
    );
    expect(orden.slice(3, 9)).toEqual(['biblioteca', 'revisión', 'comunidad', 'escritorio', 'perfil', 'novedades']);
    ganchos!.navegar('amigos');
    ganchos!.navegar('biblioteca');
    ganchos!.navegar('otra');
    expect(secciones).toEqual(['comunidad', 'biblioteca', 'biblioteca']);
    salir();
    expect(orden).toContain('fin escritorio');
  });
});

describe('step runner', () => {
  it('a failing step, thrown or rejected, is logged and the others still run', async () => {
    const avisar = vi.fn();
    const hechos: string[] = [];
    ejecutarPasos(
      [
        { nombre: 'a', correr: () => void hechos.push('a') },
        { nombre: 'b', correr: () => { throw new Error('roto'); } },
        { nombre: 'c', correr: () => Promise.reject(new Error('lejos')) },
        { nombre: 'd', correr: () => void hechos.push('d') },
      ],
      avisar,
    );
    await Promise.resolve();
    expect(hechos).toEqual(['a', 'd']);
    expect(avisar.mock.calls.map((c) => c[0])).toEqual(['b', 'c']);
  });

  it('a clean-up that arrives after leaving runs at once', async () => {
    let soltar: (l: () => void) => void = () => {};
    const limpiar = vi.fn();
    const salir = ejecutarPasos([{ nombre: 'lento', correr: () => new Promise((r) => (soltar = r)) }]);
    salir();
    soltar(limpiar);
    await Promise.resolve();
    await Promise.resolve();
    expect(limpiar).toHaveBeenCalledOnce();
  });
});
