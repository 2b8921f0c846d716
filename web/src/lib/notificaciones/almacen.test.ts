import http from 'node:http';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notificacion } from './tipos';

// A loopback API that records what reaches it and can be told to fail.
interface Pedido {
  metodo: string;
  ruta: string;
  cuerpo: unknown;
}
let pedidos: Pedido[] = [];
let lista: unknown[] = [];
let falla = 0;
/** While set, each list answer is made when asked and held here until the test sends it. */
let retenidas: (() => void)[] | null = null;
let base = '';
const servidor = http.createServer((req, res) => {
  let crudo = '';
  req.on('data', (c) => (crudo += c));
  req.on('end', () => {
    pedidos.push({ metodo: req.method!, ruta: req.url!, cuerpo: crudo ? JSON.parse(crudo) : null });
    if (falla) {
      res.writeHead(falla, { 'Content-Type': 'application/json' });
      res.end('{"error":"x","message":"falla"}');
      return;
    }
    const cuerpo = req.method === 'GET' ? JSON.stringify({ notificaciones: lista }) : '{}';
    const responder = () => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(cuerpo);
    };
    if (retenidas && req.method === 'GET') retenidas.push(responder);
    else responder();
  });
});

beforeAll(async () => {
  await new Promise<void>((ok) => servidor.listen(0, '127.0.0.1', ok));
  base = `http://127.0.0.1:${(servidor.address() as { port: number }).port}`;
});
afterAll(() => new Promise<void>((ok) => servidor.close(() => ok())));

beforeEach(() => {
  pedidos = [];
  lista = [];
  falla = 0;
  retenidas = null;
});

const DIA = 86_400_000;
const CLAVE = 'tarvelan.notificaciones-locales';

/** Fresh modules: local notices are read once when the store loads. */
async function modulos(locales?: unknown) {
  if (locales !== undefined) localStorage.setItem(CLAVE, JSON.stringify(locales));
  vi.stubEnv('VITE_API_BASE', base);
  vi.resetModules();
  const almacen = await import('./almacen');
  const ajustes = await import('../ajustes');
  return { ...almacen, ajustes };
}

const srv = (id: string, tipo: string, fecha: string, extra: Partial<Notificacion> = {}) => ({
  id,
  tipo,
  texto: id,
  datos: {},
  cantidad: 1,
  leida: false,
  fecha,
  ...extra,
});
const local = (clave: string, fecha: string, extra: Partial<Notificacion> = {}) => ({
  ...srv(`local:${clave}`, 'avatar', fecha, extra),
  local: true,
});
const ids = (l: { id: string }[]) => l.map((n) => n.id);
type Almacen = Awaited<ReturnType<typeof modulos>>['notificaciones'];
const esperarPedidos = (n: number) => vi.waitFor(() => expect(pedidos.length).toBe(n));
const guardadas = () => JSON.parse(localStorage.getItem(CLAVE) ?? '[]') as Notificacion[];

describe('loading and receiving', () => {
  it('shows server and local notices newest first and counts the unread', async () => {
    const { notificaciones } = await modulos([local('a', new Date(Date.now() - DIA).toISOString())]);
    lista = [srv('s1', 'mensaje', '2020-01-01T00:00:00.000Z', { leida: true }), srv('s2', 'noticia', new Date().toISOString())];
    await notificaciones.cargar();
    expect(ids(notificaciones.lista())).toEqual(['s2', 'local:a', 's1']);
    expect(notificaciones.sinLeer()).toBe(2);
    expect(pedidos[0]).toMatchObject({ metodo: 'GET', ruta: '/notificaciones' });
  });

  it('a failed load keeps the list it had', async () => {
    const { notificaciones } = await modulos();
    lista = [srv('s1', 'mensaje', '2026-01-01T00:00:00.000Z')];
    await notificaciones.cargar();
    falla = 500;
    await notificaciones.cargar();
    expect(ids(notificaciones.lista())).toEqual(['s1']);
  });

  it('a socket notification goes first and replaces the one with its id', async () => {
    const { notificaciones } = await modulos();
    lista = [srv('s1', 'mensaje', '2026-01-01T00:00:00.000Z', { cantidad: 1 }), srv('s2', 'mensaje', '2026-01-02T00:00:00.000Z')];
    await notificaciones.cargar();
    notificaciones.recibir(srv('s1', 'mensaje', '2026-01-03T00:00:00.000Z', { cantidad: 2 }));
    expect(ids(notificaciones.lista())).toEqual(['s1', 's2']);
    expect(notificaciones.lista()[0].cantidad).toBe(2);
    notificaciones.recibir({ tipo: 'sin id' });
    notificaciones.recibir(null);
    expect(notificaciones.lista()).toHaveLength(2);
    notificaciones.limpiar();
    expect(notificaciones.lista()).toEqual([]);
  });
});

describe('answers that come late', () => {
  const hoy = (h: number) => `2026-01-0${h}T00:00:00.000Z`;
  /** Two loads asked one after the other, both answers held; the list the server had then is `lista`. */
  async function dosCargas(notificaciones: { cargar(): Promise<void> }) {
    retenidas = [];
    const primera = notificaciones.cargar();
    await vi.waitFor(() => expect(retenidas).toHaveLength(1));
    const segunda = notificaciones.cargar();
    await vi.waitFor(() => expect(retenidas).toHaveLength(2));
    const soltar = async (i: number, p: Promise<void>) => (retenidas![i](), await p);
    return { primera: () => soltar(0, primera), segunda: () => soltar(1, segunda) };
  }

  // A notice pushed, read or deleted once the server had made the answer still on its way.
  it.each([
    ['a pushed notice stays', (n: Almacen) => n.recibir(srv('s3', 'logro', hoy(3))), ['s3', 's2', 's1'], 3],
    ['a notice read stays read', (n: Almacen) => n.marcarLeidas(['s2']), ['s2', 's1'], 1],
    ['all read stays read', (n: Almacen) => n.marcarLeidas(), ['s2', 's1'], 0],
    ['a deleted notice stays gone', (n: Almacen) => n.borrar('s2'), ['s1'], 1],
  ])('%s, whichever answer comes last', async (_, hacer, esperadas, sinLeer) => {
    const { notificaciones } = await modulos();
    lista = [srv('s1', 'mensaje', hoy(1)), srv('s2', 'noticia', hoy(2))];
    await notificaciones.cargar();
    const { primera, segunda } = await dosCargas(notificaciones);
    hacer(notificaciones);
    await segunda();
    expect(ids(notificaciones.lista())).toEqual(esperadas);
    expect(notificaciones.sinLeer()).toBe(sinLeer);
    await primera();
    expect(ids(notificaciones.lista())).toEqual(esperadas);
    expect(notificaciones.sinLeer()).toBe(sinLeer);
  });

  it('an older answer coming after a newer one changes nothing', async () => {
    const { notificaciones } = await modulos();
    retenidas = [];
    lista = [srv('s1', 'mensaje', hoy(1))];
    const primera = notificaciones.cargar();
    await vi.waitFor(() => expect(retenidas).toHaveLength(1));
    // Meanwhile s1 was deleted and s2 came, with no push to this page.
    lista = [srv('s2', 'noticia', hoy(2))];
    const segunda = notificaciones.cargar();
    await vi.waitFor(() => expect(retenidas).toHaveLength(2));
    retenidas[1]();
    await segunda;
    retenidas[0]();
    await primera;
    expect(ids(notificaciones.lista())).toEqual(['s2']);
  });

  it('an answer coming after a clearing (sign-out) is dropped', async () => {
    const { notificaciones } = await modulos();
    lista = [srv('s1', 'mensaje', hoy(1))];
    const { primera, segunda } = await dosCargas(notificaciones);
    notificaciones.limpiar();
    await segunda();
    await primera();
    expect(notificaciones.lista()).toEqual([]);
    retenidas = null;
    await notificaciones.cargar();
    expect(ids(notificaciones.lista())).toEqual(['s1']);
  });
});

describe('local notices', () => {
  it('a notice 31 days old is gone at the next write; 29 days old stays', async () => {
    const viejo = new Date(Date.now() - 31 * DIA).toISOString();
    const reciente = new Date(Date.now() - 29 * DIA).toISOString();
    const { notificaciones } = await modulos([local('viejo', viejo), local('reciente', reciente)]);
    expect(ids(notificaciones.lista())).toEqual(['local:reciente', 'local:viejo']);
    notificaciones.agregarLocal('launcher', 'Tarvelan 2 está disponible', { version: '2' }, 'launcher:2');
    expect(ids(guardadas())).toEqual(['local:launcher:2', 'local:reciente']);
    expect(ids(notificaciones.lista())).toEqual(['local:launcher:2', 'local:reciente']);
  });

  it('keeps the newest 100 and adds each key once', async () => {
    const hora = (i: number) => new Date(Date.now() - i * 60_000).toISOString();
    const { notificaciones } = await modulos(Array.from({ length: 100 }, (_, i) => local(`n${i}`, hora(i + 1))));
    notificaciones.agregarLocal('avatar', 'nuevo', { nombre: 'Zorro' }, 'avatar:1');
    notificaciones.agregarLocal('avatar', 'otra vez', {}, 'avatar:1');
    const g = guardadas();
    expect(g).toHaveLength(100);
    expect(g[0]).toMatchObject({ id: 'local:avatar:1', texto: 'nuevo', cantidad: 1, leida: false, local: true, datos: { nombre: 'Zorro' } });
    expect(g[99].id).toBe('local:n98');
    expect(pedidos).toEqual([]);
  });

  it('quitarLocal removes that notice only', async () => {
    const { notificaciones } = await modulos();
    notificaciones.agregarLocal('juego_actualizacion', 't', {}, 'juego:a:1');
    notificaciones.agregarLocal('juego_actualizacion', 't', {}, 'juego:b:1');
    notificaciones.quitarLocal('juego:a:1');
    expect(ids(guardadas())).toEqual(['local:juego:b:1']);
  });

  it('garbage in storage reads as no notices', async () => {
    const { notificaciones } = await modulos({ no: 'es una lista' });
    expect(notificaciones.lista()).toEqual([]);
    const otra = await modulos([null, 7, { id: 'local:x' }, srv('sin-prefijo', 'avatar', new Date().toISOString())]);
    expect(otra.notificaciones.lista()).toEqual([]);
  });
});

describe('marking read and deleting', () => {
  const preparar = async () => {
    const m = await modulos([local('a', new Date().toISOString())]);
    lista = [srv('s1', 'mensaje', '2026-01-01T00:00:00.000Z'), srv('s2', 'mensaje', '2026-01-02T00:00:00.000Z')];
    await m.notificaciones.cargar();
    pedidos = [];
    return m;
  };

  it('only local notices unread: marking all sends no request', async () => {
    const { notificaciones } = await modulos([local('a', new Date().toISOString())]);
    notificaciones.marcarLeidas();
    expect(notificaciones.sinLeer()).toBe(0);
    expect(guardadas()[0].leida).toBe(true);
    await new Promise((r) => setTimeout(r, 50));
    expect(pedidos).toEqual([]);
  });

  it('all: every notice read and one request with an empty body', async () => {
    const { notificaciones } = await preparar();
    notificaciones.marcarLeidas();
    expect(notificaciones.sinLeer()).toBe(0);
    await esperarPedidos(1);
    expect(pedidos[0]).toEqual({ metodo: 'POST', ruta: '/notificaciones/leer', cuerpo: {} });
  });

  it('given ids: only those, and only the server ones are sent', async () => {
    const { notificaciones } = await preparar();
    notificaciones.marcarLeidas(['s1', 'local:a']);
    expect(notificaciones.lista().filter((n) => !n.leida).map((n) => n.id)).toEqual(['s2']);
    expect(guardadas()[0].leida).toBe(true);
    await esperarPedidos(1);
    expect(pedidos[0].cuerpo).toEqual({ ids: ['s1'] });
  });

  it('given only local ids: no request', async () => {
    const { notificaciones } = await preparar();
    notificaciones.marcarLeidas(['local:a']);
    await new Promise((r) => setTimeout(r, 50));
    expect(pedidos).toEqual([]);
  });

  it('a failed request keeps the notices read', async () => {
    const { notificaciones } = await preparar();
    falla = 500;
    notificaciones.marcarLeidas();
    await esperarPedidos(1);
    expect(notificaciones.sinLeer()).toBe(0);
  });

  it('deleting a server notice sends DELETE; a local one does not', async () => {
    const { notificaciones } = await preparar();
    notificaciones.borrar('local:a');
    notificaciones.borrar('s1');
    expect(ids(notificaciones.lista())).toEqual(['s2']);
    expect(guardadas()).toEqual([]);
    await esperarPedidos(1);
    expect(pedidos[0]).toMatchObject({ metodo: 'DELETE', ruta: '/notificaciones/s1' });
  });

  it.each([
    ['a slash', 'a/b', '/notificaciones/a%2Fb'],
    ['a query', 'x?borrar=todo', '/notificaciones/x%3Fborrar%3Dtodo'],
    ['dot-dot', '..', null],
    ['a dot', '.', null],
    ['empty', '', null],
  ])('hostile server id with %s stays one path segment or is not sent', async (_, id, ruta) => {
    const { notificaciones } = await modulos();
    notificaciones.recibir(srv(id, 'mensaje', '2026-01-01T00:00:00.000Z'));
    notificaciones.borrar(id);
    expect(notificaciones.lista()).toEqual([]);
    if (ruta) {
      await esperarPedidos(1);
      expect(pedidos[0].ruta).toBe(ruta);
    } else {
      await new Promise((r) => setTimeout(r, 50));
      expect(pedidos).toEqual([]);
    }
  });
});

describe('categories', () => {
  it('switching "comunidad" off hides forum, capture and mention notices and their unread count at once', async () => {
    const { notificaciones, ajustes } = await modulos();
    lista = [
      srv('foro', 'foro_respuesta', '2026-01-05T00:00:00.000Z'),
      srv('captura', 'medio_comentario', '2026-01-04T00:00:00.000Z'),
      srv('mencion', 'mencion', '2026-01-03T00:00:00.000Z'),
      srv('msg', 'mensaje', '2026-01-02T00:00:00.000Z'),
    ];
    await notificaciones.cargar();
    expect(notificaciones.sinLeer()).toBe(4);
    const cambios = vi.fn();
    notificaciones.subscribe(cambios);
    ajustes.update({ notifTipos: { comunidad: false } });
    expect(cambios).toHaveBeenCalled();
    expect(ids(notificaciones.lista())).toEqual(['msg']);
    expect(notificaciones.sinLeer()).toBe(1);
    ajustes.update({ notifTipos: { comunidad: true } });
    expect(notificaciones.sinLeer()).toBe(4);
  });
});

describe('navigation', () => {
  it('ir calls the installed function, and nothing before one is installed', async () => {
    const { notificaciones } = await modulos();
    notificaciones.ir({ a: 'capturas' });
    const navegar = vi.fn();
    notificaciones.setNavegar(navegar);
    notificaciones.ir({ a: 'noticia', id: 'n1' });
    expect(navegar).toHaveBeenCalledWith({ a: 'noticia', id: 'n1' });
  });
});
