import { API_BASE, VERSION } from './config';
import * as conectividad from './conectividad';
import * as sesion from './sesion';
import { elegir, locale } from '../i18n/idioma';

export class ApiError extends Error {
  status: number;
  code?: string;
  data: Record<string, unknown>;

  constructor(status: number, message: string, code?: string, data: Record<string, unknown> = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    if (code !== undefined) this.code = code;
    this.data = data;
  }
}

export interface OpcionesPedido {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
  /**
   * The browser's cache mode. "no-store" for the large lists the page keeps its own copy of: through
   * the web view's HTTP cache a list of thousands of titles (13 MB) arrived 0.5 s or more later.
   */
  cache?: RequestCache;
}

// The account service plugs in here (it owns sign-out).
let alVencer: () => void = () => {};
let alRefrescar: () => void = () => {};

export function fijarGanchos(g: { vencida?: () => void; refrescada?: () => void }): void {
  if (g.vencida) alVencer = g.vencida;
  if (g.refrescada) alRefrescar = g.refrescada;
}

function cabeceras(opciones: OpcionesPedido, token: string | undefined): Record<string, string> {
  const h: Record<string, string> = {};
  if (opciones.body !== undefined) h['Content-Type'] = 'application/json';
  if (token) h['Authorization'] = `Bearer ${token}`;
  h['X-Tarvelan-Launcher'] = VERSION;
  // The server's own texts (ribbons, pictures with titles) come in the page's language.
  h['Accept-Language'] = locale();
  return { ...h, ...opciones.headers };
}

let refrescoEnCurso: Promise<boolean> | null = null;

/** One refresh at a time; callers arriving meanwhile share its outcome. */
export function refrescar(tokenFallido?: string): Promise<boolean> {
  if (!refrescoEnCurso) {
    refrescoEnCurso = hacerRefresco(tokenFallido).finally(() => {
      refrescoEnCurso = null;
    });
  }
  return refrescoEnCurso;
}

async function hacerRefresco(tokenFallido?: string): Promise<boolean> {
  try {
    // The other window may have refreshed already.
    await sesion.recargar();
    const s = sesion.get();
    if (!s?.refreshToken) return false;
    if (tokenFallido && s.token !== tokenFallido) return true;
    const r = await fetch(`${API_BASE}/auth/refresh`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken: s.refreshToken }),
    });
    if (!r.ok) return false;
    const nueva = await r.json();
    await sesion.set(nueva);
    alRefrescar();
    return true;
  } catch {
    return false;
  }
}

async function cuerpoError(r: Response): Promise<Record<string, unknown>> {
  try {
    const d = JSON.parse(await r.text());
    return d && typeof d === 'object' && !Array.isArray(d) ? d : {};
  } catch {
    return {};
  }
}

export async function pedir<T = unknown>(ruta: string, opciones: OpcionesPedido = {}): Promise<T> {
  const texto = await pedirTexto(ruta, opciones);
  return (texto === undefined ? undefined : JSON.parse(texto)) as T;
}

/** The answer's JSON as it came (undefined for 204), for callers that keep the text itself. */
export async function pedirTexto(
  ruta: string,
  opciones: OpcionesPedido = {},
  refrescoPermitido = true,
): Promise<string | undefined> {
  const s = sesion.get();
  if (conectividad.estaOffline()) {
    throw new ApiError(
      0,
      elegir('Modo sin conexión: esto necesita Internet.', 'Offline mode: this needs an Internet connection.'),
      'sin_conexion',
    );
  }
  let r: Response;
  const fin = conectividad.pedidoEnCurso();
  try {
    r = await fetch(API_BASE + ruta, {
      method: opciones.method ?? 'GET',
      body: opciones.body,
      headers: cabeceras(opciones, s?.token),
      ...(opciones.cache ? { cache: opciones.cache } : {}),
    });
    fin(r.ok);
  } catch {
    fin(false);
    conectividad.caida();
    throw new ApiError(
      0,
      elegir('No hay conexión con el servidor de Tarvelan Games.', 'Cannot reach the Tarvelan Games server.'),
      'sin_conexion',
    );
  }
  if (r.status === 401 && s && !ruta.startsWith('/auth/')) {
    if (refrescoPermitido && s.refreshToken && (await refrescar(s.token))) {
      return pedirTexto(ruta, opciones, false);
    }
    alVencer();
    throw new ApiError(401, elegir('La sesión venció; volvé a ingresar.', 'Your session expired; sign in again.'));
  }
  if (!r.ok) {
    const data = await cuerpoError(r);
    const mensaje =
      typeof data.message === 'string' && data.message ? data.message : r.statusText || `HTTP ${r.status}`;
    throw new ApiError(r.status, mensaje, typeof data.error === 'string' ? data.error : undefined, data);
  }
  if (r.status === 204) return undefined;
  return r.text();
}

/** JSON body helper for callers. */
export const json = (cuerpo: unknown): string => JSON.stringify(cuerpo);
