// Friends, requests, blocks, reports, privacy and direct chat of the community store, and the
// socket messages that keep them current.
import { avisarMensajeDirecto, avisarPresencia, avisarSolicitud } from '../notificaciones';
import { aTexto } from '../puente';
import { json, pedir } from '../rest';
import { avisarCambio, estado, fijar, subscribe } from './almacen';
import { emitirComunidad, enviarComunidad, escucharComunidad, type MensajeComunidad } from './registro';
import { cargaEnCamino, fijarRecargaChats, manejar, recargar } from './conexion';
import type { Adjunto, Chat, MensajeDirecto, PestanaPanel, PresenciaAmigo, Privacidad } from './tipos';

export const MAX_ABIERTOS = 6;
export const MAX_TEXTO = 1000;
export const ESCRIBIENDO_MS = 4500;
const LIBERAR_URL_MS = 60_000;

export interface ResultadoBusqueda {
  id: string;
  usuario: string;
  avatar: { url?: string; url64?: string; propia?: boolean } | null;
  relacion: 'amigo' | 'enviada' | 'recibida' | 'ninguna';
  aceptaSolicitudes: boolean;
}

/** What attachments need to plug into sending: the upload and the local copy shown meanwhile. */
export interface SubidaAdjuntos {
  subir(destino: { para: string }, archivo: File): Promise<string>;
  local(archivo: File): Adjunto & { local?: string };
}
let subida: SubidaAdjuntos | null = null;
export function fijarSubidaAdjuntos(s: SubidaAdjuntos | null): void {
  subida = s;
}

const conFoco = () => typeof document !== 'undefined' && document.hasFocus();
const esGrupo = (id: string) => id.startsWith('g:');
const rutaChat = (id: string, resto = '') => `/comunidad/chat/${encodeURIComponent(id)}${resto}`;
const chatVacio = (): Chat => ({ mensajes: [], hayMas: true, cargando: false, error: null, escribiendoHasta: 0 });

function fijarChat(id: string, cambio: (c: Chat) => Partial<Chat>): void {
  fijar((e) => {
    const c = e.chats[id] ?? chatVacio();
    return { chats: { ...e.chats, [id]: { ...c, ...cambio(c) } } };
  });
}

/** Runs a change and reloads the lists after it worked; the server's text comes back. */
async function conRecarga<T>(hacer: () => Promise<T>): Promise<T> {
  const r = await hacer();
  await recargar();
  return r;
}

const mensajeDe = (r: unknown) =>
  r && typeof r === 'object' && typeof (r as { message?: unknown }).message === 'string' ? (r as { message: string }).message : '';

// --- Friends ------------------------------------------------------------------------------------

export function buscar(texto: string): Promise<ResultadoBusqueda> {
  return pedir<ResultadoBusqueda>(`/comunidad/buscar?q=${encodeURIComponent(texto.trim())}`);
}

export async function solicitar(usuarioId: string): Promise<string> {
  return mensajeDe(await conRecarga(() => pedir('/comunidad/solicitudes', { method: 'POST', body: json({ usuarioId }) })));
}

export async function responder(solicitudId: string, aceptar: boolean): Promise<string> {
  const accion = aceptar ? 'aceptar' : 'rechazar';
  return mensajeDe(
    await conRecarga(() => pedir(`/comunidad/solicitudes/${encodeURIComponent(solicitudId)}/${accion}`, { method: 'POST' })),
  );
}

export async function cancelar(solicitudId: string): Promise<string> {
  return mensajeDe(await conRecarga(() => pedir(`/comunidad/solicitudes/${encodeURIComponent(solicitudId)}`, { method: 'DELETE' })));
}

export async function eliminarAmigo(id: string): Promise<string> {
  const r = await pedir(`/comunidad/amigos/${encodeURIComponent(id)}`, { method: 'DELETE' });
  cerrarChat(id);
  await recargar();
  return mensajeDe(r);
}

export async function bloquear(usuarioId: string): Promise<string> {
  const r = await pedir('/comunidad/bloqueos', { method: 'POST', body: json({ usuarioId }) });
  cerrarChat(usuarioId);
  await recargar();
  return mensajeDe(r);
}

export async function desbloquear(usuarioId: string): Promise<string> {
  return mensajeDe(await conRecarga(() => pedir(`/comunidad/bloqueos/${encodeURIComponent(usuarioId)}`, { method: 'DELETE' })));
}

/** A message still being sent has no server id yet: the report goes without it. */
export function cuerpoReporte(usuarioId: string, motivo: string, mensajeId?: string | null, foto = false) {
  return {
    usuarioId,
    motivo,
    avatar: foto,
    ...(mensajeId && !mensajeId.startsWith('tmp-') ? { mensajeId } : {}),
  };
}

export async function reportar(usuarioId: string, motivo: string, mensajeId?: string | null, foto = false): Promise<string> {
  return mensajeDe(await pedir('/comunidad/reportes', { method: 'POST', body: json(cuerpoReporte(usuarioId, motivo, mensajeId, foto)) }));
}

export async function privacidad(cambios: Partial<Privacidad>): Promise<Privacidad> {
  return conRecarga(() => pedir<Privacidad>('/comunidad/privacidad', { method: 'PATCH', body: json(cambios) }));
}

// --- Panel and dock -----------------------------------------------------------------------------

export function abrirPanel(pestana?: PestanaPanel): void {
  fijar((e) => ({ panel: true, pestanaPanel: pestana ?? e.pestanaPanel }));
}
export const cerrarPanel = () => fijar({ panel: false });
export const alternarPanel = () => fijar((e) => ({ panel: !e.panel }));

/** Adds the window (the oldest goes past six), shows it, and loads a friend's chat once. */
export function abrirChat(id: string): void {
  fijar((e) => ({
    abiertos: [...e.abiertos.filter((x) => x !== id), id].slice(-MAX_ABIERTOS),
    activo: id,
    minimizado: false,
  }));
  if (esGrupo(id)) return;
  if (!estado().chats[id]) void cargarChat(id).then(() => marcarLeido(id));
  else void marcarLeido(id);
}

export function cerrarChat(id: string): void {
  fijar((e) => {
    const abiertos = e.abiertos.filter((x) => x !== id);
    return { abiertos, activo: e.activo === id ? (abiertos.at(-1) ?? null) : e.activo };
  });
}

export const minimizar = (si: boolean) => fijar({ minimizado: si });

export function enfocar(id: string): void {
  fijar({ activo: id, minimizado: false });
  void marcarLeido(id);
}

// --- Messages -----------------------------------------------------------------------------------

interface PaginaChat {
  mensajes: MensajeDirecto[];
  hayMas: boolean;
}

async function cargarChat(id: string): Promise<void> {
  fijarChat(id, () => ({ cargando: true, error: null }));
  try {
    const r = await pedir<PaginaChat>(rutaChat(id));
    const viejos = [...(r.mensajes ?? [])].reverse();
    // Messages that arrived over the socket while loading stay.
    fijarChat(id, (c) => ({
      mensajes: [...viejos, ...c.mensajes.filter((m) => !viejos.some((v) => v.id === m.id))],
      hayMas: r.hayMas === true,
      cargando: false,
    }));
  } catch (e) {
    fijarChat(id, () => ({ cargando: false, error: aTexto(e) }));
  }
}

export async function masViejos(id: string): Promise<void> {
  const c = estado().chats[id];
  if (!c || c.cargando || !c.hayMas) return;
  const primero = c.mensajes.find((m) => !m.id.startsWith('tmp-'));
  if (!primero) return cargarChat(id);
  fijarChat(id, () => ({ cargando: true, error: null }));
  try {
    const r = await pedir<PaginaChat>(rutaChat(id, `?antes=${encodeURIComponent(primero.enviado)}`));
    const viejos = [...(r.mensajes ?? [])].reverse();
    fijarChat(id, (x) => ({ mensajes: unirViejos(viejos, x.mensajes), hayMas: r.hayMas === true, cargando: false }));
  } catch (e) {
    fijarChat(id, () => ({ cargando: false, error: aTexto(e) }));
  }
}

/**
 * An older page (oldest first) joins in front of the chat, without the messages the chat has.
 * One pass over the chat against the page's ids: scanning the chat once per message of the page
 * grows with its square, and a set of the whole chat per page is garbage to collect.
 */
export function unirViejos(pagina: MensajeDirecto[], mensajes: MensajeDirecto[]): MensajeDirecto[] {
  const nuevos = new Set(pagina.map((v) => v.id));
  for (const m of mensajes) nuevos.delete(m.id);
  return [...pagina.filter((v) => nuevos.has(v.id)), ...mensajes];
}

/** The stored message replaces its pending copy, unless the socket already brought it. */
export function mezclarRespuesta(mensajes: MensajeDirecto[], tmp: string, guardado: MensajeDirecto): MensajeDirecto[] {
  if (mensajes.some((m) => m.id === guardado.id)) return mensajes.filter((m) => m.id !== tmp);
  return mensajes.map((m) => (m.id === tmp ? guardado : m));
}

/** A message from the socket joins once, taking the place of an own pending one with its text. */
export function mezclarEntrante(mensajes: MensajeDirecto[], m: MensajeDirecto): MensajeDirecto[] | null {
  if (mensajes.some((x) => x.id === m.id)) return null;
  const i = mensajes.findIndex((x) => x.pendiente && x.de === m.de && x.texto === m.texto);
  const resto = i >= 0 ? mensajes.filter((_, n) => n !== i) : mensajes;
  return [...resto, m];
}

export async function enviar(id: string, textoCrudo: string, archivo?: File | null): Promise<void> {
  const texto = textoCrudo.trim();
  const yo = estado().yo;
  if ((!texto && !archivo) || !yo) return;
  const tmp = `tmp-${crypto.randomUUID()}`;
  const local = archivo && subida ? subida.local(archivo) : null;
  const pendiente: MensajeDirecto = {
    id: tmp,
    de: yo.id,
    para: id,
    texto,
    enviado: new Date().toISOString(),
    leido: null,
    adjunto: local,
    pendiente: true,
    archivo: archivo ?? null,
  };
  if (!estado().chats[id]) fijarChat(id, () => ({}));
  fijarChat(id, (c) => ({ mensajes: [...c.mensajes, pendiente] }));
  try {
    let adjunto: string | null = null;
    if (archivo) {
      if (!subida) throw new Error('adjuntos');
      adjunto = await subida.subir({ para: id }, archivo);
    }
    const guardado = await pedir<MensajeDirecto>(rutaChat(id), { method: 'POST', body: json({ texto, adjunto }) });
    fijarChat(id, (c) => ({ mensajes: mezclarRespuesta(c.mensajes, tmp, guardado) }));
    const url = local?.local;
    if (url) setTimeout(() => URL.revokeObjectURL(url), LIBERAR_URL_MS);
  } catch (e) {
    // A failed message keeps its preview for as long as it can be retried.
    fijarChat(id, (c) => ({
      mensajes: c.mensajes.map((m) => (m.id === tmp ? { ...m, pendiente: false, error: aTexto(e) } : m)),
    }));
  }
}

export function descartarFallido(id: string, mensajeId: string): void {
  const local = estado().chats[id]?.mensajes.find((m) => m.id === mensajeId)?.adjunto?.local;
  if (typeof local === 'string') URL.revokeObjectURL(local);
  fijarChat(id, (c) => ({ mensajes: c.mensajes.filter((m) => m.id !== mensajeId) }));
}

export async function reintentar(id: string, mensajeId: string): Promise<void> {
  const m = estado().chats[id]?.mensajes.find((x) => x.id === mensajeId && x.error);
  if (!m) return;
  descartarFallido(id, mensajeId);
  await enviar(id, m.texto, m.archivo ?? null);
}

export function escribiendo(id: string): void {
  enviarComunidad({ tipo: 'escribiendo', para: id });
}

/** A friend's chat is marked here; a group's ("g:" + id) by the groups store, which hears it. */
export async function marcarLeido(id: string): Promise<void> {
  if (esGrupo(id)) {
    emitirComunidad({ tipo: '__leer_grupo', grupo: id.slice(2) });
    return;
  }
  fijar((e) => ({ amigos: e.amigos.map((a) => (a.id === id && a.noLeidos ? { ...a, noLeidos: 0 } : a)) }));
  try {
    await pedir(rutaChat(id, '/leido'), { method: 'POST' });
  } catch {
    /* the counter is already clear; the server catches up on the next read */
  }
}

// --- Socket -------------------------------------------------------------------------------------

const ventanaVisible = (id: string) => estado().activo === id && !estado().minimizado;

// Before the own profile is known a message cannot be told own or a friend's: it waits for the
// profile, and a stop drops it with the rest of the store.
let retenidos: MensajeComunidad[] = [];

function alMensaje(m: MensajeComunidad): void {
  const msg = m.mensaje as MensajeDirecto | undefined;
  if (!msg || typeof msg !== 'object' || typeof msg.id !== 'string') return;
  const yo = estado().yo;
  if (!yo) {
    retenidos.push(m);
    return;
  }
  const propio = msg.de === yo.id;
  const id = propio ? msg.para : msg.de;
  if (estado().chats[id]) {
    fijarChat(id, (c) => {
      const mensajes = mezclarEntrante(c.mensajes, msg);
      return mensajes ? { mensajes, escribiendoHasta: 0 } : {};
    });
  }
  if (propio) return;
  if (ventanaVisible(id) && conFoco()) {
    void marcarLeido(id);
    return;
  }
  fijar((e) => ({ amigos: e.amigos.map((a) => (a.id === id ? { ...a, noLeidos: (a.noLeidos ?? 0) + 1 } : a)) }));
  const amigo = estado().amigos.find((a) => a.id === id);
  avisarMensajeDirecto({ id, usuario: amigo?.usuario }, msg, estado().abiertos.includes(id) && !estado().minimizado);
}

function alVisto(m: MensajeComunidad): void {
  const de = String(m.de ?? '');
  const hasta = typeof m.hasta === 'string' ? m.hasta : null;
  const yo = estado().yo;
  if (!hasta || !yo || !estado().chats[de]) return;
  fijarChat(de, (c) => ({
    mensajes: c.mensajes.map((x) => (x.de === yo.id && x.para === de && !x.leido && x.enviado <= hasta ? { ...x, leido: hasta } : x)),
  }));
}

function alEscribiendo(m: MensajeComunidad): void {
  if (typeof m.de !== 'string') return;
  const de = m.de;
  fijarChat(de, () => ({ escribiendoHasta: Date.now() + ESCRIBIENDO_MS }));
  setTimeout(avisarCambio, ESCRIBIENDO_MS + 100);
}

function alPresencia(m: MensajeComunidad): void {
  const id = String(m.usuarioId ?? '');
  const amigo = estado().amigos.find((a) => a.id === id);
  const nueva = m.presencia as PresenciaAmigo | undefined;
  if (!amigo || !nueva || typeof nueva !== 'object') return;
  void avisarPresencia(amigo, amigo.presencia, nueva).catch(() => {});
  const ultima = typeof m.ultimaConexion === 'string' && nueva.estado === 'desconectado' ? m.ultimaConexion : null;
  fijar((e) => ({ amigos: e.amigos.map((a) => (a.id === id ? { ...a, presencia: nueva, ultimaConexion: ultima } : a)) }));
}

async function alAmigos(): Promise<void> {
  // Requests a load still on its way lists were known before this push (the first load after
  // sign-in, or another push's): remembered from its answer, they are not taken for the new one, and
  // that older answer cannot land after this push's.
  await cargaEnCamino();
  const antes = new Set(estado().recibidas.map((r) => r.id));
  await recargar();
  const nueva = estado().recibidas.find((r) => !antes.has(r.id));
  if (nueva && !estado().panel) avisarSolicitud(nueva.usuario.usuario);
}

/** After a reconnection every open direct chat loads again, one after the other. */
async function recargarChatsAbiertos(): Promise<void> {
  for (const id of estado().abiertos) {
    if (esGrupo(id)) continue;
    await cargarChat(id);
  }
}

manejar('mensaje', alMensaje);
subscribe(() => {
  if (retenidos.length === 0 || !estado().yo) return;
  const llegados = retenidos;
  retenidos = [];
  for (const m of llegados) alMensaje(m);
});
escucharComunidad((m) => {
  if (m.tipo === '__detener') retenidos = [];
});
manejar('visto', alVisto);
manejar('escribiendo', alEscribiendo);
manejar('presencia', alPresencia);
manejar('amigos', () => void alAmigos());
fijarRecargaChats(recargarChatsAbiertos);
