// What a chat attachment may be: kind by type, blocked program extensions, size limits (the
// server's `maxMB`, and inside the desktop app the shell's own upload cap), names of pasted files.
import { elegir, rellenar } from '../../i18n/idioma';
import { decimales } from '../../i18n/formatos';

export type TipoAdjunto = 'imagen' | 'video' | 'archivo';

const IMAGENES = ['image/jpeg', 'image/png', 'image/webp', 'image/gif'];
const VIDEOS = ['video/mp4', 'video/webm', 'video/quicktime'];

export const ACEPTA_IMAGEN = 'image/png,image/jpeg,image/webp,image/gif';
export const ACEPTA_VIDEO = 'video/mp4,video/webm,video/quicktime';

export function tipoDe(mime: string): TipoAdjunto {
  if (IMAGENES.includes(mime)) return 'imagen';
  if (VIDEOS.includes(mime)) return 'video';
  return 'archivo';
}

export const BLOQUEADAS: readonly string[] = [
  'exe', 'msi', 'msix', 'appx', 'bat', 'cmd', 'com', 'scr', 'pif', 'cpl', 'ps1', 'psm1', 'vbs', 'vbe',
  'js', 'jse', 'wsf', 'wsh', 'hta', 'jar', 'lnk', 'dll', 'sys', 'reg', 'inf', 'apk', 'dmg', 'pkg', 'app',
  'deb', 'rpm', 'sh', 'run', 'msp', 'gadget', 'application', 'iso', 'img', 'vhd', 'vhdx',
];

/** The text after the last dot, lower-cased; none without a dot. */
export function extension(nombre: string): string {
  const i = nombre.lastIndexOf('.');
  return i < 0 ? '' : nombre.slice(i + 1).toLowerCase();
}

export const MIB = 1_048_576;
/** The largest body the shell's `subir_adjunto` sends. */
export const TOPE_SHELL_MB = 60;

/** The limit in MiB that applies: the server's, and inside the shell never above the shell's cap. */
export const limiteEfectivo = (maxMB: number, enShell: boolean) => (enShell ? Math.min(maxMB, TOPE_SHELL_MB) : maxMB);

/** Null when the file may be sent, else the refusal shown under the input. */
export function comprobar(archivo: { name: string; size: number; type: string }, maxMB: number): string | null {
  if (tipoDe(archivo.type) === 'archivo' && BLOQUEADAS.includes(extension(archivo.name))) {
    return elegir('Por seguridad no se pueden mandar programas ni scripts.', 'For safety, programs and scripts cannot be sent.');
  }
  if (archivo.size > maxMB * MIB) {
    return rellenar(elegir('Un archivo puede pesar hasta {maxMB} MB.', 'A file can be up to {maxMB} MB.'), { maxMB });
  }
  if (archivo.size === 0) return elegir('El archivo está vacío.', 'The file is empty.');
  return null;
}

/** Size text of attachments: B, KB without decimals, MB with one. */
export function tamanoAdjunto(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < MIB) return `${Math.round(bytes / 1024)} KB`;
  return `${decimales(bytes / MIB)} MB`;
}

const dos = (n: number) => String(n).padStart(2, '0');

/** A pasted file without a name, or the browser's "image.png", gets a dated capture name. */
export function nombrePegado(nombre: string, mime: string, ahora: Date): string {
  if (nombre && nombre !== 'image.png') return nombre;
  const sub = mime.split('/')[1] ?? '';
  const ext = sub ? (sub === 'jpeg' ? 'jpg' : sub) : 'png';
  const f = `${ahora.getFullYear()}${dos(ahora.getMonth() + 1)}${dos(ahora.getDate())}`;
  const h = `${dos(ahora.getHours())}${dos(ahora.getMinutes())}${dos(ahora.getSeconds())}`;
  return `captura-${f}-${h}.${ext}`;
}

/** Thumbnail box: the longer side at most 480 px, each side rounded and at least 1. */
export function medidaMiniatura(ancho: number, alto: number): { ancho: number; alto: number } {
  const f = Math.min(1, 480 / Math.max(ancho, alto));
  return { ancho: Math.max(1, Math.round(ancho * f)), alto: Math.max(1, Math.round(alto * f)) };
}

export const MAX_MINIATURA = 389_120;
export const CALIDADES_MINIATURA = [0.8, 0.6, 0.4];
