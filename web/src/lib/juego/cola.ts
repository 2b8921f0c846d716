// The offline event queue: achievements and play sessions that could not reach the server, kept
// across restarts (secure store in the shell, local storage in a browser) and sent in batches when
// the server answers again.
import { enShell, invoke } from '../puente';
import { json, pedir } from '../rest';
import { toastsLogro } from '../notificaciones/logros';

export const DATO_SEGURO = 'cola-sin-conexion';
export const CLAVE_LOCAL = 'tarvelan.cola';
export const POR_PEDIDO = 200;
export const MAX_PEDIDOS = 20;

export interface EventoLogro {
  id: string;
  tipo: 'logro';
  juego: string;
  codigo: string;
  ocurridoEn: string;
}

export interface EventoSesion {
  id: string;
  tipo: 'sesion';
  juego: string;
  inicio: string;
  fin: string;
}

export type EventoCola = EventoLogro | EventoSesion;

export interface Resumen {
  resultados: { id: string; [k: string]: unknown }[];
  logros: number;
  segundos: number;
  avatares: unknown[];
}

const esEvento = (e: unknown): e is EventoCola =>
  !!e && typeof e === 'object' && typeof (e as EventoCola).id === 'string';

function desdeTexto(texto: unknown): EventoCola[] {
  if (typeof texto !== 'string' || !texto) return [];
  try {
    const v = JSON.parse(texto);
    return Array.isArray(v) ? v.filter(esEvento) : [];
  } catch {
    return [];
  }
}

/** The stored queue; throws when the store cannot be read (a missing datum is an empty queue). */
async function leerGuardada(): Promise<EventoCola[]> {
  if (enShell()) return desdeTexto(await invoke<string | null>('seguro_leer', { nombre: DATO_SEGURO }));
  return desdeTexto(localStorage.getItem(CLAVE_LOCAL));
}

// Events that came while the stored queue could not be read. Writing a queue that was not read
// would drop what it held, so these wait here until a read succeeds and then join it.
let enMemoria: EventoCola[] = [];

const mismoEvento = (a: EventoCola, b: EventoCola) =>
  a.id === b.id || (a.tipo === 'logro' && b.tipo === 'logro' && a.juego === b.juego && a.codigo === b.codigo);

/** The stored queue plus the events held in memory; throws when the store cannot be read. */
async function leer(): Promise<EventoCola[]> {
  const cola = await leerGuardada();
  for (const e of enMemoria) if (!cola.some((x) => mismoEvento(x, e))) cola.push(e);
  return cola;
}

// A failed write must reach the caller: an achievement that was not stored is answered 500.
// Every queue written was read with the events held in memory, so these are in it (or were sent).
async function escribir(cola: EventoCola[]): Promise<void> {
  const texto = JSON.stringify(cola);
  if (enShell()) await invoke('seguro_guardar', { nombre: DATO_SEGURO, valor: texto });
  else localStorage.setItem(CLAVE_LOCAL, texto);
  enMemoria = [];
}

/** Adds an event to the queue, or holds it in memory while the queue cannot be read. */
async function agregar(evento: EventoCola, repetido: (cola: EventoCola[]) => boolean): Promise<boolean> {
  let cola: EventoCola[];
  try {
    cola = await leer();
  } catch (e) {
    console.warn('[Tarvelan] No se pudo leer la cola sin conexión; el evento queda en memoria:', e);
    if (repetido(enMemoria)) return false;
    enMemoria.push(evento);
    return true;
  }
  if (repetido(cola)) return false;
  cola.push(evento);
  await escribir(cola);
  return true;
}

// Every read-modify-write runs on this chain, one after the other; a failing step does not stop it.
let cadena: Promise<unknown> = Promise.resolve();

function enCadena<T>(paso: () => Promise<T>): Promise<T> {
  const r = cadena.then(paso, paso);
  cadena = r.catch(() => {});
  return r;
}

const uuid = () => crypto.randomUUID();

export function pendientes(): Promise<EventoCola[]> {
  return enCadena(() => leer().catch(() => [...enMemoria]));
}

/** Queues an achievement; false when the same game and code are already waiting. */
export function logro(juego: string, codigo: string): Promise<boolean> {
  return enCadena(() =>
    agregar({ id: uuid(), tipo: 'logro', juego, codigo, ocurridoEn: new Date().toISOString() }, (cola) =>
      cola.some((e) => e.tipo === 'logro' && e.juego === juego && e.codigo === codigo),
    ),
  );
}

/** Queues a play session that ended now; nothing under one second. */
export async function sesion(juego: string, segundos: number): Promise<boolean> {
  if (!(segundos >= 1)) return false;
  return enCadena(() => {
    const fin = Date.now();
    const evento: EventoCola = {
      id: uuid(),
      tipo: 'sesion',
      juego,
      inicio: new Date(fin - segundos * 1000).toISOString(),
      fin: new Date(fin).toISOString(),
    };
    return agregar(evento, () => false);
  });
}

interface RespuestaSync {
  resultados?: unknown;
  logros?: unknown;
  segundos?: unknown;
  avatares?: unknown;
}

const numero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

let enCurso: Promise<Resumen | null> | null = null;

/** Sends the queue, 200 events a request, at most 20 requests; one run at a time. */
export function sincronizar(): Promise<Resumen | null> {
  enCurso ??= correrSync()
    .then((r) => {
      // The library's achievement list follows, also when the server sends no notice.
      if (r && r.logros > 0) toastsLogro.cambiaron();
      return r;
    })
    .finally(() => {
      enCurso = null;
    });
  return enCurso;
}

async function correrSync(): Promise<Resumen | null> {
  const resumen: Resumen = { resultados: [], logros: 0, segundos: 0, avatares: [] };
  try {
    for (let n = 0; n < MAX_PEDIDOS; n++) {
      const cola = await enCadena(leer);
      if (cola.length === 0) break;
      const r = await pedir<RespuestaSync>('/sincronizar/sin-conexion', {
        method: 'POST',
        body: json({ eventos: cola.slice(0, POR_PEDIDO) }),
      });
      const resultados = (Array.isArray(r?.resultados) ? r.resultados : []).filter(
        (x): x is { id: string } => !!x && typeof x === 'object' && typeof (x as { id?: unknown }).id === 'string',
      );
      const tomados = new Set(resultados.map((x) => x.id));
      // Read again: events queued while the request was out stay.
      await enCadena(async () => {
        const ahora = await leer();
        const resto = ahora.filter((e) => !tomados.has(e.id));
        if (resto.length !== ahora.length || enMemoria.length > 0) await escribir(resto);
      });
      resumen.resultados.push(...resultados);
      resumen.logros += numero(r?.logros);
      resumen.segundos += numero(r?.segundos);
      if (Array.isArray(r?.avatares)) resumen.avatares.push(...r.avatares);
      if (resultados.length === 0) break;
    }
    return resumen;
  } catch (e) {
    console.warn('[Tarvelan] La cola sin conexión queda para después:', e);
    return resumen.resultados.length > 0 ? resumen : null;
  }
}

/** Tests start with a fresh chain. */
export function reiniciarParaPruebas(): void {
  cadena = Promise.resolve();
  enMemoria = [];
  enCurso = null;
}
