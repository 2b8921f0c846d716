// Release notes compiled into the page, newest first; one Spanish paragraph per version.
export interface NotaVersion {
  version: string;
  fecha: string;
  notas: string;
}

export const NOTAS_VERSIONES: readonly NotaVersion[] = [
  { version: '1.26.0', fecha: '2026-12-01', notas: 'Nuevo: juegos de código abierto con su desarrollador y licencia. Mejoras de estabilidad.' },
  { version: '1.25.0', fecha: '2026-11-30', notas: 'Revisión de builds para administradores: se instalan aparte y se juegan sin tocar tus partidas.' },
  { version: '1.24.0', fecha: '2026-11-29', notas: 'Compartir pantalla dentro de las llamadas, con calidad que se ajusta sola a tu conexión.' },
  { version: '1.23.0', fecha: '2026-11-27', notas: 'Llamadas de voz con amigos y en grupos, con indicador en la barra superior.' },
  { version: '1.22.0', fecha: '2026-11-26', notas: 'Game jams: seguí las fases, los juegos participantes y los resultados desde la Comunidad.' },
  { version: '1.21.0', fecha: '2026-11-26', notas: 'Noticias con formato de diario y comentarios con menciones.' },
  { version: '1.20.0', fecha: '2026-11-26', notas: 'Foros: hilos, respuestas y avisos de respuestas nuevas.' },
  { version: '1.19.1', fecha: '2026-11-25', notas: 'Arreglos en la cola de eventos sin conexión.' },
  { version: '1.19.0', fecha: '2026-11-25', notas: 'Tus horas de juego y logros sin conexión se sincronizan al volver a conectarte.' },
  { version: '1.18.0', fecha: '2026-11-18', notas: 'Instalaciones pedidas desde el celular y actualización automática de juegos.' },
  { version: '1.17.0', fecha: '2026-11-18', notas: 'Control parental con PIN para la Tienda y la Biblioteca.' },
  { version: '1.16.1', fecha: '2026-11-17', notas: 'Arreglos de avatares recortados.' },
  { version: '1.16.0', fecha: '2026-11-17', notas: 'Avatares: elegí uno de la galería o subí tu propia foto.' },
  { version: '1.15.0', fecha: '2026-11-16', notas: 'Grupos de chat con tus amigos.' },
  { version: '1.14.2', fecha: '2026-11-16', notas: 'Arreglos en adjuntos del chat.' },
  { version: '1.14.1', fecha: '2026-11-16', notas: 'El chat muestra mejor los mensajes pendientes y fallidos.' },
  { version: '1.14.0', fecha: '2026-11-16', notas: 'Adjuntos en el chat: imágenes y archivos.' },
  { version: '1.13.0', fecha: '2026-11-14', notas: 'Notificaciones con campana, avisos sobre el juego y sonidos.' },
  { version: '1.12.5', fecha: '2026-11-12', notas: 'Arreglos en la bandeja del sistema.' },
  { version: '1.12.4', fecha: '2026-11-12', notas: 'Arreglos en la verificación de archivos.' },
  { version: '1.12.3', fecha: '2026-11-12', notas: 'Descargas más estables con conexiones lentas.' },
  { version: '1.12.2', fecha: '2026-11-12', notas: 'Arreglos en el inicio minimizado.' },
  { version: '1.12.1', fecha: '2026-11-12', notas: 'Arreglos en el modo sin conexión.' },
  { version: '1.12.0', fecha: '2026-11-12', notas: 'Chat directo con amigos y perfiles de jugador.' },
  { version: '1.11.0', fecha: '2026-11-12', notas: 'Amigos: solicitudes, presencia y código de amigo.' },
  { version: '0.10.0', fecha: '2026-11-11', notas: 'Capturas de pantalla y clips desde el juego.' },
  { version: '0.9.0', fecha: '2026-11-09', notas: 'Overlay sobre el juego con amigos y chat.' },
  { version: '0.8.1', fecha: '2026-11-08', notas: 'Arreglos en la reanudación de descargas.' },
  { version: '0.8.0', fecha: '2026-11-08', notas: 'Reparar un juego vuelve a bajar solo los archivos dañados.' },
  { version: '0.7.2', fecha: '2026-11-08', notas: 'Arreglos en la desinstalación.' },
  { version: '0.7.1', fecha: '2026-11-08', notas: 'Arreglos en el límite de velocidad.' },
  { version: '0.7.0', fecha: '2026-11-08', notas: 'Límite de velocidad de descarga y carpeta de instalación a elección.' },
  { version: '0.6.0', fecha: '2026-11-08', notas: 'Logros de los juegos en la Biblioteca.' },
  { version: '0.5.0', fecha: '2026-11-07', notas: 'Modo sin conexión: jugá lo que tengas instalado.' },
  { version: '0.4.0', fecha: '2026-11-07', notas: 'La Tienda con fichas de cada juego.' },
  { version: '0.3.1', fecha: '2026-11-07', notas: 'Arreglos en el inicio de sesión.' },
  { version: '0.3.0', fecha: '2026-11-07', notas: 'Verificación en dos pasos para tu cuenta.' },
  { version: '0.2.1', fecha: '2026-11-07', notas: 'Arreglos en la instalación de juegos.' },
  { version: '0.2.0', fecha: '2026-11-07', notas: 'Primera versión: Biblioteca, descargas e inicio de juegos.' },
];

/** The notes of exactly that version, or none. */
export function notasDe(version: string): NotaVersion | undefined {
  return NOTAS_VERSIONES.find((n) => n.version === version);
}
