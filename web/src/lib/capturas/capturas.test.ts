import { describe, expect, it, vi } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import { crearPuenteFalso, type PuenteFalso } from '../puente-falso';
import { avisoDeEvento } from './avisos';
import { duracion, tamano } from './formato';
import type { Captura } from './tipos';
import { ajustarTamano, debeVolver, moverFin, moverInicio, recorteInicial, recorteValido } from './vertical';

let api: ApiPrueba;
usarApi((a) => (api = a));

const MIB = 1024 * 1024;

describe('size and duration texts', () => {
  it.each([
    [0, '1 KB'],
    [1, '1 KB'],
    [1536, '2 KB'],
    [MIB - 1, '1024 KB'],
    [MIB, '1.0 MB'],
    [1.25 * MIB, '1.3 MB'],
    [1024 * MIB - 1, '1024.0 MB'],
    [1024 * MIB, '1.00 GB'],
    [2.5 * 1024 * MIB, '2.50 GB'],
  ])('%d bytes read %s', (b, texto) => expect(tamano(b)).toBe(texto));

  it.each([
    [null, ''],
    [0, ''],
    [400, '0:00'],
    [65_000, '1:05'],
    [59_600, '1:00'],
    [600_000, '10:00'],
  ])('%s ms read "%s"', (ms, texto) => expect(duracion(ms)).toBe(texto));
});

describe('vertical trim', () => {
  it('a 90 s clip opens at 0..60; the start moves without touching the end', () => {
    const r = recorteInicial(90);
    expect(r).toEqual({ inicio: 0, fin: 60 });
    expect(moverInicio(r, 50)).toEqual({ recorte: { inicio: 50, fin: 60 }, buscar: 50 });
  });

  it('a short clip opens at its whole length', () => expect(recorteInicial(12.4)).toEqual({ inicio: 0, fin: 12.4 }));

  it.each([
    ['start past the end keeps 1 s before it', 'inicio', { inicio: 10, fin: 30 }, 45, { inicio: 29, fin: 30 }, 29],
    ['start below zero', 'inicio', { inicio: 10, fin: 30 }, -3, { inicio: 0, fin: 30 }, 0],
    ['end below start + 1 goes to start + 1', 'fin', { inicio: 20, fin: 40 }, 5, { inicio: 20, fin: 21 }, 20],
    ['end beyond start + 60 stops there', 'fin', { inicio: 10, fin: 40 }, 85, { inicio: 10, fin: 70 }, 84],
    ['end beyond the clip stops at its length', 'fin', { inicio: 50, fin: 60 }, 95, { inicio: 50, fin: 90 }, 89],
  ] as const)('%s', (_, cual, r, valor, esperado, buscar) => {
    const fuera = cual === 'inicio' ? moverInicio(r, valor) : moverFin(r, valor, 90);
    expect(fuera).toEqual({ recorte: esperado, buscar });
  });

  it.each([
    [{ inicio: 0, fin: 1 }, true],
    [{ inicio: 0, fin: 0.9 }, false],
    [{ inicio: 0, fin: 60 }, true],
    [{ inicio: 0, fin: 60.1 }, false],
  ])('%o can be exported: %s', (r, ok) => expect(recorteValido(r)).toBe(ok));

  it.each([
    [30, false],
    [40, true],
    [9.9, false],
    [9.7, true],
  ])('playback at %d s jumps back to the start: %s', (t, si) => expect(debeVolver(t, { inicio: 10, fin: 40 })).toBe(si));

  it('text sizes step down by 2 px and stop at 20 px even when still too wide', () => {
    const medidas: number[] = [];
    const anchoPorPx = (px: number) => (medidas.push(px), px * 30);
    expect(ajustarTamano(anchoPorPx, 84, 960)).toBe(32);
    expect(medidas.slice(0, 3)).toEqual([84, 82, 80]);
    expect(ajustarTamano(() => 5000, 84, 960)).toBe(20);
    expect(ajustarTamano(() => 100, 38, 980)).toBe(38);
  });
});

describe('capture event toasts', () => {
  it.each([
    [{ tipo: 'captura', datos: {} }, { texto: 'Captura guardada', tipo: 'ok' }],
    [{ tipo: 'clip', datos: { duracionMs: 65_000 } }, { texto: 'Clip guardado (1:05)', tipo: 'ok' }],
    [{ tipo: 'clip-grabando', datos: null }, { texto: 'Grabando clip (máx. 60 s)', tipo: 'ok' }],
    [{ tipo: 'error', datos: 'Las capturas funcionan en Windows' }, { texto: 'Las capturas funcionan en Windows', tipo: 'alerta' }],
    [{ tipo: 'otro', datos: null }, null],
  ])('%o', (e, aviso) => expect(avisoDeEvento(e)).toEqual(aviso));
});

async function preparar(conPuente = true) {
  const puente: PuenteFalso = crearPuenteFalso();
  if (conPuente) window.__TARVELAN__ = puente;
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  (await import('../puente')).redetectarPuente();
  const almacen = await import('./almacen');
  return { puente, almacen };
}

const CAP = (p: PuenteFalso) => p.capturas.lista.find((c) => c.tipo === 'captura' && c.juego === 'brasas-del-sur') as Captura;

describe('captures store', () => {
  it('lists newest first inside the shell; outside it, or when the shell fails, nothing', async () => {
    let { puente, almacen } = await preparar();
    const lista = await almacen.recargar();
    expect(lista.map((c) => c.creado)).toEqual([...lista.map((c) => c.creado)].sort((a, b) => b - a));
    expect(almacen.get().lista).toHaveLength(4);

    puente.comandos.capturas_listar = () => {
      throw 'roto';
    };
    expect(await almacen.recargar()).toEqual([]);

    ({ almacen } = await preparar(false));
    expect(await almacen.recargar()).toEqual([]);
  });

  it('asks each thumbnail once', async () => {
    const { puente, almacen } = await preparar();
    const c = CAP(puente);
    const [a, b] = await Promise.all([almacen.miniatura(c), almacen.miniatura(c)]);
    expect(a).toBe(b);
    expect(a.startsWith('data:image/jpeg;base64,')).toBe(true);
    expect(puente.llamadasDe('captura_miniatura')).toHaveLength(1);
  });

  it('deleting removes the capture and reloads the list', async () => {
    const { puente, almacen } = await preparar();
    const c = CAP(puente);
    await almacen.recargar();
    await almacen.borrar(c);
    expect(almacen.get().lista.some((x) => x.id === c.id)).toBe(false);
  });

  it('an upload runs the server steps around the shell, shows progress, and marks the capture', async () => {
    const { puente, almacen } = await preparar();
    puente.capturas.duracionSubidaMs = 40;
    const c = CAP(puente);
    await almacen.recargar();
    const parar = almacen.escucharEventos();
    const vistos: number[] = [];
    const dejar = almacen.subscribe(() => {
      const p = almacen.get().progreso[c.id];
      if (p !== undefined) vistos.push(p);
    });
    const puestos: { ruta: string; bytes: number; tipo: string | undefined }[] = [];
    api.fijar('POST /medios/subida', {
      cuerpo: { id: 'm-1', subida: { url: `${api.base}/put/archivo` }, miniatura: { url: `${api.base}/put/mini` } },
    });
    api.fijar('POST /medios/m-1/completar', { cuerpo: { id: 'm-1', tipo: 'captura' } });
    // The loopback test API reads bodies as text; its length is enough here.
    api.fijar('PUT /put/archivo', (p) => (puestos.push({ ruta: p.ruta, bytes: String(p.cuerpo).length, tipo: undefined }), { estado: 200 }));
    api.fijar('PUT /put/mini', (p) => (puestos.push({ ruta: p.ruta, bytes: String(p.cuerpo).length, tipo: undefined }), { estado: 200 }));

    const medio = await almacen.subir(c, { titulo: '  Jefe  ', visibilidad: 'amigos' });
    expect(medio.id).toBe('m-1');
    expect(api.pedidos('POST', '/medios/subida')[0].cuerpo).toEqual({
      juego: 'brasas-del-sur',
      tipo: 'captura',
      bytes: c.bytes,
      miniaturaBytes: c.miniaturaBytes,
      ancho: c.ancho,
      alto: c.alto,
      titulo: 'Jefe',
      visibilidad: 'amigos',
    });
    expect(puestos.map((p) => p.ruta)).toEqual(['/put/mini', '/put/archivo']);
    expect(puente.llamadasDe('captura_marcar_subida')).toEqual([{ juego: c.juego, id: c.id, medio: 'm-1' }]);
    expect(almacen.get().lista.find((x) => x.id === c.id)?.subido).toBe('m-1');
    expect(vistos[0]).toBe(0);
    expect(vistos.at(-1)).toBe(1);
    expect(vistos).toEqual([...vistos].sort((a, b) => a - b));
    expect(almacen.get().progreso).toEqual({});
    dejar();
    parar();
  });

  it.each([
    ['the server refuses the announcement', 'POST /medios/subida', { estado: 409, cuerpo: { message: 'No te queda espacio.' } }, 'No te queda espacio.'],
    ['storage refuses the file', 'PUT /put/archivo', { estado: 403 }, 'El almacenamiento rechazó la subida (403 Forbidden)'],
    ['the completion fails', 'POST /medios/m-1/completar', { estado: 409, cuerpo: { message: 'La subida no llegó completa.' } }, 'La subida no llegó completa.'],
  ])('%s: the error is passed on, the capture stays unmarked, progress is cleared', async (_, clave, respuesta, texto) => {
    const { puente, almacen } = await preparar();
    puente.capturas.duracionSubidaMs = 0;
    const c = CAP(puente);
    api.fijar('POST /medios/subida', {
      cuerpo: { id: 'm-1', subida: { url: `${api.base}/put/archivo` }, miniatura: { url: `${api.base}/put/mini` } },
    });
    api.fijar('PUT /put/mini', { estado: 200 });
    api.fijar('PUT /put/archivo', { estado: 200 });
    api.fijar('POST /medios/m-1/completar', { cuerpo: { id: 'm-1' } });
    api.fijar(clave, respuesta);
    await expect(almacen.subir(c, { titulo: '', visibilidad: 'publico' })).rejects.toSatisfy((e) =>
      String(e instanceof Error ? e.message : e).startsWith(texto),
    );
    expect(puente.llamadasDe('captura_marcar_subida')).toEqual([]);
    expect(c.subido).toBeNull();
    expect(almacen.get().progreso).toEqual({});
  });

  it('a clip sends its duration; an empty title is left out', async () => {
    const { puente, almacen } = await preparar();
    const clip = puente.capturas.lista.find((c) => c.tipo === 'clip')!;
    api.fijar('POST /medios/subida', { estado: 500, cuerpo: { message: 'x' } });
    await almacen.subir(clip, { titulo: '   ', visibilidad: 'publico' }).catch(() => {});
    const cuerpo = api.pedidos('POST', '/medios/subida')[0].cuerpo as Record<string, unknown>;
    expect(cuerpo.duracionMs).toBe(clip.duracionMs);
    expect('titulo' in cuerpo).toBe(false);
  });

  it('capture events reload on a new capture, hand every payload on, and set progress (0 without a total)', async () => {
    const { puente, almacen } = await preparar();
    const recibidos: unknown[] = [];
    const parar = almacen.escucharEventos((e) => recibidos.push(e.tipo));
    await new Promise((r) => setTimeout(r, 0));
    puente.disparar('capturas', { tipo: 'captura', datos: CAP(puente) });
    puente.disparar('capturas', { tipo: 'error', datos: 'Las capturas funcionan en Windows' });
    expect(recibidos).toEqual(['captura', 'error']);
    expect(puente.llamadasDe('capturas_listar')).toHaveLength(1);
    parar();
    puente.disparar('capturas', { tipo: 'clip', datos: {} });
    puente.disparar('captura-subida', { id: 'x', enviado: 1, total: 2 });
    expect(recibidos).toHaveLength(2);
    const { fraccion } = almacen;
    expect(fraccion(5, 0)).toBe(0);
    expect(fraccion(5, 10)).toBe(0.5);
  });
});
