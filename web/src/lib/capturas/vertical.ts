// The vertical export: the shell's commands, and the trim rules and text picture of its screen.
import { invoke, listen } from '../puente';
import type { EstadoVertical, Exportado, OpcionesVertical, ProgresoVertical } from './tipos';

const nombre = (juego: string, id: string) => ({ juego, id });

export const estado = () => invoke<EstadoVertical>('vertical_estado');

/** The clip's bytes as a "video/mp4" object address; the caller releases it. */
export async function video(juego: string, id: string): Promise<string> {
  const datos = await invoke<ArrayBuffer>('captura_video', nombre(juego, id));
  return URL.createObjectURL(new Blob([datos], { type: 'video/mp4' }));
}

export const exportar = (juego: string, id: string, opciones: OpcionesVertical) =>
  invoke<Exportado>('vertical_exportar', { ...nombre(juego, id), opciones });
export const cancelar = () => invoke<null>('vertical_cancelar');
export const abrir = (juego: string, id: string, carpeta: boolean) =>
  invoke<null>('vertical_abrir', { ...nombre(juego, id), carpeta });
export const copiar = (juego: string, id: string) => invoke<null>('vertical_copiar', nombre(juego, id));
export const alProgreso = (h: (p: ProgresoVertical) => void) =>
  listen<ProgresoVertical>('vertical', ({ payload }) => h(payload));

export const MAX_S = 60;

export interface Recorte {
  inicio: number;
  fin: number;
}

export const recorteInicial = (largo: number): Recorte => ({ inicio: 0, fin: Math.min(largo, MAX_S) });

/** Moving the start: never within 1 s of the end; the preview seeks to the new start. */
export function moverInicio(r: Recorte, valor: number): { recorte: Recorte; buscar: number } {
  const inicio = Math.max(0, Math.min(valor, r.fin - 1));
  return { recorte: { ...r, inicio }, buscar: inicio };
}

/** Moving the end: at least 1 s after the start, at most 60 s after it and the clip's length. */
export function moverFin(r: Recorte, valor: number, largo: number): { recorte: Recorte; buscar: number } {
  const t = Math.max(valor, r.inicio + 1);
  const fin = Math.min(largo, t, r.inicio + MAX_S);
  return { recorte: { ...r, fin }, buscar: Math.max(r.inicio, Math.min(largo, t) - 1) };
}

export const recorteValido = (r: Recorte) => r.fin - r.inicio >= 1 && r.fin - r.inicio <= MAX_S;

/** During playback: past the end, or well before the start, goes back to the start. */
export const debeVolver = (t: number, r: Recorte) => t >= r.fin || t < r.inicio - 0.2;

/** Largest size from `desde` down in 2 px steps that fits; 20 px when nothing fits. */
export function ajustarTamano(ancho: (px: number) => number, desde: number, limite: number): number {
  for (let px = desde; px >= 20; px -= 2) if (ancho(px) <= limite) return px;
  return 20;
}

/** "Jugado en Tarvelan Games · host" / "Played on Tarvelan Games · host". */
export const pie = (en: boolean, host: string) => `${en ? 'Played on Tarvelan Games' : 'Jugado en Tarvelan Games'} · ${host}`;

/** The transparent 1080 × 1920 picture laid over the export: game name on top, footer below. */
export async function dibujarTextos(juego: string, textoPie: string): Promise<string | null> {
  try {
    await Promise.all([document.fonts.load("700 76px 'Rajdhani'"), document.fonts.load("600 38px 'Inter'")]);
  } catch {
    /* fonts are a nicety */
  }
  const lienzo = document.createElement('canvas');
  lienzo.width = 1080;
  lienzo.height = 1920;
  const g = lienzo.getContext('2d');
  if (!g) return null;
  const arriba = g.createLinearGradient(0, 0, 0, 380);
  arriba.addColorStop(0, 'rgba(0,0,0,.55)');
  arriba.addColorStop(1, 'rgba(0,0,0,0)');
  g.fillStyle = arriba;
  g.fillRect(0, 0, 1080, 380);
  const abajo = g.createLinearGradient(0, 1400, 0, 1920);
  abajo.addColorStop(0, 'rgba(0,0,0,0)');
  abajo.addColorStop(1, 'rgba(0,0,0,.6)');
  g.fillStyle = abajo;
  g.fillRect(0, 1400, 1080, 520);
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.shadowColor = 'rgba(0,0,0,.75)';
  g.shadowBlur = 14;
  const escribir = (texto: string, y: number, peso: number, familia: string, desde: number, limite: number, color: string) => {
    const px = ajustarTamano(
      (p) => {
        g.font = `${peso} ${p}px ${familia}`;
        return g.measureText(texto).width;
      },
      desde,
      limite,
    );
    g.font = `${peso} ${px}px ${familia}`;
    g.fillStyle = color;
    g.fillText(texto, 540, y);
  };
  escribir(juego, 210, 700, "'Rajdhani', 'Exo 2', sans-serif", 84, 960, '#fff');
  escribir(textoPie, 1560, 600, "'Inter', system-ui, sans-serif", 38, 980, 'rgba(255,255,255,.92)');
  return lienzo.toDataURL('image/png');
}
