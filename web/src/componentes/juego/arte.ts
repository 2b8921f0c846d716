// Pure pieces of the game pictures: which picture a cover shows, the generated art's numbers and
// the rating badge's colour and label. The components draw what these answer.
import type { Clasificacion, EntradaCatalogo, Tema } from '../../lib/juegos/tipos';
import { elegir } from '../../i18n/idioma';

export type Forma = 'vertical' | 'horizontal' | 'banner' | (string & {});

/** A picture to show and whether it is shown whole (over a blurred copy) or filling its box. */
export interface EleccionPortada {
  url: string;
  entera: boolean;
}

type Direcciones = Pick<EntradaCatalogo, 'coverUrl' | 'capsuleUrl' | 'bannerUrl'>;

export function elegirPortada(e: Direcciones, forma: Forma): EleccionPortada | null {
  const llena = (url?: string) => (url ? { url, entera: false } : null);
  const entera = (url?: string) => (url ? { url, entera: true } : null);
  switch (forma) {
    case 'vertical':
      return llena(e.coverUrl);
    case 'horizontal':
      return llena(e.capsuleUrl) ?? entera(e.bannerUrl) ?? entera(e.coverUrl);
    case 'banner':
      return llena(e.bannerUrl ?? e.capsuleUrl) ?? entera(e.coverUrl);
    default:
      return entera(e.bannerUrl ?? e.capsuleUrl ?? e.coverUrl);
  }
}

/** GLSL's fract: always in [0, 1), also for negative values. */
const fraccion = (x: number) => x - Math.floor(x);

export interface Estrella {
  x: number;
  y: number;
  r: number;
}

export const CANTIDAD_ESTRELLAS = 26;

export function estrellas(semilla: number): Estrella[] {
  const lista: Estrella[] = [];
  for (let n = 0; n < CANTIDAD_ESTRELLAS; n++) {
    const i = fraccion(Math.sin((n + 1) * 12.9898 + semilla * 78.233) * 43758.5453);
    const o = fraccion(Math.sin((n + 3) * 39.3468 + semilla * 11.135) * 24634.6345);
    lista.push({ x: 300 * i, y: 300 * o, r: 0.6 + ((7 * i) % 1.6) });
  }
  return lista;
}

export function colorEstrellas(tema: Tema): string {
  if (tema === 'fire' || tema === 'ember') return '#ffb347';
  if (tema === 'lantern') return '#ffd9a0';
  return '#ffffff';
}

export const opacidadEstrellas = (tema: Tema) => (tema === 'ice' ? 0.85 : 0.55);

/** Stops of the sky gradient, top to bottom. */
export const CIELOS: Record<Tema, [string, number][]> = {
  ice: [['#d9ebf4', 0], ['#8db6cf', 0.45], ['#24445a', 1]],
  fire: [['#1a0d0b', 0], ['#6b2210', 0.55], ['#f07a22', 1]],
  scifi: [['#081a2b', 0], ['#0f3b55', 0.6], ['#0a1622', 1]],
  lantern: [['#0c1030', 0], ['#2b2350', 0.6], ['#7a3b2c', 1]],
  storm: [['#0b2a36', 0], ['#14697a', 0.5], ['#0a1a24', 1]],
  ember: [['#2a0f08', 0], ['#8a3410', 0.5], ['#1a0a06', 1]],
};

export function colorBrillo(tema: Tema): string {
  if (tema === 'scifi' || tema === 'storm') return '#5ad6ff';
  if (tema === 'ice') return '#ffffff';
  return '#ffb347';
}

const COLORES_EDAD: Record<number, string> = {
  3: '#3fb950',
  7: '#8bd450',
  12: '#f2c14e',
  16: '#f08a3c',
  18: '#e5484d',
};
export const COLOR_SIN_CLASIFICAR = '#5b6b78';

export function colorInsignia(r: Clasificacion | null | undefined): string {
  return (r?.edad != null && COLORES_EDAD[r.edad]) || COLOR_SIN_CLASIFICAR;
}

export function etiquetaInsignia(r: Clasificacion | null | undefined): string {
  if (r?.etiqueta) {
    return elegir('Clasificación Tarvelan: apto para todo público', 'Tarvelan Rating: suitable for all ages');
  }
  if (r?.edad != null) {
    return elegir(`Clasificación Tarvelan: ${r.edad} años o más`, `Tarvelan Rating: ages ${r.edad} and up`);
  }
  return elegir('Sin clasificar', 'Not rated');
}

export const NOMBRES_PLATAFORMA: Record<string, string> = {
  windows: 'Windows',
  'macos-arm64': 'macOS (Apple Silicon)',
  'macos-x64': 'macOS (Intel)',
  'linux-x64': 'Linux',
  android: 'Android',
  web: 'Web (HTML)',
};

export const nombrePlataforma = (clave: string) => NOMBRES_PLATAFORMA[clave] ?? clave;
