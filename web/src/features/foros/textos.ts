// The forum screens' texts.
import { crearTablaPorPantalla, type Idioma } from '../../i18n/idioma';

const es = {
  foros: 'Foros',
  foroTarvelan: 'Foro de Tarvelan',
  forosJuegos: 'Foros de los juegos',
  hilos: 'hilos',
  hilo: 'hilo',
  volver: 'Volver',
  todas: 'Todas',
  recientes: 'Recientes',
  populares: 'Populares',
  sinRespuesta: 'Sin respuesta',
  buscar: 'Buscar',
  buscarEnForo: 'Buscar en este foro…',
  quitarBusqueda: 'Quitar búsqueda',
  nuevoHilo: 'Nuevo hilo',
  seccion: 'Sección',
  titulo: 'Título',
  publicar: 'Publicar',
  publicando: 'Publicando…',
  cancelar: 'Cancelar',
  escribir: 'Escribir',
  vistaPrevia: 'Vista previa',
  ayudaMarkdown: 'Markdown: **negrita**, listas, > citas, links https. El HTML no se permite.',
  sinTexto: 'Sin texto todavía.',
  sinHilos: 'Todavía no hay hilos acá. ¡Abrí el primero!',
  sinResultados: 'No encontramos hilos con esa búsqueda.',
  cargando: 'Cargando…',
  fijado: 'Fijado',
  cerrado: 'Cerrado',
  respuestas: 'respuestas',
  respuesta: 'respuesta',
  meSirve: 'Me sirve',
  citar: 'Citar',
  editar: 'Editar',
  guardar: 'Guardar',
  reportar: 'Reportar',
  motivoReporte: '¿Qué pasa con esta publicación?',
  enviarReporte: 'Enviar reporte',
  editado: 'editado',
  oculta: 'Esta publicación fue ocultada por la moderación.',
  cuentaEliminada: 'Cuenta eliminada',
  escribio: 'escribió:',
  citaOculta: '(publicación ocultada)',
  citandoA: 'Citando a',
  quitar: 'Quitar',
  responder: 'Responder',
  publicarRespuesta: 'Publicar respuesta',
  hiloCerrado: 'Este hilo está cerrado: ya no se puede responder.',
  fijar: 'Fijar',
  desfijar: 'Desfijar',
  cerrarHilo: 'Cerrar hilo',
  reabrir: 'Reabrir',
  desarrollador: 'Desarrollador',
  anterior: 'Anterior',
  siguiente: 'Siguiente',
  hiloNoExiste: 'Ese hilo ya no existe.',
  confirmaEmail: 'Para publicar, confirmá tu email (Ajustes → Cuenta).',
  suspendida: 'Tu cuenta está suspendida en la comunidad: podés leer, pero no publicar.',
  editableHasta: 'Se puede editar hasta 30 minutos después de publicar',
  foro: 'Foro',
  capturas: 'Capturas',
  clips: 'Clips',
  // Spanish shows the server's answer; this only when the answer has none.
  reporteEnviado: 'Gracias: el equipo de Tarvelan va a revisar la publicación.',
  salirTitulo: 'Vas a salir de Tarvelan',
  salirTexto: 'Este link abre una página fuera de Tarvelan en tu navegador. Abrilo solo si confiás en quien te lo mandó.',
  abrirHost: 'Abrir {host}',
  sinSecciones: 'No hay secciones donde puedas abrir un hilo.',
};

const en: typeof es = {
  foros: 'Forums',
  foroTarvelan: 'Tarvelan forum',
  forosJuegos: 'Game forums',
  hilos: 'threads',
  hilo: 'thread',
  volver: 'Back',
  todas: 'All',
  recientes: 'Recent',
  populares: 'Popular',
  sinRespuesta: 'Unanswered',
  buscar: 'Search',
  buscarEnForo: 'Search this forum…',
  quitarBusqueda: 'Clear search',
  nuevoHilo: 'New thread',
  seccion: 'Section',
  titulo: 'Title',
  publicar: 'Post',
  publicando: 'Posting…',
  cancelar: 'Cancel',
  escribir: 'Write',
  vistaPrevia: 'Preview',
  ayudaMarkdown: 'Markdown: **bold**, lists, > quotes, https links. HTML is not allowed.',
  sinTexto: 'No text yet.',
  sinHilos: 'No threads here yet. Start the first one!',
  sinResultados: 'No threads match that search.',
  cargando: 'Loading…',
  fijado: 'Pinned',
  cerrado: 'Closed',
  respuestas: 'replies',
  respuesta: 'reply',
  meSirve: 'Helpful',
  citar: 'Quote',
  editar: 'Edit',
  guardar: 'Save',
  reportar: 'Report',
  motivoReporte: 'What is wrong with this post?',
  enviarReporte: 'Send report',
  editado: 'edited',
  oculta: 'This post was hidden by moderation.',
  cuentaEliminada: 'Deleted account',
  escribio: 'wrote:',
  citaOculta: '(hidden post)',
  citandoA: 'Quoting',
  quitar: 'Remove',
  responder: 'Reply',
  publicarRespuesta: 'Post reply',
  hiloCerrado: 'This thread is closed: replies are no longer allowed.',
  fijar: 'Pin',
  desfijar: 'Unpin',
  cerrarHilo: 'Close thread',
  reabrir: 'Reopen',
  desarrollador: 'Developer',
  anterior: 'Previous',
  siguiente: 'Next',
  hiloNoExiste: 'That thread no longer exists.',
  confirmaEmail: 'To post, confirm your email (Settings → Account).',
  suspendida: 'Your account is suspended from the community: you can read, but not post.',
  editableHasta: 'Can be edited up to 30 minutes after posting',
  foro: 'Forum',
  capturas: 'Screenshots',
  clips: 'Clips',
  reporteEnviado: 'Thanks: the Tarvelan team will review the post.',
  salirTitulo: 'You are leaving Tarvelan',
  salirTexto: 'This link opens a page outside Tarvelan in your browser. Only open it if you trust who sent it.',
  abrirHost: 'Open {host}',
  sinSecciones: 'There is no section where you can start a thread.',
};

export type TextosForo = typeof es;
export const useTextos = crearTablaPorPantalla({ es, en });

const localizado = (x: { nombre: string; nombreEn?: string }, idioma: Idioma) =>
  idioma === 'en' && x.nombreEn ? x.nombreEn : x.nombre;

/** A forum's shown name; the maker's forum keeps its own. */
export function nombreForo(f: { id: string; nombre: string; nombreEn?: string }, idioma: Idioma, t: TextosForo): string {
  return f.id === 'tarvelan' ? t.foroTarvelan : localizado(f, idioma);
}

/** A section's shown name; an unknown section id is shown as it is. */
export function nombreSeccion(secciones: { id: string; nombre: string; nombreEn?: string }[], id: string, idioma: Idioma): string {
  const s = secciones.find((x) => x.id === id);
  return s ? localizado(s, idioma) : id;
}

export const plural = (n: number, uno: string, varios: string) => (n === 1 ? uno : varios);

/** The pager's state: hidden at one page, each button enabled only where it leads somewhere. */
export function paginador(pagina: number, paginas: number) {
  if (!(paginas > 1)) return null;
  return { anterior: pagina > 1, siguiente: pagina < paginas, texto: `${pagina} / ${paginas}` };
}
