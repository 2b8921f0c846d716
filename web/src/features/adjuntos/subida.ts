// Sending and fetching attachments: pictures are prepared (re-encoded, plus a small WebP
// thumbnail), announced to the server, then PUT to the storage addresses it hands out: by the
// shell's `subir_adjunto` inside the desktop app, by the page itself outside it.
import { elegir, rellenar } from '../../i18n/idioma';
import { abrirExterno } from '../../lib/enlaces';
import { enShell, invoke } from '../../lib/puente';
import { json, pedir } from '../../lib/rest';
import { CALIDADES_MINIATURA, MAX_MINIATURA, medidaMiniatura, tipoDe } from './reglas';
import { lienzoAWebp, lienzoEnTipo } from './webp';

export type Destino = { para: string } | { grupo: string };

export interface Preparado {
  datos: Blob;
  mime: string;
  ancho: number | null;
  alto: number | null;
  miniatura: Blob | null;
}

interface Direccion {
  url: string;
  contentType: string;
}

interface RespuestaAdjunto {
  id: string;
  subida: Direccion;
  miniatura: Direccion | null;
}

/** Pictures: full-size bytes in their own type (GIF untouched) and a WebP thumbnail that fits. */
export async function preparar(archivo: File): Promise<Preparado> {
  const mime = archivo.type || 'application/octet-stream';
  if (tipoDe(mime) !== 'imagen') return { datos: archivo, mime, ancho: null, alto: null, miniatura: null };
  const imagen = await createImageBitmap(archivo);
  try {
    const { width, height } = imagen;
    const m = medidaMiniatura(width, height);
    let miniatura: Blob | null = null;
    const chico = document.createElement('canvas');
    chico.width = m.ancho;
    chico.height = m.alto;
    chico.getContext('2d')?.drawImage(imagen, 0, 0, m.ancho, m.alto);
    for (const q of CALIDADES_MINIATURA) {
      const b = await lienzoAWebp(chico, q);
      if (b && b.size <= MAX_MINIATURA) {
        miniatura = b;
        break;
      }
    }
    let datos: Blob = archivo;
    if (mime !== 'image/gif') {
      const grande = document.createElement('canvas');
      grande.width = width;
      grande.height = height;
      grande.getContext('2d')?.drawImage(imagen, 0, 0);
      // Bytes of another type than the picture's own are never sent under its type.
      const b = await lienzoEnTipo(grande, mime, mime === 'image/png' ? undefined : 0.92);
      if (b) datos = b;
    }
    return { datos, mime, ancho: width, alto: height, miniatura };
  } finally {
    imagen.close();
  }
}

/** One PUT of raw bytes to a storage address. */
export async function poner(d: Direccion, cuerpo: Blob): Promise<void> {
  if (enShell()) {
    const bytes = new Uint8Array(await cuerpo.arrayBuffer());
    await invoke<null>('subir_adjunto', bytes, { headers: { 'x-url': d.url, 'x-tipo': d.contentType } });
    return;
  }
  const bytes = new Uint8Array(await cuerpo.arrayBuffer());
  const r = await fetch(d.url, { method: 'PUT', body: bytes, headers: { 'Content-Type': d.contentType } });
  if (!r.ok) {
    throw new Error(
      rellenar(elegir('El almacenamiento rechazó la subida ({status}).', 'Storage rejected the upload ({status}).'), {
        status: r.status,
      }),
    );
  }
}

/** Uploads the file for a chat and answers the attachment's id. */
export async function subirAdjunto(destino: Destino, archivo: File): Promise<string> {
  const p = await preparar(archivo);
  const tipo = tipoDe(p.mime);
  const cuerpo: Record<string, unknown> = {
    destino,
    tipo,
    nombre: archivo.name || 'archivo',
    mime: p.mime,
    bytes: p.datos.size,
  };
  if (tipo === 'imagen') {
    cuerpo.ancho = p.ancho;
    cuerpo.alto = p.alto;
    if (p.miniatura) cuerpo.miniaturaBytes = p.miniatura.size;
  }
  const r = await pedir<RespuestaAdjunto>('/comunidad/adjuntos', { method: 'POST', body: json(cuerpo) });
  await poner(r.subida, p.datos);
  if (p.miniatura && r.miniatura) await poner(r.miniatura, p.miniatura);
  return r.id;
}

const VIDA_MS = 600_000;
const direcciones = new Map<string, { url: string; vence: number }>();

/** A short-lived download address, kept for ten minutes. */
export async function direccionDescarga(id: string, miniatura: boolean, ahora = Date.now()): Promise<string> {
  const clave = `${id}|${miniatura ? 1 : 0}`;
  const c = direcciones.get(clave);
  if (c && c.vence > ahora) return c.url;
  const r = await pedir<{ url: string }>(`/comunidad/adjuntos/${encodeURIComponent(id)}${miniatura ? '?miniatura=1' : ''}`);
  direcciones.set(clave, { url: r.url, vence: ahora + VIDA_MS });
  return r.url;
}

export async function descargar(id: string): Promise<void> {
  abrirExterno(await direccionDescarga(id, false));
}

export function olvidarDirecciones(): void {
  direcciones.clear();
}
