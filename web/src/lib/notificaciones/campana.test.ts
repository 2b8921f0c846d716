import { describe, expect, it } from 'vitest';
import { conAislados } from '../../prueba/aislado';
import { PORTAL } from '../config';
import { accionCampana, categoria, icono, insignia, textoCampana } from './campana';
import type { Notificacion } from './tipos';

const n = (tipo: string, datos: Record<string, unknown> = {}, cantidad = 1, texto = 'texto del servidor'): Notificacion => ({
  id: '1',
  tipo,
  texto,
  datos,
  cantidad,
  leida: false,
  fecha: '2026-12-01T10:00:00.000Z',
});

describe('bell texts', () => {
  const casos: [string, Notificacion, string, string][] = [
    ['launcher', n('launcher', { version: '1.27.0' }), 'Tarvelan 1.27.0 está disponible', 'Tarvelan 1.27.0 is available'],
    ['game update', n('juego_actualizacion', { titulo: 'Glaciar', version: '2.0' }), '‹Glaciar› 2.0 disponible', '‹Glaciar› 2.0 is available'],
    ['one message', n('mensaje', { de: 'ana', extracto: 'hola' }), '‹ana›: ‹hola›', '‹ana›: ‹hola›'],
    ['a right-to-left name ending in digits', n('mensaje', { de: '\u05D0\u05D1\u05D2 123', extracto: '5 vidas' }), '‹\u05D0\u05D1\u05D2 123›: ‹5 vidas›', '‹\u05D0\u05D1\u05D2 123›: ‹5 vidas›'],
    ['message without extract', n('mensaje', { de: 'ana' }), '‹ana›: ', '‹ana›: '],
    ['several messages', n('mensaje', { de: 'ana' }, 3), '3 mensajes de ‹ana›', '3 messages from ‹ana›'],
    ['request', n('solicitud', { de: 'beto' }), '‹beto› te mandó una solicitud de amistad', '‹beto› sent you a friend request'],
    ['forum reply', n('foro_respuesta', { de: 'ana', titulo: 'Mods' }), '‹ana› respondió en «‹Mods›»', '‹ana› replied to “‹Mods›”'],
    ['forum replies', n('foro_respuesta', { de: 'ana', titulo: 'Mods' }, 4), '4 respuestas en «‹Mods›»', '4 replies to “‹Mods›”'],
    ['comment on a screenshot', n('medio_comentario', { de: 'ana' }), '‹ana› comentó tu captura', '‹ana› commented on your screenshot'],
    ['comment on a clip', n('medio_comentario', { de: 'ana', tipoMedio: 'clip' }), '‹ana› comentó tu clip', '‹ana› commented on your clip'],
    ['comments on a clip', n('medio_comentario', { tipoMedio: 'clip' }, 2), '2 comentarios en tu clip', '2 comments on your clip'],
    ['like', n('medio_megusta', { de: 'ana' }), 'A ‹ana› le gustó tu captura', '‹ana› liked your screenshot'],
    ['likes', n('medio_megusta', { tipoMedio: 'clip' }, 5), 'A 5 personas les gustó tu clip', '5 people liked your clip'],
    ['mention with title', n('mencion', { de: 'ana', titulo: 'Parche' }), '‹ana› te mencionó en «‹Parche›»', '‹ana› mentioned you in “‹Parche›”'],
    ['mention without title', n('mencion', { de: 'ana' }), '‹ana› te mencionó', '‹ana› mentioned you'],
    ['achievement', n('logro', { nombre: 'Primer paso', juego: 'Glaciar' }), '¡Logro desbloqueado! «‹Primer paso›» (‹Glaciar›)', 'Achievement unlocked: “‹Primer paso›” (‹Glaciar›)'],
    ['avatar', n('avatar', { nombre: 'Zorro' }), '¡Nuevo avatar desbloqueado! «‹Zorro›»', 'New avatar unlocked: “‹Zorro›”'],
    ['news', n('noticia', { juego: 'Glaciar', titulo: 'Temporada 2' }), '‹Glaciar›: ‹Temporada 2›', '‹Glaciar›: ‹Temporada 2›'],
    ['news comment', n('noticia_comentario', { de: 'ana', titulo: 'Nota', tituloEn: 'Story' }), '‹ana› comentó «‹Nota›»', '‹ana› commented on “‹Story›”'],
    ['news comment without English title', n('noticia_comentario', { de: 'ana', titulo: 'Nota' }), '‹ana› comentó «‹Nota›»', '‹ana› commented on “‹Nota›”'],
    ['news comments', n('noticia_comentario', { titulo: 'Nota', tituloEn: 'Story' }, 2), '2 comentarios en «‹Nota›»', '2 comments on “‹Story›”'],
    ['submission approved', n('envio', { juego: 'Glaciar', evento: 'aprobado' }), '‹Glaciar›: tu envío fue aprobado', '‹Glaciar›: your submission was approved'],
    ['submission rejected', n('envio', { juego: 'G', evento: 'rechazado' }), '‹G›: tu envío fue rechazado', '‹G›: your submission was rejected'],
    ['submission published', n('envio', { juego: 'G', evento: 'publicado' }), '‹G›: tu envío se publicó', '‹G›: your submission was published'],
    ['submission blocked', n('envio', { juego: 'G', evento: 'bloqueado' }), '‹G›: tu envío quedó bloqueado por el escaneo', '‹G›: your submission was blocked by the scan'],
    ['submission error', n('envio', { juego: 'G', evento: 'error_procesamiento' }), '‹G›: hubo un error al procesar tu envío', '‹G›: there was an error processing your submission'],
    ['submission, other event', n('envio', { juego: 'G', evento: 'raro' }), '‹G›: texto del servidor', '‹G›: texto del servidor'],
    ['submission, inherited key as event', n('envio', { juego: 'G', evento: 'toString' }), '‹G›: texto del servidor', '‹G›: texto del servidor'],
    ['new submission', n('envio_nuevo', { juego: 'Glaciar' }), 'Envío nuevo para revisar: ‹Glaciar›', 'New submission to review: ‹Glaciar›'],
    ['unknown type', n('otra_cosa'), 'texto del servidor', 'texto del servidor'],
    ['group message has no text of its own', n('mensaje_grupo', { de: 'ana' }), 'texto del servidor', 'texto del servidor'],
  ];
  it.each(casos)('%s', (_, notif, es, en) => {
    expect(textoCampana(notif, 'es')).toBe(conAislados(es));
    expect(textoCampana(notif, 'en')).toBe(conAislados(en));
  });
});

describe('bell click routing', () => {
  const casos: [string, Notificacion, ReturnType<typeof accionCampana>][] = [
    ['launcher checks for an update', n('launcher'), { buscarActualizacion: true }],
    ['game update', n('juego_actualizacion', { juego: 'glaciar' }), { ir: { a: 'biblioteca', juego: 'glaciar' } }],
    ['message', n('mensaje', { deId: 'u7' }), { ir: { a: 'chat', usuario: 'u7' } }],
    ['group', n('grupo', { grupoId: 'g1' }), { ir: { a: 'chat', usuario: 'g:g1' } }],
    ['group message', n('mensaje_grupo', { grupoId: 12 }), { ir: { a: 'chat', usuario: 'g:12' } }],
    ['request', n('solicitud', { solicitudId: 's1' }), { ir: { a: 'solicitudes' } }],
    ['forum reply', n('foro_respuesta', { hiloId: 'h1' }), { ir: { a: 'hilo', hilo: 'h1' } }],
    ['mention in a thread', n('mencion', { hiloId: 'h1', noticiaId: 'n1' }), { ir: { a: 'hilo', hilo: 'h1' } }],
    ['mention in news', n('mencion', { noticiaId: 'n1' }), { ir: { a: 'noticia', id: 'n1' } }],
    ['mention elsewhere', n('mencion'), { ir: { a: 'capturas' } }],
    ['news comment', n('noticia_comentario', { noticiaId: 'n2' }), { ir: { a: 'noticia', id: 'n2' } }],
    ['media comment', n('medio_comentario'), { ir: { a: 'capturas' } }],
    ['media like', n('medio_megusta'), { ir: { a: 'capturas' } }],
    ['avatar', n('avatar'), { ir: { a: 'avatares' } }],
    ['achievement', n('logro', { slug: 'glaciar' }), { ir: { a: 'biblioteca', juego: 'glaciar' } }],
    ['news', n('noticia', { slug: 'glaciar' }), { ir: { a: 'tienda', juego: 'glaciar' } }],
    ['news under review', n('noticia_revision', { noticiaId: 9 }), { ir: { a: 'externo', url: `${PORTAL}/portal#/noticia/9` } }],
    ['new news', n('noticia_nueva', { noticiaId: 'n3' }), { ir: { a: 'externo', url: `${PORTAL}/portal/admin#/noticia/n3` } }],
    ['submission', n('envio', { envioId: 'e1' }), { ir: { a: 'externo', url: `${PORTAL}/portal#/envio/e1` } }],
    ['new submission', n('envio_nuevo', { envioId: 'e2' }), { ir: { a: 'externo', url: `${PORTAL}/portal/admin#/envio/e2` } }],
    ['hostile id stays inside the fragment', n('envio', { envioId: '../../x?y#z' }), { ir: { a: 'externo', url: `${PORTAL}/portal#/envio/..%2F..%2Fx%3Fy%23z` } }],
    ['submission without id', n('envio'), null],
    ['unknown type', n('otra_cosa', { hiloId: 'h1' }), null],
  ];
  it.each(casos)('%s', (_, notif, accion) => {
    expect(accionCampana(notif)).toEqual(accion);
  });
});

describe('categories, icons and badge', () => {
  it.each([
    ['launcher', 'launcher', 'download'],
    ['juego_actualizacion', 'juegos', 'gamepad-2'],
    ['mensaje_grupo', 'mensajes', 'message-square'],
    ['grupo', 'mensajes', 'users'],
    ['solicitud', 'solicitudes', 'user-plus'],
    ['medio_megusta', 'comunidad', 'heart'],
    ['mencion', 'comunidad', 'at-sign'],
    ['avatar', 'avatares', 'sparkles'],
    ['logro', 'avatares', 'trophy'],
    ['noticia', 'noticias', 'newspaper'],
    ['envio', 'envios', 'file-check-corner'],
    ['noticia_nueva', 'envios', 'newspaper'],
    ['torneo', 'torneo', 'bell'],
    ['constructor', 'constructor', 'bell'],
  ])('%s', (tipo, cat, ic) => {
    expect(categoria(tipo)).toBe(cat);
    expect(icono(tipo)).toBe(ic);
  });

  it.each([
    [0, '0'],
    [99, '99'],
    [100, '99+'],
  ])('badge for %i reads %s', (cuenta, texto) => {
    expect(insignia(cuenta)).toBe(texto);
  });
});
