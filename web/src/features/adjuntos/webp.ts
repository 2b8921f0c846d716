// WebP where the web view's canvas cannot make it: the system web view answers
// `toBlob('image/webp')` with PNG bytes. libwebp compiled to WebAssembly is loaded only then.

/** Whether the bytes are a WebP file (a RIFF container of type "WEBP"). */
export function esWebp(cabecera: Uint8Array): boolean {
  const t = (a: number, b: number) => String.fromCharCode(...cabecera.subarray(a, b));
  return cabecera.length >= 12 && t(0, 4) === 'RIFF' && t(8, 12) === 'WEBP';
}

function lienzoABlob(lienzo: HTMLCanvasElement, tipo: string, calidad?: number): Promise<Blob | null> {
  return new Promise((r) => lienzo.toBlob((b) => r(b), tipo, calidad));
}

async function cabeceraDe(b: Blob): Promise<Uint8Array> {
  return new Uint8Array(await b.slice(0, 12).arrayBuffer());
}

let codificador: Promise<typeof import('@jsquash/webp/encode').default> | null = null;
// Once the canvas answered with another type it is not asked again.
let lienzoSinWebp = false;

/** The canvas as WebP at a quality from 0 to 1; null when neither the canvas nor libwebp can. */
export async function lienzoAWebp(lienzo: HTMLCanvasElement, calidad: number): Promise<Blob | null> {
  if (!lienzoSinWebp) {
    const propio = await lienzoABlob(lienzo, 'image/webp', calidad);
    if (propio && propio.type === 'image/webp' && esWebp(await cabeceraDe(propio))) return propio;
    lienzoSinWebp = true;
  }
  const ctx = lienzo.getContext('2d');
  if (!ctx) return null;
  try {
    codificador ??= import('@jsquash/webp/encode').then((m) => m.default);
    const codificar = await codificador;
    const bytes = await codificar(ctx.getImageData(0, 0, lienzo.width, lienzo.height), { quality: Math.round(calidad * 100) });
    return esWebp(new Uint8Array(bytes, 0, Math.min(12, bytes.byteLength))) ? new Blob([bytes], { type: 'image/webp' }) : null;
  } catch (e) {
    codificador = null;
    console.warn('[Tarvelan] no se pudo codificar WebP', e);
    return null;
  }
}

/** The canvas in the given picture type; null when what comes out is not of that type. */
export async function lienzoEnTipo(lienzo: HTMLCanvasElement, tipo: string, calidad?: number): Promise<Blob | null> {
  if (tipo === 'image/webp') return lienzoAWebp(lienzo, calidad ?? 0.92);
  const b = await lienzoABlob(lienzo, tipo, calidad);
  return b && b.size > 0 && b.type === tipo ? b : null;
}
