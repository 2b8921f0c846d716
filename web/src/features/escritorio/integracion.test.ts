import { afterEach, describe, expect, it, vi, type Mock } from 'vitest';
import { crearPuenteFalso, type PuenteFalso } from '../../lib/puente-falso';
import { contarNoLeidos, decidirSalida, type ComunidadEscritorio } from './integracion';

interface Contexto {
  puente: PuenteFalso;
  esc: typeof import('./integracion');
  ejecucion: typeof import('../../lib/juegos/ejecucion');
  compuertas: typeof import('../../lib/notificaciones/compuertas');
  ajustes: typeof import('../../lib/ajustes');
  avisos: typeof import('../../lib/avisos');
  navegar: Mock<(id: string) => void>;
  pedirSalir: Mock<(p: { juegos: string[]; descargando: boolean }) => void>;
  descargando: (v: boolean) => void;
}

/** A community store the test drives. */
function comunidadFalsa(estado: ReturnType<ComunidadEscritorio['estado']> = {}) {
  const oyentes = new Set<() => void>();
  let actual = estado;
  return {
    subscribe: (o: () => void) => (oyentes.add(o), () => oyentes.delete(o)),
    estado: () => actual,
    setEstado: vi.fn(),
    cambiar(e: typeof actual) {
      actual = e;
      oyentes.forEach((o) => o());
    },
  };
}

async function preparar(opciones: { shell?: boolean; ajustes?: object; comandos?: PuenteFalso['comandos']; comunidad?: ComunidadEscritorio } = {}) {
  const puente = crearPuenteFalso({ comandos: { fue_arranque_minimizado: () => false, ...opciones.comandos } });
  if (opciones.shell !== false) window.__TARVELAN__ = puente;
  if (opciones.ajustes) localStorage.setItem('tarvelan.settings', JSON.stringify(opciones.ajustes));
  vi.resetModules();
  const descargas = await import('../../lib/juegos/descargas');
  const c: Contexto = {
    puente,
    esc: await import('./integracion'),
    ejecucion: await import('../../lib/juegos/ejecucion'),
    compuertas: await import('../../lib/notificaciones/compuertas'),
    ajustes: await import('../../lib/ajustes'),
    avisos: await import('../../lib/avisos'),
    navegar: vi.fn(),
    pedirSalir: vi.fn(),
    descargando: (v) => vi.spyOn(descargas, 'hayDescargaDelUsuario').mockReturnValue(v),
  };
  return c;
}

const iniciar = async (c: Contexto, comunidad?: ComunidadEscritorio) => {
  const fin = c.esc.integracionEscritorio.iniciar({ navegar: c.navegar, comunidad });
  // The start ends with the tray's presence tick.
  await vi.waitFor(() => expect(c.puente.llamadasDe('bandeja_estado').length).toBeGreaterThan(0));
  return fin;
};
/** The bridge's listen answers asynchronously. */
const escuchando = () => new Promise((r) => setTimeout(r, 0));
const comandos = (c: Contexto) => c.puente.llamadas.map((l) => l.cmd);

afterEach(() => vi.useRealTimers());

describe('unread badge count', () => {
  it.each([
    ['nothing loaded', {}, 0],
    ['friends without unread messages', { amigos: [{ noLeidos: 0 }, {}], recibidas: [] }, 0],
    ['unread messages of several friends', { amigos: [{ noLeidos: 2 }, { noLeidos: 5 }] }, 7],
    ['plus received requests', { amigos: [{ noLeidos: 1 }], recibidas: [{ id: 'a' }, { id: 'b' }] }, 3],
    ['odd counts are ignored', { amigos: [{ noLeidos: -3 }, { noLeidos: 'x' }, { noLeidos: 2.7 }, null] }, 2],
  ])('%s', (_, estado, n) => {
    expect(contarNoLeidos(estado as never)).toBe(n);
  });
});

describe('quit decision', () => {
  it.each([
    ['nothing running', [], false, false],
    ['a game', ['Glaciar Eterno'], false, true],
    ['a download', [], true, true],
    ['both', ['A', 'B'], true, true],
  ])('%s', (_, juegos, descargando, preguntar) => {
    expect(decidirSalida(juegos, descargando)).toEqual({ preguntar, juegos, descargando });
  });
});

describe('native settings', () => {
  it.each([
    ['defaults', {}, true, { habilitado: true, atajo: 'Shift+F7' }, { atajo: 'F12', buffer: false }],
    [
      'closing quits, overlay off, own shortcuts, buffer on',
      { alCerrar: 'salir', overlayActivo: false, overlayAtajo: 'Ctrl+O', capturaAtajo: 'F9', clipsBuffer: true },
      false,
      { habilitado: false, atajo: 'Ctrl+O' },
      { atajo: 'F9', buffer: true },
    ],
    ['empty shortcuts: overlay back to its default, capture sent empty', { overlayAtajo: '', capturaAtajo: '' }, true, { habilitado: true, atajo: 'Shift+F7' }, { atajo: '', buffer: false }],
    ['buffer only when exactly true', { clipsBuffer: 'true' }, true, { habilitado: true, atajo: 'Shift+F7' }, { atajo: 'F12', buffer: false }],
  ])('%s', async (_, ajustes, bandeja, overlay, capturas) => {
    const c = await preparar({ ajustes });
    await c.esc.integracionEscritorio.enviarAjustesNativos();
    expect(c.puente.llamadas).toEqual([
      { cmd: 'preferencias_bandeja', args: { cerrarABandeja: bandeja } },
      { cmd: 'overlay_configurar', args: overlay },
      { cmd: 'capturas_configurar', args: capturas },
    ]);
  });

  it('each is awaited in turn and a failure does not stop the next', async () => {
    let soltar!: () => void;
    const c = await preparar({
      comandos: {
        preferencias_bandeja: () => new Promise<void>((r) => (soltar = r)),
        overlay_configurar: () => Promise.reject('atajo ocupado'),
      },
    });
    const envio = c.esc.integracionEscritorio.enviarAjustesNativos();
    await vi.waitFor(() => expect(soltar).toBeTypeOf('function'));
    expect(comandos(c)).toEqual(['preferencias_bandeja']);
    soltar();
    await envio;
    expect(comandos(c)).toEqual(['preferencias_bandeja', 'overlay_configurar', 'capturas_configurar']);
  });

  it('outside the shell nothing is sent or listened to; the system is the user agent', async () => {
    const c = await preparar({ shell: false });
    await c.esc.integracionEscritorio.enviarAjustesNativos();
    c.esc.integracionEscritorio.iniciar({ navegar: c.navegar })();
    await new Promise((r) => setTimeout(r, 10));
    expect(c.puente.llamadas).toEqual([]);
    expect(await c.esc.integracionEscritorio.descripcionSistema()).toBe(navigator.userAgent);
  });

  it.each([
    ['answered', () => 'linux', 'linux'],
    ['failing', () => Promise.reject('no'), 'Windows (no se pudo leer la versión)'],
  ])('system description, %s', async (_, version, esperado) => {
    const c = await preparar({ comandos: { version_windows: version } });
    expect(await c.esc.integracionEscritorio.descripcionSistema()).toBe(esperado);
  });
});

describe('start', () => {
  it.each([
    ['a normal start', false, undefined, false],
    ['a minimised start with the setting unset stays hidden', true, undefined, false],
    ['a minimised start with the setting on stays hidden', true, true, false],
    ['a minimised start with the setting off shows the window', true, false, true],
    ['a failing question counts as a normal start', 'falla', false, false],
  ] as const)('%s', async (_, minimizado, iniciarMinimizado, mostrar) => {
    const c = await preparar({
      ajustes: iniciarMinimizado === undefined ? {} : { iniciarMinimizado },
      comandos: { fue_arranque_minimizado: () => (minimizado === 'falla' ? Promise.reject('x') : minimizado) },
    });
    await iniciar(c);
    expect(c.puente.llamadasDe('mostrar_ventana')).toHaveLength(mostrar ? 1 : 0);
    expect(comandos(c).indexOf('capturas_configurar')).toBeLessThan(comandos(c).indexOf('fue_arranque_minimizado'));
  });

  it('the hidden flag follows the window now, on focus and on the bridge\'s visibility event; a failing query counts as visible', async () => {
    vi.useFakeTimers();
    let visible: boolean | 'falla' = false;
    const c = await preparar({ comandos: { 'marco:ventana|visible': () => (visible === 'falla' ? Promise.reject('x') : visible) } });
    await iniciar(c);
    await vi.advanceTimersByTimeAsync(0);
    expect(c.compuertas.notifEscritorio.ventanaOculta()).toBe(true);
    visible = true;
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(c.compuertas.notifEscritorio.ventanaOculta()).toBe(false);
    // Hidden without focus or tray events: the bridge's event says so.
    visible = false;
    c.puente.disparar('marco:ventana|visible', false);
    await vi.advanceTimersByTimeAsync(0);
    expect(c.compuertas.notifEscritorio.ventanaOculta()).toBe(true);
    visible = 'falla';
    c.puente.disparar('marco:ventana|visible', true);
    await vi.advanceTimersByTimeAsync(0);
    expect(c.compuertas.notifEscritorio.ventanaOculta()).toBe(false);
    // Nothing left to wake an idle page.
    expect(vi.getTimerCount()).toBe(0);
  });

  it('closing to the tray sets the hidden flag and tells about the tray only the first time ever', async () => {
    const c = await preparar({ comandos: { 'marco:ventana|visible': () => true } });
    await iniciar(c);
    c.puente.disparar('oculto-en-bandeja');
    expect(c.compuertas.notifEscritorio.ventanaOculta()).toBe(true);
    c.puente.disparar('oculto-en-bandeja');
    expect(c.puente.llamadasDe('notificar')).toEqual([
      {
        titulo: 'Tarvelan sigue abierto',
        texto: 'Tarvelan sigue abierto en la bandeja; podés cambiarlo en Ajustes.',
        accion: 'ajustes',
      },
    ]);
    expect(localStorage.getItem('tarvelan.avisoBandeja')).toBe('true');
  });

  it('the tray menu: library and friends navigate and show the window again', async () => {
    const c = await preparar();
    const abrirPanelAmigos = vi.fn();
    c.esc.integracionEscritorio.iniciar({ navegar: c.navegar, abrirPanelAmigos });
    await vi.waitFor(() => expect(c.puente.llamadasDe('bandeja_estado')).toHaveLength(1));
    c.compuertas.notifEscritorio.setVentanaOculta(true);
    c.puente.disparar('bandeja', 'biblioteca');
    expect(c.compuertas.notifEscritorio.ventanaOculta()).toBe(false);
    c.puente.disparar('bandeja', 'amigos');
    c.puente.disparar('bandeja', 'otra');
    expect(c.navegar.mock.calls).toEqual([['biblioteca'], ['amigos']]);
    expect(abrirPanelAmigos).toHaveBeenCalledWith('amigos');
  });

  // Heard from the page's start: no signed-in frame needs to run for the tray to quit.
  it.each([
    ['nothing running quits at once', [], false, false],
    ['a user-started download asks', [], true, true],
    ['a running game asks', ['Glaciar Eterno'], false, true],
  ] as const)('tray "salir" without the signed-in frame: %s', async (_, juegos, descargando, pregunta) => {
    const c = await preparar();
    c.descargando(descargando);
    juegos.forEach((j, i) => c.ejecucion.marcar(`j${i}`, j));
    c.esc.integracionEscritorio.vigilarSalida(c.pedirSalir);
    await escuchando();
    c.puente.disparar('bandeja', 'salir');
    await vi.waitFor(() => expect(c.puente.llamadasDe(pregunta ? 'mostrar_ventana' : 'salir_del_todo')).toHaveLength(1));
    expect(c.puente.llamadasDe(pregunta ? 'salir_del_todo' : 'mostrar_ventana')).toEqual([]);
    expect(c.pedirSalir.mock.calls).toEqual(pregunta ? [[{ juegos: [...juegos], descargando }]] : []);
  });

  it('tray "salir" is answered once with the frame running, names every game and the download, and not after unlisten', async () => {
    const c = await preparar();
    c.descargando(true);
    c.ejecucion.marcar('a', 'Glaciar Eterno');
    c.ejecucion.marcar('b', 'Brasas del Sur');
    const dejar = c.esc.integracionEscritorio.vigilarSalida(c.pedirSalir);
    await iniciar(c);
    c.puente.disparar('bandeja', 'salir');
    expect(c.pedirSalir.mock.calls).toEqual([[{ juegos: ['Glaciar Eterno', 'Brasas del Sur'], descargando: true }]]);
    expect(c.navegar).not.toHaveBeenCalled();
    expect(c.esc.integracionEscritorio.titulosCorriendo()).toBe('Glaciar Eterno, Brasas del Sur');
    dejar();
    c.puente.disparar('bandeja', 'salir');
    expect(c.pedirSalir).toHaveBeenCalledOnce();
  });

  it('the tray presence goes to the community store; odd keys are ignored', async () => {
    const c = await preparar();
    const comunidad = comunidadFalsa();
    await iniciar(c, comunidad);
    c.puente.disparar('bandeja-estado', 'ausente');
    c.puente.disparar('bandeja-estado', 'dormido');
    expect(comunidad.setEstado.mock.calls).toEqual([['ausente']]);
  });

  it('without the community store the presence is still stored and ticked in the tray', async () => {
    const c = await preparar({ ajustes: { estadoManual: 'invisible' } });
    await iniciar(c);
    expect(c.puente.llamadasDe('bandeja_estado')).toEqual([{ estado: 'invisible' }]);
    c.puente.disparar('bandeja-estado', 'ausente');
    expect(c.ajustes.leer('estadoManual')).toBe('ausente');
    expect(c.puente.llamadasDe('bandeja_estado')).toEqual([{ estado: 'invisible' }, { estado: 'ausente' }]);
  });

  it('the badge is sent once at start, then only when the count changes', async () => {
    const c = await preparar();
    const comunidad = comunidadFalsa();
    await iniciar(c, comunidad);
    comunidad.cambiar({ amigos: [{ noLeidos: 0 }] });
    comunidad.cambiar({ amigos: [{ noLeidos: 2 }], recibidas: [{}] });
    comunidad.cambiar({ amigos: [{ noLeidos: 3 }], recibidas: [] });
    comunidad.cambiar({ amigos: [] });
    expect(c.puente.llamadasDe('bandeja_no_leidos')).toEqual([{ n: 0 }, { n: 3 }, { n: 0 }]);
  });

  it('a desktop notification click opens its target', async () => {
    const c = await preparar();
    const destinos: unknown[] = [];
    (await import('../../lib/notificaciones')).notificaciones.setNavegar((d) => destinos.push(d));
    await iniciar(c);
    c.compuertas.notifEscritorio.setVentanaOculta(true);
    for (const p of ['chat:u-7', 'solicitudes', 'foro:h-3', 'chat:', 'otra', 42]) c.puente.disparar('notificacion', p);
    expect(destinos).toEqual([{ a: 'chat', usuario: 'u-7' }, { a: 'solicitudes' }, { a: 'hilo', hilo: 'h-3' }]);
    expect(c.compuertas.notifEscritorio.ventanaOculta()).toBe(false);
  });

  it('the exclusive-fullscreen notice: a desktop notice and a toast, once per profile', async () => {
    const c = await preparar();
    await iniciar(c);
    c.puente.disparar('overlay-pantalla-exclusiva');
    c.puente.disparar('overlay-pantalla-exclusiva');
    const texto = 'Para usar el overlay, poné el juego en Pantalla completa sin bordes (en sus opciones de video).';
    expect(c.puente.llamadasDe('notificar')).toEqual([{ titulo: 'Overlay de Tarvelan', texto, accion: '' }]);
    expect(c.avisos.avisos().map((a) => a.texto)).toEqual([texto]);
  });

  it('leaving removes the listeners and the probe', async () => {
    vi.useFakeTimers();
    const c = await preparar();
    const comunidad = comunidadFalsa();
    const fin = await iniciar(c, comunidad);
    fin();
    const antes = c.puente.llamadas.length;
    c.puente.disparar('bandeja', 'biblioteca');
    comunidad.cambiar({ recibidas: [{}] });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(c.navegar).not.toHaveBeenCalled();
    expect(c.puente.llamadas.length).toBe(antes);
  });
});
