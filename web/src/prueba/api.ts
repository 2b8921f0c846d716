// Tests only: a loopback HTTP server whose answers each test sets, with a log of what the page asked.
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface Pedido {
  metodo: string;
  /** Path with its query, exactly as sent. */
  ruta: string;
  cuerpo: unknown;
  auth: string | null;
}

/** `cerrar` drops the connection without an answer. */
export type Respuesta = { estado?: number; cuerpo?: unknown } | 'cerrar';
export type Manejo = Respuesta | ((p: Pedido) => Respuesta | Promise<Respuesta>);

export interface ApiPrueba {
  base: string;
  registro: Pedido[];
  /** Answer for "METHOD /path?query" (exact) or "METHOD /path" (any query). */
  fijar(clave: string, manejo: Manejo): void;
  limpiar(): void;
  pedidos(metodo: string, prefijo: string): Pedido[];
  cerrar(): Promise<void>;
}

export async function iniciarApi(): Promise<ApiPrueba> {
  const rutas = new Map<string, Manejo>();
  const registro: Pedido[] = [];
  const servidor: Server = createServer((req, res) => {
    let datos = '';
    req.on('data', (c) => (datos += c));
    req.on('end', async () => {
      const ruta = req.url ?? '/';
      let cuerpo: unknown = undefined;
      try {
        cuerpo = datos ? JSON.parse(datos) : undefined;
      } catch {
        cuerpo = datos;
      }
      const p: Pedido = { metodo: req.method ?? 'GET', ruta, cuerpo, auth: req.headers.authorization ?? null };
      if (ruta !== '/health') registro.push(p);
      const manejo =
        rutas.get(`${p.metodo} ${ruta}`) ??
        rutas.get(`${p.metodo} ${ruta.split('?')[0]}`) ??
        (ruta === '/health' ? { estado: 200, cuerpo: { ok: true } } : { estado: 404, cuerpo: { message: 'No existe.' } });
      const r = typeof manejo === 'function' ? await manejo(p) : manejo;
      if (r === 'cerrar') {
        req.socket.destroy();
        return;
      }
      const estado = r.estado ?? 200;
      if (estado === 204 || r.cuerpo === undefined) {
        res.writeHead(estado).end();
        return;
      }
      res.writeHead(estado, { 'Content-Type': 'application/json' }).end(JSON.stringify(r.cuerpo));
    });
  });
  await new Promise<void>((r) => servidor.listen(0, '127.0.0.1', r));
  const { port } = servidor.address() as AddressInfo;
  return {
    base: `http://127.0.0.1:${port}`,
    registro,
    fijar: (clave, manejo) => void rutas.set(clave, manejo),
    limpiar: () => {
      rutas.clear();
      registro.length = 0;
    },
    pedidos: (metodo, prefijo) => registro.filter((p) => p.metodo === metodo && p.ruta.startsWith(prefijo)),
    cerrar: () =>
      new Promise<void>((r) => {
        servidor.closeAllConnections();
        servidor.close(() => r());
      }),
  };
}

/** One loopback API for the test file, emptied of answers and log before each test. */
export function usarApi(alAbrir: (api: ApiPrueba) => void): void {
  let api: ApiPrueba | undefined;
  beforeAll(async () => {
    api = await iniciarApi();
    alAbrir(api);
  });
  afterAll(() => api?.cerrar());
  beforeEach(() => api?.limpiar());
}
