// Installs asked from the user's phone over the community socket: the question shown here, the
// answers sent back, and this computer's downloads reported to the phone at most once a second.
import { elegir } from '../../i18n/idioma';
import * as ajustes from '../../lib/ajustes';
import { aislar } from '../../lib/bidi';
import * as almacen from '../../lib/almacen';
import { escucharComunidad, enviarComunidad, type MensajeComunidad } from '../../lib/comunidad/registro';
import { crearHub } from '../../lib/hub';
import * as biblioteca from '../../lib/juegos/biblioteca';
import { cabeEnEstaPc } from '../../lib/juegos/catalogo';
import * as descargas from '../../lib/juegos/descargas';
import * as ejecucion from '../../lib/juegos/ejecucion';
import type { EntradaCatalogo, TrabajoDescarga } from '../../lib/juegos/tipos';
import { versionApp } from '../../lib/version';
import { plataformaActual } from '../../lib/plataforma';
import { aTexto, enShell, invoke } from '../../lib/puente';
import * as sesion from '../../lib/sesion';

export interface CelularPedido {
  id: string;
  nombre: string;
}

export interface Celular extends CelularPedido {
  /** ISO-8601 time of linking. */
  desde: string;
}

export interface Pregunta {
  pedido: string;
  game: EntradaCatalogo;
  celular: CelularPedido | null;
  tipo: 'confiar' | 'confirmar';
  versionJam: boolean;
}

export interface AvisoInstalando {
  pedido: string;
  juego: string;
  titulo: string;
  celular: string;
}

export type Resultado =
  | 'aceptado'
  | 'hecho'
  | 'error'
  | 'no_disponible'
  | 'ya_instalado'
  | 'desactivado'
  | 'sin_espacio'
  | 'rechazado';

/** The jams part's version of a game for this computer and its install; unset: no jam versions. */
export interface VersionesJam {
  version(juego: EntradaCatalogo): string | null;
  instalar(juego: EntradaCatalogo, version: string): Promise<void>;
}

export const AVISO_MS = 15_000;
export const ESTADO_MIN_MS = 1_000;
export const MAX_DESCARGAS = 10;
export const PREFIJO_CELULARES = 'tarvelan.celulares.';

export const YA_NO_ESTA = 'Esa descarga ya no está.';
export const SIN_VERSION = 'No hay versión para esta PC.';
export const SIN_VERSION_JAM = 'No hay versión de la jam para esta PC.';
export const DESCARGANDO = 'Ya se está descargando.';
export const ACCION_DESCONOCIDA = 'Acción desconocida.';

/** Bytes a phone install needs free: the game plus 5 % or 200 MiB, whichever is larger. */
export function espacioNecesario(sizeBytes: number): number {
  return sizeBytes + Math.max(sizeBytes * 0.05, 200 * 1024 * 1024);
}

const hub = crearHub();
let pregunta: Pregunta | null = null;
let instalando: AvisoInstalando[] = [];
const cierres = new Map<string, ReturnType<typeof setTimeout>>();
let listo = false;
let ultimoEstado = '';
let ultimoEnvio = -Infinity;
let temporizador: ReturnType<typeof setTimeout> | null = null;
const terminados = new Set<string>();
const actualizacionesEnEspera = new Map<string, string>();
let catalogo: () => EntradaCatalogo[] = () => [];
let jam: VersionesJam | null = null;
let iniciado = false;
// The socket can be up, and a request in, before the catalogue arrives: an install waits for it
// instead of answering that the game does not exist.
let conCatalogo!: () => void;
let catalogoListo = new Promise<void>((r) => (conCatalogo = r));

export const subscribe = hub.subscribe;
export const preguntaActual = (): Pregunta | null => pregunta;
export const instalandoAhora = (): AvisoInstalando[] => instalando;

export function fijarJam(j: VersionesJam | null): void {
  jam = j;
}

function responder(pedido: string, resultado: Resultado, mensaje?: string): void {
  const m: MensajeComunidad = { tipo: 'remoto_respuesta', pedido, resultado };
  if (mensaje) m.mensaje = mensaje;
  enviarComunidad(m);
}

const recorte = (e: unknown) => aTexto(e).slice(0, 200);

// ---- linked phones, per user

function claveCelulares(): string {
  return PREFIJO_CELULARES + (sesion.get()?.user?.id ?? 'nadie');
}

export function celulares(): Celular[] {
  const v = almacen.get<unknown>(claveCelulares(), []);
  return Array.isArray(v)
    ? v.filter((c): c is Celular => !!c && typeof c.id === 'string' && typeof c.nombre === 'string')
    : [];
}

export function vincular(c: CelularPedido): void {
  const lista = celulares().filter((x) => x.id !== c.id);
  almacen.set(claveCelulares(), [...lista, { id: c.id, nombre: c.nombre, desde: new Date().toISOString() }]);
  hub.emit();
}

export function quitar(id: string): void {
  almacen.set(
    claveCelulares(),
    celulares().filter((c) => c.id !== id),
  );
  hub.emit();
}

// ---- status report and notices to the phone

function reportarEstado(): void {
  if (!listo) return;
  if (temporizador) clearTimeout(temporizador);
  temporizador = null;
  const pasado = Date.now() - ultimoEnvio;
  if (pasado < ESTADO_MIN_MS) {
    temporizador = setTimeout(reportarEstado, ESTADO_MIN_MS - pasado);
    return;
  }
  const lista = descargas
    .list()
    .filter((j) => !j.review)
    .slice(0, MAX_DESCARGAS)
    .map((j) => ({
      juego: j.gameId,
      titulo: j.title,
      fase: j.phase,
      bajado: Math.round(j.downloaded),
      total: Math.round(j.total),
      velocidad: Math.round(j.speed),
      automatica: j.automatica === true,
    }));
  const texto = JSON.stringify(lista);
  if (texto === ultimoEstado) return;
  ultimoEstado = texto;
  ultimoEnvio = Date.now();
  enviarComunidad({ tipo: 'remoto_estado', descargas: lista });
}

function avisarTerminadas(trabajos: TrabajoDescarga[]): void {
  for (const j of trabajos) {
    if (j.phase !== 'done' || j.review || j.automatica) continue;
    const clave = `${j.gameId}@${j.version}`;
    if (terminados.has(clave)) continue;
    terminados.add(clave);
    enviarComunidad({ tipo: 'remoto_aviso', aviso: 'terminada', juego: j.gameId });
  }
}

function enviarActualizaciones(): void {
  if (!listo) return;
  for (const [juego, version] of actualizacionesEnEspera) {
    enviarComunidad({ tipo: 'remoto_aviso', aviso: 'actualizacion', juego, version });
  }
  actualizacionesEnEspera.clear();
}

/** Tells the phone that an installed game has a newer version (now, or once connected). */
export function avisarActualizacion(gameId: string, version: string): void {
  actualizacionesEnEspera.set(gameId, version);
  enviarActualizaciones();
}

async function nombreEquipo(): Promise<string> {
  if (!enShell()) return 'Navegador';
  return invoke<string>('nombre_equipo').then(
    (n) => (typeof n === 'string' ? n : ''),
    () => '',
  );
}

async function alListo(): Promise<void> {
  listo = true;
  ultimoEstado = '';
  const [nombre, version] = await Promise.all([nombreEquipo(), versionApp()]);
  enviarComunidad({ tipo: 'remoto_hola', nombre, version, sistema: plataformaActual() });
  reportarEstado();
  enviarActualizaciones();
}

// ---- requests

async function espacioLibre(carpeta: string): Promise<number | null> {
  try {
    const v = await invoke<unknown>('espacio_libre', { ruta: carpeta });
    return typeof v === 'number' ? v : null;
  } catch {
    return null;
  }
}

const ACCIONES = ['pausar', 'reanudar', 'cancelar'];

async function aplicarAccion(pedido: string, accion: string, slug: string): Promise<void> {
  // Only "cancelar" cancels: an action this client does not know must not cost the user a download.
  if (!ACCIONES.includes(accion)) return responder(pedido, 'error', ACCION_DESCONOCIDA);
  if (!descargas.get(slug)) return responder(pedido, 'error', YA_NO_ESTA);
  try {
    if (accion === 'pausar') await descargas.pause(slug);
    else if (accion === 'reanudar') await descargas.resume(slug);
    else await descargas.cancel(slug);
    responder(pedido, 'hecho');
  } catch (e) {
    responder(pedido, 'error', recorte(e));
  }
}

function leerCelular(v: unknown): CelularPedido | null {
  if (!v || typeof v !== 'object') return null;
  const c = v as { id?: unknown; nombre?: unknown };
  if (typeof c.id !== 'string' || !c.id) return null;
  return { id: c.id, nombre: typeof c.nombre === 'string' ? c.nombre : '' };
}

/** Handles one "remoto_pedido"; every path answers the phone except a question left pending. */
export async function manejarPedido(m: MensajeComunidad): Promise<void> {
  const p = m.pedido as { id?: unknown; accion?: unknown; juego?: { slug?: unknown }; versionJam?: unknown; celular?: unknown };
  if (!p || typeof p !== 'object' || typeof p.id !== 'string') return;
  const id = p.id;
  const slug = typeof p.juego?.slug === 'string' ? p.juego.slug : '';
  const accion = typeof p.accion === 'string' ? p.accion : '';
  try {
    if (accion !== 'instalar') return await aplicarAccion(id, accion, slug);
    await catalogoListo;

    const juego = catalogo().find((e) => e.id === slug);
    if (!juego || juego.comingSoon || juego.unavailable || !cabeEnEstaPc(juego)) {
      return responder(id, 'no_disponible', SIN_VERSION);
    }
    const pideJam = p.versionJam === true;
    let versionJam: string | null = null;
    if (pideJam) {
      versionJam = jam?.version(juego) ?? null;
      if (!versionJam) return responder(id, 'no_disponible', SIN_VERSION_JAM);
    }
    const instalado = biblioteca.isInstalled(juego.id);
    if (instalado && (!pideJam || instalado.versionFija === versionJam)) return responder(id, 'ya_instalado');
    if (descargas.get(juego.id)) return responder(id, 'ya_instalado', DESCARGANDO);
    const modo = ajustes.leer('instalacionesCelular');
    if (modo === 'desactivado') return responder(id, 'desactivado');
    if (juego.sizeBytes > 0 && enShell()) {
      const libre = await espacioLibre(await ajustes.installDir());
      if (libre !== null && libre < espacioNecesario(juego.sizeBytes)) return responder(id, 'sin_espacio');
    }
    const celular = leerCelular(p.celular);
    const vinculado = celular !== null && celulares().some((c) => c.id === celular.id);
    if (vinculado && modo === 'sin_preguntar') {
      return await instalar(id, juego, celular, versionJam);
    }
    pregunta = { pedido: id, game: juego, celular, tipo: celular && !vinculado ? 'confiar' : 'confirmar', versionJam: pideJam };
    hub.emit();
    await llamarAtencion(pregunta);
  } catch (e) {
    responder(id, 'error', recorte(e));
  }
}

async function llamarAtencion(q: Pregunta): Promise<void> {
  if (!enShell()) return;
  try {
    if (ejecucion.titulosCorriendo().length > 0) {
      const texto =
        q.tipo === 'confiar'
          ? `¿Confiar en tu celular ${aislar(q.celular?.nombre ?? '')} para instalar juegos? Abrí Tarvelan para contestar.`
          : `¿Instalar ${aislar(q.game.title)} en esta PC? Abrí Tarvelan para confirmarlo.`;
      await invoke('notificar', { titulo: elegir('Pedido desde tu celular', 'Request from your phone'), texto, accion: 'pc' });
    } else {
      await invoke('mostrar_ventana');
    }
  } catch {
    /* ignorado: el diálogo sigue en la página */
  }
}

async function instalar(
  pedido: string,
  juego: EntradaCatalogo,
  celular: CelularPedido | null,
  versionJam: string | null,
): Promise<void> {
  try {
    if (!biblioteca.owned().includes(juego.id)) await biblioteca.add(juego.id);
    responder(pedido, 'aceptado');
    if (celular) {
      cerrarAviso(instalando.find((a) => a.juego === juego.id)?.pedido ?? '');
      instalando = [...instalando, { pedido, juego: juego.id, titulo: juego.title, celular: celular.nombre }];
      cierres.set(
        pedido,
        setTimeout(() => cerrarAviso(pedido), AVISO_MS),
      );
      hub.emit();
    }
    if (versionJam && jam) await jam.instalar(juego, versionJam);
    else await descargas.install(juego);
    // The manager keeps a failed run as a job in phase "error" instead of failing the call.
    const j = descargas.get(juego.id);
    if (j?.phase === 'error') responder(pedido, 'error', recorte(j.error || 'No se pudo instalar.'));
  } catch (e) {
    responder(pedido, 'error', recorte(e));
  }
}

export function aceptar(): Promise<void> {
  const q = pregunta;
  if (!q) return Promise.resolve();
  pregunta = null;
  hub.emit();
  const versionJam = q.versionJam ? (jam?.version(q.game) ?? null) : null;
  if (q.versionJam && !versionJam) {
    responder(q.pedido, 'no_disponible', SIN_VERSION_JAM);
    return Promise.resolve();
  }
  if (q.tipo === 'confiar' && q.celular) {
    vincular(q.celular);
    return instalar(q.pedido, q.game, q.celular, versionJam);
  }
  return instalar(q.pedido, q.game, null, versionJam);
}

export function rechazar(): void {
  const q = pregunta;
  if (!q) return;
  pregunta = null;
  hub.emit();
  responder(q.pedido, 'rechazado');
}

export function cerrarAviso(pedido: string): void {
  const t = cierres.get(pedido);
  if (t) clearTimeout(t);
  cierres.delete(pedido);
  if (!instalando.some((a) => a.pedido === pedido)) return;
  instalando = instalando.filter((a) => a.pedido !== pedido);
  hub.emit();
}

export async function cancelarInstalacion(pedido: string): Promise<void> {
  const aviso = instalando.find((a) => a.pedido === pedido);
  cerrarAviso(pedido);
  if (aviso) await descargas.cancel(aviso.juego).catch(() => {});
}

function alMensaje(m: MensajeComunidad): void {
  switch (m.tipo) {
    case 'listo':
      void alListo();
      break;
    case '__detener':
      listo = false;
      if (temporizador) clearTimeout(temporizador);
      temporizador = null;
      if (pregunta) {
        pregunta = null;
        hub.emit();
      }
      break;
    case 'remoto_pedido':
      void manejarPedido(m);
      break;
    case 'remoto_resuelto':
      if (pregunta && m.pedido === pregunta.pedido) {
        pregunta = null;
        hub.emit();
      }
      break;
  }
}

// Heard from page load: the connection may be ready before the catalogue arrives.
escucharComunidad(alMensaje);

/** Starts with the catalogue, once per page; a later call only hands in the new catalogue getter. */
export function iniciar(lista: () => EntradaCatalogo[]): void {
  catalogo = lista;
  conCatalogo();
  if (iniciado) return;
  iniciado = true;
  descargas.subscribe(() => {
    reportarEstado();
    avisarTerminadas(descargas.list());
  });
}

/** Tests start from a page that never connected. */
export function reiniciarParaPruebas(): void {
  pregunta = null;
  for (const t of cierres.values()) clearTimeout(t);
  cierres.clear();
  instalando = [];
  listo = false;
  ultimoEstado = '';
  ultimoEnvio = -Infinity;
  if (temporizador) clearTimeout(temporizador);
  temporizador = null;
  terminados.clear();
  actualizacionesEnEspera.clear();
  jam = null;
  catalogoListo = new Promise<void>((r) => (conCatalogo = r));
}
