// The crop dialog's numbers: a 300 px frame always covered by the picture, zoom 1 to 4.
export const MARCO = 300;
export const SALIDA = 512;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;

export interface Vista {
  zoom: number;
  x: number;
  y: number;
}

export const limitarZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Number.isFinite(z) ? z : ZOOM_MIN));

/** Shown size of a picture at a zoom: its shorter side fills the frame at zoom 1. */
export function tamanoMostrado(ancho: number, alto: number, zoom: number): { w: number; h: number } {
  const escala = (MARCO / Math.min(ancho, alto)) * limitarZoom(zoom);
  return { w: ancho * escala, h: alto * escala };
}

const entre = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** Keeps the offset where the picture still covers the frame. */
export function limitar(v: Vista, ancho: number, alto: number): Vista {
  const zoom = limitarZoom(v.zoom);
  const { w, h } = tamanoMostrado(ancho, alto, zoom);
  return { zoom, x: entre(v.x, MARCO - w, 0), y: entre(v.y, MARCO - h, 0) };
}

export function centrada(ancho: number, alto: number): Vista {
  const { w, h } = tamanoMostrado(ancho, alto, 1);
  return { zoom: 1, x: (MARCO - w) / 2, y: (MARCO - h) / 2 };
}

/** The wheel moves the zoom by −deltaY / 600 within its bounds. */
export const zoomRueda = (zoom: number, deltaY: number) => limitarZoom(zoom - deltaY / 600);

/** Where the framed part lands on the 512 × 512 output. */
export function destino(v: Vista, ancho: number, alto: number): { x: number; y: number; w: number; h: number } {
  const f = SALIDA / MARCO;
  const { w, h } = tamanoMostrado(ancho, alto, v.zoom);
  return { x: v.x * f, y: v.y * f, w: w * f, h: h * f };
}
