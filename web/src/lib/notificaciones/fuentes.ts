// Notices raised by community events: messages, friend requests, forum replies, presence changes
// and achievements arriving over the socket.
import { elegir } from '../../i18n/idioma';
import { aislar, nombreArchivoVisible } from '../bidi';
import * as ajustes from '../ajustes';
import { avisar } from '../avisos';
import { notificaciones } from './almacen';
import { amigoSilenciado, esPaginaOverlay, notifEscritorio, pasaNoMolestar } from './compuertas';
import { ganchos } from './ganchos';
import { toastsLogro } from './logros';
import { sonarMensaje } from './sonidos';
import { cambioPresencia, tarjetasAmigos } from './tarjetas';
import type { Amigo, Presencia } from './tipos';

export const CORTE_ESCRITORIO = 140;
export const CORTE_AVISO = 90;

export interface MensajeVista {
  texto?: string | null;
  adjunto?: { tipo?: string; nombre?: string } | null;
}

/** The message text, or for a message without text its attachment's label. */
export function vistaPrevia(m: MensajeVista): string {
  if (m.texto) return m.texto;
  const a = m.adjunto;
  if (!a) return '';
  if (a.tipo === 'imagen') return elegir('🖼️ Imagen', '🖼️ Image');
  if (a.tipo === 'video') return '🎬 Video';
  return `📎 ${nombreArchivoVisible(a.nombre ?? '')}`;
}

/** Cut to n characters (not UTF-16 units, so an emoji is never split) plus "…" when longer. */
export function cortar(texto: string, n: number): string {
  const letras = Array.from(texto);
  return letras.length > n ? letras.slice(0, n).join('') + '…' : texto;
}

export interface AvisoMensaje {
  /** The friend's name, or "{group} · {sender}" for a group message, names isolated. */
  titulo: string;
  mensaje: MensajeVista;
  /** "chat:" + friend id, or "chat:g:" + group id. */
  accion: string;
  /** The chat's window is open and the dock unfolded: only the sound. */
  ventanaVisible: boolean;
  /** Reply action's text; direct messages say "Responder" in both languages. */
  responder: string;
  abrir: () => void;
}

/** A message that was not read at once; the caller has already ruled out own and system messages. */
export function avisarMensaje(a: AvisoMensaje): void {
  if (!ajustes.leer('notifMensajes') || !pasaNoMolestar('mensaje')) return;
  sonarMensaje();
  if (a.ventanaVisible) return;
  const previa = vistaPrevia(a.mensaje);
  if (notifEscritorio.nativa(a.titulo, cortar(previa, CORTE_ESCRITORIO), a.accion)) return;
  avisar(`${a.titulo}: ${aislar(cortar(previa, CORTE_AVISO))}`, 'ok', { texto: a.responder, hacer: a.abrir });
}

export function avisarMensajeDirecto(amigo: { id: string; usuario?: string | null }, mensaje: MensajeVista, ventanaVisible: boolean): void {
  avisarMensaje({
    titulo: amigo.usuario ? aislar(amigo.usuario) : elegir('Un amigo', 'A friend'),
    mensaje,
    accion: `chat:${amigo.id}`,
    ventanaVisible,
    responder: 'Responder',
    abrir: () => notificaciones.ir({ a: 'chat', usuario: amigo.id }),
  });
}

export function avisarMensajeGrupo(
  grupo: { id: string; nombre?: string | null },
  remitente: string,
  mensaje: MensajeVista,
  ventanaVisible: boolean,
): void {
  avisarMensaje({
    titulo: `${grupo.nombre ? aislar(grupo.nombre) : elegir('Grupo', 'Group')} · ${aislar(remitente)}`,
    mensaje,
    accion: `chat:g:${grupo.id}`,
    ventanaVisible,
    responder: elegir('Responder', 'Reply'),
    abrir: () => notificaciones.ir({ a: 'chat', usuario: `g:${grupo.id}` }),
  });
}

/** A new incoming request; the caller checked it is new and the friends panel is closed. */
export function avisarSolicitud(usuario: string): void {
  if (!ajustes.leer('notifSolicitudes') || !pasaNoMolestar('amigo')) return;
  sonarMensaje();
  const titulo = elegir('Solicitud de amistad', 'Friend request');
  const u = aislar(usuario);
  const texto = elegir(`${u} te mandó una solicitud de amistad.`, `${u} sent you a friend request.`);
  if (notifEscritorio.nativa(titulo, texto, 'solicitudes')) return;
  avisar(texto, 'ok', { texto: elegir('Ver', 'View'), hacer: () => notificaciones.ir({ a: 'solicitudes' }) });
}

/** Socket "foro": someone replied in a thread the user follows. */
export function avisarForo(m: { hiloId?: unknown; de?: unknown; titulo?: unknown }): void {
  const hilo = String(m.hiloId ?? '');
  const de = aislar(String(m.de ?? ''));
  const titulo = aislar(String(m.titulo ?? ''));
  sonarMensaje();
  const texto = elegir(`${de} respondió en «${titulo}»`, `${de} replied to “${titulo}”`);
  if (notifEscritorio.nativa(elegir('Respuesta en el foro', 'Forum reply'), texto, `foro:${hilo}`)) return;
  avisar(texto, 'ok', { texto: elegir('Ver', 'View'), hacer: () => notificaciones.ir({ a: 'hilo', hilo }) });
}

// Covers are read once per page; a failed read is tried again on the next notice.
let portadas: Promise<Record<string, string>> | null = null;

async function portadaDe(slug: string): Promise<string | null> {
  const cargar = ganchos().portadas;
  if (!cargar) return null;
  if (!portadas) {
    portadas = cargar().catch((e) => {
      portadas = null;
      throw e;
    });
  }
  try {
    const m = await portadas;
    return Object.hasOwn(m, slug) && typeof m[slug] === 'string' ? m[slug] : null;
  } catch {
    return null;
  }
}

const PREFERENCIA = { conexion: 'notifConexion', juego: 'notifJuego', desconexion: 'notifDesconexion' } as const;

/** Socket "presencia" for a known friend, with the presence it had before. */
export async function avisarPresencia(amigo: Amigo, anterior: Presencia | null | undefined, nueva: Presencia): Promise<void> {
  const tipo = cambioPresencia(amigo.id, anterior, nueva);
  if (!tipo || amigoSilenciado(amigo.id) || !pasaNoMolestar('amigo')) return;
  if (!ajustes.leer(PREFERENCIA[tipo])) return;
  // The overlay page shows it over the game.
  if (!esPaginaOverlay() && notifEscritorio.juegoConOverlay()) return;
  const u = aislar(amigo.usuario);
  const juego = aislar(nueva.juego?.nombre ?? '');
  const texto =
    tipo === 'conexion'
      ? elegir(`${u} inició sesión`, `${u} signed in`)
      : tipo === 'juego'
        ? elegir(`${u} está jugando ${juego}`, `${u} is playing ${juego}`)
        : elegir(`${u} se desconectó`, `${u} signed out`);
  if (notifEscritorio.nativa('Tarvelan', texto, `chat:${amigo.id}`)) return;
  const portada = tipo === 'juego' && nueva.juego ? await portadaDe(nueva.juego.slug) : null;
  tarjetasAmigos.agregar(tipo, amigo, texto, portada);
}

/** Socket "notificacion": an unread single achievement also shows its toast. */
export function manejarNotificacionSocket(m: { notificacion?: unknown }): void {
  const n = m?.notificacion;
  if (!n || typeof n !== 'object') return;
  const r = n as { tipo?: unknown; leida?: unknown; cantidad?: unknown; datos?: unknown };
  if (r.tipo === 'logro' && r.leida !== true && r.cantidad === 1) {
    toastsLogro.recibido(r.datos && typeof r.datos === 'object' ? r.datos : {});
    if (!esPaginaOverlay()) {
      try {
        void Promise.resolve(ganchos().revisarAvatares?.()).catch(() => {});
      } catch {
        /* la revisión de avatares no detiene el aviso */
      }
    }
  }
  notificaciones.recibir(n);
}
