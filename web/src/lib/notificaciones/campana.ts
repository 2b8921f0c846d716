// Bell rules: category, icon, text and click target of every notification type.
import { aislar } from '../bidi';
import { PORTAL } from '../config';
import type { Idioma } from '../../i18n/idioma';
import type { Destino, Notificacion } from './tipos';

const CATEGORIAS: Record<string, string> = {
  launcher: 'launcher',
  juego_actualizacion: 'juegos',
  mensaje: 'mensajes',
  mensaje_grupo: 'mensajes',
  grupo: 'mensajes',
  solicitud: 'solicitudes',
  foro_respuesta: 'comunidad',
  medio_comentario: 'comunidad',
  medio_megusta: 'comunidad',
  noticia_comentario: 'comunidad',
  mencion: 'comunidad',
  avatar: 'avatares',
  logro: 'avatares',
  noticia: 'noticias',
  envio: 'envios',
  envio_nuevo: 'envios',
  noticia_revision: 'envios',
  noticia_nueva: 'envios',
};

/** Key of `notifTipos`; unknown types are their own category. */
export function categoria(tipo: string): string {
  return Object.hasOwn(CATEGORIAS, tipo) ? CATEGORIAS[tipo] : tipo;
}

export type Icono =
  | 'download'
  | 'gamepad-2'
  | 'message-square'
  | 'users'
  | 'user-plus'
  | 'heart'
  | 'at-sign'
  | 'sparkles'
  | 'trophy'
  | 'newspaper'
  | 'file-check-corner'
  | 'bell';

const ICONOS: Record<string, Icono> = {
  launcher: 'download',
  juego_actualizacion: 'gamepad-2',
  mensaje: 'message-square',
  mensaje_grupo: 'message-square',
  grupo: 'users',
  solicitud: 'user-plus',
  foro_respuesta: 'message-square',
  medio_comentario: 'message-square',
  medio_megusta: 'heart',
  noticia_comentario: 'message-square',
  mencion: 'at-sign',
  avatar: 'sparkles',
  logro: 'trophy',
  noticia: 'newspaper',
  envio: 'file-check-corner',
  envio_nuevo: 'file-check-corner',
  noticia_revision: 'newspaper',
  noticia_nueva: 'newspaper',
};

export function icono(tipo: string): Icono {
  return Object.hasOwn(ICONOS, tipo) ? ICONOS[tipo] : 'bell';
}

const texto = (v: unknown): string => (v == null ? '' : String(v));
/** What people wrote (names, titles, excerpts), isolated from the sentence around it. */
const suyo = (v: unknown): string => (v == null || v === '' ? '' : aislar(String(v)));

const EVENTOS_ENVIO: Record<string, [string, string]> = {
  aprobado: ['tu envío fue aprobado', 'your submission was approved'],
  rechazado: ['tu envío fue rechazado', 'your submission was rejected'],
  publicado: ['tu envío se publicó', 'your submission was published'],
  bloqueado: ['tu envío quedó bloqueado por el escaneo', 'your submission was blocked by the scan'],
  error_procesamiento: ['hubo un error al procesar tu envío', 'there was an error processing your submission'],
};

/** The bell line of a notification; the server's `texto` for types the page has no text for. */
export function textoCampana(n: Notificacion, idioma: Idioma): string {
  const en = idioma === 'en';
  const d = n.datos ?? {};
  const de = suyo(d.de);
  const titulo = suyo(d.titulo);
  const juego = suyo(d.juego);
  const num = n.cantidad;
  const varios = num > 1;
  const medio = d.tipoMedio === 'clip' ? 'clip' : en ? 'screenshot' : 'captura';
  switch (n.tipo) {
    case 'launcher':
      return en ? `Tarvelan ${texto(d.version)} is available` : `Tarvelan ${texto(d.version)} está disponible`;
    case 'juego_actualizacion':
      return en ? `${titulo} ${texto(d.version)} is available` : `${titulo} ${texto(d.version)} disponible`;
    case 'mensaje':
      if (varios) return en ? `${num} messages from ${de}` : `${num} mensajes de ${de}`;
      return `${de}: ${suyo(d.extracto)}`;
    case 'solicitud':
      return en ? `${de} sent you a friend request` : `${de} te mandó una solicitud de amistad`;
    case 'foro_respuesta':
      if (varios) return en ? `${num} replies to “${titulo}”` : `${num} respuestas en «${titulo}»`;
      return en ? `${de} replied to “${titulo}”` : `${de} respondió en «${titulo}»`;
    case 'medio_comentario':
      if (varios) return en ? `${num} comments on your ${medio}` : `${num} comentarios en tu ${medio}`;
      return en ? `${de} commented on your ${medio}` : `${de} comentó tu ${medio}`;
    case 'medio_megusta':
      if (varios) return en ? `${num} people liked your ${medio}` : `A ${num} personas les gustó tu ${medio}`;
      return en ? `${de} liked your ${medio}` : `A ${de} le gustó tu ${medio}`;
    case 'mencion': {
      const base = en ? `${de} mentioned you` : `${de} te mencionó`;
      if (!titulo) return base;
      return en ? `${base} in “${titulo}”` : `${base} en «${titulo}»`;
    }
    case 'logro':
      return en
        ? `Achievement unlocked: “${suyo(d.nombre)}” (${juego})`
        : `¡Logro desbloqueado! «${suyo(d.nombre)}» (${juego})`;
    case 'avatar':
      return en ? `New avatar unlocked: “${suyo(d.nombre)}”` : `¡Nuevo avatar desbloqueado! «${suyo(d.nombre)}»`;
    case 'noticia':
      return `${juego}: ${titulo}`;
    case 'noticia_comentario': {
      const t = en && d.tituloEn ? suyo(d.tituloEn) : titulo;
      if (varios) return en ? `${num} comments on “${t}”` : `${num} comentarios en «${t}»`;
      return en ? `${de} commented on “${t}”` : `${de} comentó «${t}»`;
    }
    case 'envio': {
      const ev = typeof d.evento === 'string' && Object.hasOwn(EVENTOS_ENVIO, d.evento) ? EVENTOS_ENVIO[d.evento] : null;
      return `${juego}: ${ev ? ev[en ? 1 : 0] : n.texto}`;
    }
    case 'envio_nuevo':
      return en ? `New submission to review: ${juego}` : `Envío nuevo para revisar: ${juego}`;
    default:
      return n.texto;
  }
}

export type AccionCampana = { ir: Destino } | { buscarActualizacion: true } | null;

const presente = (v: unknown): v is string | number => (typeof v === 'string' && v !== '') || typeof v === 'number';

/** Portal pages of submissions and of news under review, with the id kept inside the fragment. */
function portal(ruta: string, id: unknown): AccionCampana {
  if (!presente(id)) return null;
  return { ir: { a: 'externo', url: `${PORTAL}${ruta}${encodeURIComponent(String(id))}` } };
}

/** What a click on a bell item does once it is marked read and the panel closed. */
export function accionCampana(n: Notificacion): AccionCampana {
  const d = n.datos ?? {};
  const s = (v: unknown) => (presente(v) ? String(v) : '');
  switch (n.tipo) {
    case 'launcher':
      return { buscarActualizacion: true };
    case 'juego_actualizacion':
      return { ir: { a: 'biblioteca', juego: s(d.juego) } };
    case 'mensaje':
      return presente(d.deId) ? { ir: { a: 'chat', usuario: s(d.deId) } } : null;
    case 'grupo':
    case 'mensaje_grupo':
      return presente(d.grupoId) ? { ir: { a: 'chat', usuario: `g:${s(d.grupoId)}` } } : null;
    case 'solicitud':
      return { ir: { a: 'solicitudes' } };
    case 'foro_respuesta':
      return presente(d.hiloId) ? { ir: { a: 'hilo', hilo: s(d.hiloId) } } : null;
    case 'mencion':
      if (presente(d.hiloId)) return { ir: { a: 'hilo', hilo: s(d.hiloId) } };
      if (presente(d.noticiaId)) return { ir: { a: 'noticia', id: s(d.noticiaId) } };
      return { ir: { a: 'capturas' } };
    case 'noticia_comentario':
      return presente(d.noticiaId) ? { ir: { a: 'noticia', id: s(d.noticiaId) } } : null;
    case 'medio_comentario':
    case 'medio_megusta':
      return { ir: { a: 'capturas' } };
    case 'avatar':
      return { ir: { a: 'avatares' } };
    case 'logro':
      return { ir: { a: 'biblioteca', juego: s(d.slug) } };
    case 'noticia':
      return { ir: { a: 'tienda', juego: s(d.slug) } };
    case 'noticia_revision':
      return portal('/portal#/noticia/', d.noticiaId);
    case 'noticia_nueva':
      return portal('/portal/admin#/noticia/', d.noticiaId);
    case 'envio':
      return portal('/portal#/envio/', d.envioId);
    case 'envio_nuevo':
      return portal('/portal/admin#/envio/', d.envioId);
    default:
      return null;
  }
}

/** Unread count as the badge shows it. */
export function insignia(n: number): string {
  return n > 99 ? '99+' : String(n);
}
