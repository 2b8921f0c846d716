import { API_BASE } from './config';
import { crearHub } from './hub';

const REPROBAR_MS = 30_000;
const TIEMPO_SONDEO_MS = 5_000;

type Llamada = () => unknown;

const hub = crearHub();
let offline = false;
let manual = false;
let sondeo: Promise<boolean> | null = null;
// REST calls waiting for the server, and the 2xx answers so far: a probe that only ran slow is
// weighed against them.
let enCurso = 0;
let respuestas = 0;
let temporizador: ReturnType<typeof setInterval> | null = null;
const alVolverCbs = new Set<Llamada>();
const alIrseCbs = new Set<Llamada>();

export const subscribe = hub.subscribe;
export const estaOffline = () => offline;
export const esManual = () => manual;

type Sondeo = 'responde' | 'caido' | 'lento';

/** GET /health: 2xx within 5 s answers; a refusal or another status is an outage; no answer in time is only slow. */
async function sondearSalud(): Promise<Sondeo> {
  const corte = new AbortController();
  let lento = false;
  const reloj = setTimeout(() => {
    lento = true;
    corte.abort();
  }, TIEMPO_SONDEO_MS);
  try {
    const r = await fetch(`${API_BASE}/health`, { cache: 'no-store', signal: corte.signal });
    return r.ok ? 'responde' : 'caido';
  } catch {
    return lento ? 'lento' : 'caido';
  } finally {
    clearTimeout(reloj);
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
    const antes = respuestas;
    sondeo = sondearSalud().then((r) => {
      sondeo = null;
      // A busy server answers its calls late or not at all: only a slow probe with no call
      // answered meanwhile and none still waiting is taken for an outage.
      const ok = r === 'responde' || (r === 'lento' && (respuestas !== antes || enCurso > 0));
      if (!manual) fijarOffline(!ok);
      return ok;
    });
  }
  return sondeo;
}

/**
 * A REST call leaves for the server; the answer says whether it came back 2xx. Such an answer
 * is as good as a probe: a page gone offline (not by the user's choice) is back.
 */
export function pedidoEnCurso(): (respondio: boolean) => void {
  enCurso++;
  let hecho = false;
  return (respondio) => {
    if (hecho) return;
    hecho = true;
    enCurso--;
    if (!respondio) return;
    respuestas++;
    if (!manual) fijarOffline(false);
  };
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
  enCurso = 0;
  respuestas = 0;
  if (temporizador) clearInterval(temporizador);
  temporizador = null;
  alVolverCbs.clear();
  alIrseCbs.clear();
}
