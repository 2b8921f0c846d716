// The news screens' texts.
import { crearTablaPorPantalla } from '../../i18n/idioma';

const es = {
  diario: 'Crónica de Tarvelan',
  lema: 'Juegos, programas y novedades de la comunidad',
  edicion: 'Edición digital',
  portada: 'Portada',
  lanzamientos: 'Lanzamientos',
  actualizaciones: 'Actualizaciones',
  tarvelan: 'Tarvelan',
  masNoticias: 'Más noticias',
  cargando: 'Cargando…',
  seccionVacia: 'Todavía no hay noticias en esta sección.',
  nuevo: 'NUEVO',
  actualizacion: 'ACTUALIZACIÓN',
  evento: 'EVENTO',
  anuncio: 'ANUNCIO',
  por: 'Por',
  equipoDe: 'el equipo de',
  leerNota: 'Leer nota',
  ayudaMencion: 'Escribí @ y el nombre de un amigo para avisarle de esta noticia.',
  ningunAmigo: 'Ningún amigo con ese nombre.',
  meGusta: 'Me gusta',
  comentarios: 'Comentarios',
  escribiComentario: 'Escribí un comentario…',
  comentar: 'Comentar',
  reportar: 'Reportar',
  motivo: '¿Qué pasa con este comentario?',
  enviarReporte: 'Enviar reporte',
  gracias: 'Gracias: el equipo de Tarvelan lo va a revisar.',
  quitado: 'Comentario quitado por la moderación.',
  cuentaEliminada: 'Cuenta eliminada',
  noticias: 'Noticias',
  sinComentarios: 'Todavía no hay comentarios. ¡Sé el primero!',
  confirmaEmail: 'Confirmá tu email para reaccionar y comentar.',
  suspendida: 'Tu cuenta está suspendida en la comunidad.',
  borrar: 'Borrar',
  ocultar: 'Ocultar (moderación)',
  reintentar: 'Reintentar',
  desarrollador: 'Desarrollador',
  verFicha: 'Ver ficha',
  noDisponible: 'Esta noticia ya no está disponible.',
};

const en: typeof es = {
  diario: 'The Tarvelan Chronicle',
  lema: 'Games, software and community news',
  edicion: 'Digital edition',
  portada: 'Front page',
  lanzamientos: 'Launches',
  actualizaciones: 'Updates',
  tarvelan: 'Tarvelan',
  masNoticias: 'More news',
  cargando: 'Loading…',
  seccionVacia: 'No news in this section yet.',
  nuevo: 'NEW',
  actualizacion: 'UPDATE',
  evento: 'EVENT',
  anuncio: 'ANNOUNCEMENT',
  por: 'By',
  equipoDe: 'the team at',
  leerNota: 'Read story',
  ayudaMencion: 'Type @ and a friend’s name to let them know about this news.',
  ningunAmigo: 'No friend with that name.',
  meGusta: 'Like',
  comentarios: 'Comments',
  escribiComentario: 'Write a comment…',
  comentar: 'Comment',
  reportar: 'Report',
  motivo: 'What is wrong with this comment?',
  enviarReporte: 'Send report',
  gracias: 'Thanks: the Tarvelan team will review it.',
  quitado: 'Comment removed by moderation.',
  cuentaEliminada: 'Deleted account',
  noticias: 'News',
  sinComentarios: 'No comments yet. Be the first!',
  confirmaEmail: 'Confirm your email to react and comment.',
  suspendida: 'Your account is suspended in the community.',
  borrar: 'Delete',
  ocultar: 'Hide (moderation)',
  reintentar: 'Retry',
  desarrollador: 'Developer',
  verFicha: 'View page',
  noDisponible: 'This story is no longer available.',
};

export type TextosNoticias = typeof es;
export const useTextos = crearTablaPorPantalla({ es, en });

/** The kicker's label: a release reads "new"; unknown labels read "announcement". */
export function volanta(n: { lanzamiento?: boolean; etiqueta?: string }, t: TextosNoticias): string {
  if (n.lanzamiento) return t.nuevo;
  switch (n.etiqueta) {
    case 'actualizacion':
      return t.actualizacion;
    case 'evento':
      return t.evento;
    case 'nuevo':
      return t.nuevo;
    default:
      return t.anuncio;
  }
}
