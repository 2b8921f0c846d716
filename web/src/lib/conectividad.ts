import { API_BASE } from './config';
import { crearHub } from './hub';

const REPROBAR_MS = 30_000;
const TIEMPO_SONDEO_MS = 5_000;

type Llamada = () => unknown;

const hub = crearHub();
let offline = false;
let manual = false;
let sondeo: Promise<boolean> | null = null;
let temporizador: ReturnType<typeof setInterval> | null = null;
const alVolverCbs = new Set<Llamada>();
const alIrseCbs = new Set<Llamada>();

export const subscribe = hub.subscribe;
export const estaOffline = () => offline;
export const esManual = () => manual;

/** Reachable when /health answers 2xx within 5 s. */
export async function sondearSalud(): Promise<boolean> {
  try {
    const r = await fetch(`${API_BASE}/health`, {
      cache: 'no-store',
      signal: AbortSignal.timeout(TIEMPO_SONDEO_MS),
    });
    return r.ok;
  } catch {
    return false;
  }
}

function rearmar(): void {
  if (temporizador) clearInterval(temporizador);
  temporizador = null;
  if (offline && !manual) temporizador = setInterval(() => void comprobar(), REPROBAR_MS);
}

function correr(cbs: Set<Llamada>, conRegistro: boolean): void {
  for (const cb of [...cbs]) {
    try {
      const r = cb();
      if (r instanceof Promise) {
        r.catch((e) => conRegistro && console.warn('[Tarvelan] al volver la conexión:', e));
      }
    } catch (e) {
      if (conRegistro) console.warn('[Tarvelan] al volver la conexión:', e);
    }
  }
}

function fijarOffline(valor: boolean): void {
  if (offline === valor) return;
  offline = valor;
  rearmar();
  hub.emit();
  if (valor) correr(alIrseCbs, false);
  else correr(alVolverCbs, true);
}

export function comprobar(): Promise<boolean> {
  if (manual) return Promise.resolve(false);
  if (!sondeo) {
    sondeo = sondearSalud().then((ok) => {
      sondeo = null;
      if (!manual) fijarOffline(!ok);
      return ok;
    });
  }
  return sondeo;
}

/** A REST call could not reach the server. */
export function caida(): void {
  if (!offline) void comprobar();
}

export function pasarSinConexion(): void {
  manual = true;
  if (offline) {
    rearmar();
    hub.emit();
  } else {
    fijarOffline(true);
  }
}

export function volver(): Promise<boolean> {
  manual = false;
  rearmar();
  hub.emit();
  return comprobar();
}

export function alVolver(cb: Llamada): () => void {
  alVolverCbs.add(cb);
  return () => void alVolverCbs.delete(cb);
}

export function alIrse(cb: Llamada): () => void {
  alIrseCbs.add(cb);
  return () => void alIrseCbs.delete(cb);
}

if (typeof window !== 'undefined') {
  window.addEventListener('online', () => void comprobar());
  window.addEventListener('offline', () => {
    if (!manual) fijarOffline(true);
  });
}

export function reiniciarParaPruebas(): void {
  offline = false;
  manual = false;
  sondeo = null;
  if (temporizador) clearInterval(temporizador);
  temporizador = null;
  alVolverCbs.clear();
  alIrseCbs.clear();
}
