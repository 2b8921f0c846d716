// The attachments' own texts.
import { crearTablaPorPantalla } from '../../i18n/idioma';

export const useTextosAdjuntos = crearTablaPorPantalla({
  es: {
    adjuntar: 'Adjuntar imagen, video o archivo',
    imagen: 'Imagen',
    video: 'Video',
    archivo: 'Archivo',
    quitar: 'Quitar',
    descargar: 'Descargar',
    cerrar: 'Cerrar',
    noDisponible: 'Ya no está disponible',
    soltar: 'Soltá el archivo para adjuntarlo',
  },
  en: {
    adjuntar: 'Attach image, video or file',
    imagen: 'Image',
    video: 'Video',
    archivo: 'File',
    quitar: 'Remove',
    descargar: 'Download',
    cerrar: 'Close',
    noDisponible: 'No longer available',
    soltar: 'Drop the file to attach it',
  },
});
