// How the review screen labels scan states and resolved submissions (texts of the main table).
import type { TEXTOS } from '../../i18n/textos';

export const COLORES_ESCANEO: Record<string, string> = {
  limpio: '#22C55E',
  pendiente: '#7FD3FF',
  infectado: '#ff6b6b',
  sin_escanear: '#F2C14E',
  deshabilitado: '#A9B9CA',
};

const CLAVES_ESCANEO = {
  limpio: 'scanLimpio',
  pendiente: 'scanPendiente',
  infectado: 'scanInfectado',
  sin_escanear: 'scanSinEscanear',
  deshabilitado: 'scanDeshabilitado',
} as const;

type Tabla = (typeof TEXTOS)['es'];

/** Label of a scan state; one outside the five shows as it came, in the neutral colour. */
export function etiquetaEscaneo(escaneo: string, t: Tabla): { texto: string; color: string } {
  const clave = Object.hasOwn(CLAVES_ESCANEO, escaneo) ? CLAVES_ESCANEO[escaneo as keyof typeof CLAVES_ESCANEO] : null;
  return clave ? { texto: t[clave], color: COLORES_ESCANEO[escaneo] } : { texto: escaneo || '—', color: '#A9B9CA' };
}

/** Seal of a resolved submission, upper-cased. */
export function selloResuelto(estado: string, t: Tabla): string {
  const texto =
    estado === 'aprobado' ? t.stAprobado : estado === 'publicado' ? t.stPublicado : estado === 'rechazado' ? t.stRechazado : t.stOtro;
  return texto.toUpperCase();
}
