// The community socket's life: auth, heartbeat, reconnection with back-off, the switched-off
// community, the own presence (manual choice and automatic away) and the dispatch of messages.
import { fechaHora } from '../../i18n/formatos';
import { elegir } from '../../i18n/idioma';
import * as ajustes from '../ajustes';
import { avisar } from '../avisos';
import { API_BASE } from '../config';
import { notificaciones } from '../notificaciones';
import { enShell, invoke } from '../puente';
import { ApiError, pedir, refrescar } from '../rest';
import * as sesion from '../sesion';
import { estado, fijar, reiniciar } from './almacen';
import { emitirComunidad, fijarSocketComunidad, type MensajeComunidad } from './registro';
import { CODIGO_AUTH_RECHAZADA, esperaApagada, esperaReconexion, INACTIVO_MS, LATIDO_MS } from './tiempos';
import type { Amigo, Bloqueado, EstadoPropio, Solicitud, Yo } from './tipos';

export const TEXTO_APAGADA = { es: 'El chat no está disponible en este momento.', en: 'Chat is not available right now.' };
const textoApagada = () => elegir(TEXTO_APAGADA.es, TEXTO_APAGADA.en);
const esTextoApagada = (t: string | null) => t === TEXTO_APAGADA.es || t === TEXTO_APAGADA.en;

const ABIERTO = 1;

let socket: WebSocket | null = null;
let intentos = 0;
let reintento: ReturnType<typeof setTimeout> | null = null;
let latido: ReturnType<typeof setInterval> | null = null;
let iniciado = false;
let inactivo = false;
let ultimaActividad = Date.now();
let juegoActual: string | null = null;
// Bumped by every stop, so answers that arrive afterwards change nothing.
let generacion = 0;
let dejarActividad: (() => void) | null = null;

/** Handlers of the friend and chat messages, plugged in by the friends module. */
const manejadores = new Map<string, (m: MensajeComunidad) => void>();
export function manejar(tipo: string, fn: (m: MensajeComunidad) => void): void {
  manejadores.set(tipo, fn);
}

/** Run after each "listo": the forum recounts its unread replies here. */
const alConectarCbs = new Set<() => unknown>();
export function alConectar(cb: () => unknown): () => void {
  alConectarCbs.add(cb);
  return () => alConectarCbs.delete(cb);
}

/** After a reconnection the open direct chats reload through this (set by the chat module). */
let recargarChats: () => Promise<void> = async () => {};
export function fijarRecargaChats(fn: () => Promise<void>): void {
  recargarChats = fn;
}

export const iniciadaConexion = () => iniciado;

export function estadoManual(): EstadoPropio {
  return ajustes.leer('estadoManual');
}

function efectivo(): EstadoPropio {
  const manual = estadoManual();
  return manual === 'conectado' && inactivo ? 'ausente' : manual;
}

function enviar(m: MensajeComunidad): void {
  if (socket?.readyState === ABIERTO) socket.send(JSON.stringify(m));
}

function direccionSocket(): string {
  return API_BASE.replace(/^http/, 'ws') + '/comunidad/ws';
}

// --- Own presence -------------------------------------------------------------------------------

function actividad(): void {
  ultimaActividad = Date.now();
  if (inactivo && estadoManual() === 'conectado') {
    inactivo = false;
    enviar({ tipo: 'estado', estado: 'conectado' });
  }
}

function escucharActividad(): () => void {
  if (typeof window === 'undefined') return () => {};
  window.addEventListener('mousemove', actividad, { passive: true });
  window.addEventListener('keydown', actividad);
  window.addEventListener('focus', actividad);
  return () => {
    window.removeEventListener('mousemove', actividad);
    window.removeEventListener('keydown', actividad);
    window.removeEventListener('focus', actividad);
  };
}

export function setEstado(valor: EstadoPropio): void {
  ajustes.update({ estadoManual: valor });
  inactivo = false;
  enviar({ tipo: 'estado', estado: valor });
  if (enShell()) invoke('bandeja_estado', { estado: valor }).catch(() => {});
  fijar({});
}

export function jugando(juego: string | null): void {
  juegoActual = juego;
  enviar({ tipo: 'jugando', juego });
}

function revisarInactividad(): void {
  const ahora = Date.now() - ultimaActividad > INACTIVO_MS;
  if (estadoManual() !== 'conectado' || ahora === inactivo) return;
  inactivo = ahora;
  enviar({ tipo: 'estado', estado: ahora ? 'ausente' : 'conectado' });
}

// --- Loading ------------------------------------------------------------------------------------

interface ListasAmigos {
  amigos: Amigo[];
  recibidas: Solicitud[];
  enviadas: Solicitud[];
  bloqueados: Bloqueado[];
}

// The load on its way, if any: the first "listo" usually comes while the start's own load is still
// on its way, and a large friend list is a megabyte to fetch and parse again.
let cargando: Promise<void> | null = null;

/** The load on its way, if any: what the page will know once it answers. */
export const cargaEnCamino = (): Promise<void> | null => cargando;

export function recargar(): Promise<void> {
  const p = cargar();
  cargando = p;
  void p.finally(() => {
    if (cargando === p) cargando = null;
  });
  return p;
}

async function cargar(): Promise<void> {
  const gen = generacion;
  try {
    const [yo, listas] = await Promise.all([pedir<Yo>('/comunidad/yo'), pedir<ListasAmigos>('/comunidad/amigos')]);
    if (gen !== generacion) return;
    fijar({ ...listas, yo, error: null });
  } catch (e) {
    if (gen !== generacion) return;
    if (e instanceof ApiError && e.status === 503 && e.code === 'comunidad_apagada') {
      fijar((s) => ({ error: textoApagada(), conexion: s.conexion === 'apagado' ? 'apagado' : 'no_disponible' }));
    } else {
      fijar({ error: e instanceof Error ? e.message : String(e) });
    }
  }
}

/** The own record again (a new avatar), without the friend lists; a failure waits for the next load. */
export async function recargarYo(): Promise<void> {
  if (!iniciado) return;
  const gen = generacion;
  try {
    const yo = await pedir<Yo>('/comunidad/yo');
    if (gen === generacion) fijar({ yo });
  } catch {
    /* the next reload brings it */
  }
}

/** Whether the server says the community is switched off; undecided counts as no. */
export async function comunidadApagada(): Promise<boolean> {
  try {
    await pedir('/comunidad/yo');
    return false;
  } catch (e) {
    return e instanceof ApiError && e.status === 503 && e.code === 'comunidad_apagada';
  }
}

// --- The socket ---------------------------------------------------------------------------------

function programar(ms: number): void {
  if (reintento) clearTimeout(reintento);
  reintento = setTimeout(() => {
    reintento = null;
    conectar();
  }, ms);
}

function pararLatido(): void {
  if (latido) clearInterval(latido);
  latido = null;
}

function conectar(): void {
  const token = sesion.get()?.token;
  if (!iniciado || !token) return;
  if (estado().conexion !== 'no_disponible') fijar({ conexion: intentos > 0 ? 'reconectando' : 'conectando' });
  let ws: WebSocket;
  try {
    ws = new WebSocket(direccionSocket());
  } catch {
    void alCerrar(null, 1006, token);
    return;
  }
  socket = ws;
  fijarSocketComunidad(ws);
  ws.onopen = () => {
    if (socket === ws) ws.send(JSON.stringify({ tipo: 'auth', token, estado: efectivo() }));
  };
  ws.onmessage = (ev) => {
    if (socket !== ws || typeof ev.data !== 'string') return;
    let m: unknown;
    try {
      m = JSON.parse(ev.data);
    } catch {
      return;
    }
    if (m && typeof m === 'object' && !Array.isArray(m) && typeof (m as MensajeComunidad).tipo === 'string') {
      despachar(m as MensajeComunidad);
    }
  };
  ws.onclose = (ev) => void alCerrar(ws, ev.code, token);
}

async function alCerrar(ws: WebSocket | null, codigo: number, token: string): Promise<void> {
  if (ws !== socket) return;
  socket = null;
  fijarSocketComunidad(null);
  pararLatido();
  if (!iniciado) {
    fijar({ conexion: 'apagado' });
    return;
  }
  const gen = generacion;
  if (codigo === CODIGO_AUTH_RECHAZADA) await refrescar(token).catch(() => false);
  intentos++;
  if (codigo !== CODIGO_AUTH_RECHAZADA && (await comunidadApagada())) {
    if (gen !== generacion || !iniciado) return;
    fijar({ conexion: 'no_disponible', error: textoApagada() });
    programar(esperaApagada());
    return;
  }
  if (gen !== generacion || !iniciado) return;
  fijar({ conexion: 'reconectando' });
  programar(esperaReconexion(intentos));
}

// --- Dispatch -----------------------------------------------------------------------------------

export function despachar(m: MensajeComunidad): void {
  emitirComunidad(m);
  if (m.tipo === 'listo') listo();
  else if (m.tipo === 'cuenta') void cuenta();
  else manejadores.get(m.tipo)?.(m);
}

function listo(): void {
  const reconexion = intentos > 0;
  intentos = 0;
  fijar((s) => ({ conexion: 'conectado', error: esTextoApagada(s.error) ? null : s.error }));
  pararLatido();
  latido = setInterval(() => {
    enviar({ tipo: 'latido' });
    revisarInactividad();
  }, LATIDO_MS);
  if (juegoActual !== null) enviar({ tipo: 'jugando', juego: juegoActual });
  for (const cb of [...alConectarCbs]) {
    try {
      void Promise.resolve(cb()).catch(() => {});
    } catch {
      /* one hook failing does not stop the others */
    }
  }
  void notificaciones.cargar().catch(() => {});
  const gen = generacion;
  const decidir = () => {
    const s = estado();
    if (gen !== generacion || !(reconexion || s.error || !s.yo)) return;
    void recargar().then(() => (gen === generacion ? recargarChats() : undefined));
  };
  // A first connection judges the profile by the load already on its way, once it has answered; a
  // reconnection always loads anew (what changed while it was away).
  const previa = reconexion ? null : cargando;
  if (previa) void previa.then(decidir);
  else decidir();
}

async function cuenta(): Promise<void> {
  const viejo = estado().yo;
  await recargar();
  const nuevo = estado().yo;
  if (nuevo?.suspension && !viejo?.suspension) {
    const s = nuevo.suspension;
    const motivo = s.motivo || '—';
    const hasta = s.hasta ? fechaHora(s.hasta) : null;
    avisar(
      elegir(
        `Tu cuenta está suspendida en la comunidad${hasta ? ` hasta el ${hasta}` : ''}. Motivo: ${motivo}`,
        `Your account is suspended from the community${hasta ? ` until ${hasta}` : ''}. Reason: ${motivo}`,
      ),
      'alerta',
    );
  } else if (viejo && nuevo && (nuevo.advertencias ?? 0) > (viejo.advertencias ?? 0)) {
    avisar(`Recibiste una advertencia de moderación: ${nuevo.ultimaAdvertencia?.motivo || '—'}`, 'alerta');
  }
}

// --- Start and stop -----------------------------------------------------------------------------

export function iniciar(): void {
  if (iniciado) return;
  iniciado = true;
  emitirComunidad({ tipo: '__iniciar' });
  dejarActividad = escucharActividad();
  void recargar();
  conectar();
}

export function detener(): void {
  iniciado = false;
  generacion++;
  if (reintento) clearTimeout(reintento);
  reintento = null;
  pararLatido();
  dejarActividad?.();
  dejarActividad = null;
  const ws = socket;
  socket = null;
  fijarSocketComunidad(null);
  if (ws) {
    ws.onopen = ws.onmessage = ws.onclose = null;
    try {
      ws.close();
    } catch {
      /* already closing */
    }
  }
  intentos = 0;
  reiniciar();
  emitirComunidad({ tipo: '__detener' });
}
