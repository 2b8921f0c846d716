// Jam phases, the countdown and the dates in the reference zone and the user's.
import type { Idioma } from '../../i18n/idioma';
import { opcionesHora } from '../../i18n/formatos';

export const ZONA_REFERENCIA = 'America/Argentina/Buenos_Aires';

export type Fase = 'borrador' | 'proxima' | 'entregas' | 'espera' | 'votacion' | 'cerrada';
export const FASES: readonly Fase[] = ['borrador', 'proxima', 'entregas', 'espera', 'votacion', 'cerrada'];

export interface FechasJam {
  fase: string;
  inicio?: string;
  finEntregas?: string;
  inicioVotacion?: string;
  finVotacion?: string;
}

const DATOS: Record<Fase, { es: string; en: string; color: string; cuenta?: [string, string]; hacia?: keyof FechasJam }> = {
  borrador: { es: 'Borrador', en: 'Draft', color: '#6F8399' },
  proxima: { es: 'Próximamente', en: 'Coming up', color: '#F2C14E', cuenta: ['Empieza en', 'Starts in'], hacia: 'inicio' },
  entregas: {
    es: 'Entregas abiertas',
    en: 'Submissions open',
    color: '#22C55E',
    cuenta: ['Las entregas cierran en', 'Submissions close in'],
    hacia: 'finEntregas',
  },
  espera: {
    es: 'Entregas cerradas',
    en: 'Submissions closed',
    color: '#A9B9CA',
    cuenta: ['La votación empieza en', 'Voting starts in'],
    hacia: 'inicioVotacion',
  },
  votacion: {
    es: 'Votación abierta',
    en: 'Voting open',
    color: '#7FD3FF',
    cuenta: ['La votación termina en', 'Voting ends in'],
    hacia: 'finVotacion',
  },
  cerrada: { es: 'Terminada', en: 'Finished', color: '#A9B9CA' },
};

const fase = (f: string): Fase | null => ((FASES as readonly string[]).includes(f) ? (f as Fase) : null);

export function etiquetaFase(f: string, idioma: Idioma): string {
  const d = fase(f);
  return d ? DATOS[d][idioma] : f;
}

export const colorFase = (f: string): string => DATOS[fase(f) ?? 'borrador'].color;

/** The phase's countdown: its words and the time it counts down to, or null when it has none. */
export function cuentaDeFase(j: FechasJam, idioma: Idioma): { texto: string; hasta: number } | null {
  const d = fase(j.fase);
  const info = d ? DATOS[d] : null;
  if (!info?.cuenta || !info.hacia) return null;
  const hasta = Date.parse(String(j[info.hacia] ?? ''));
  if (!Number.isFinite(hasta)) return null;
  return { texto: info.cuenta[idioma === 'en' ? 1 : 0], hasta };
}

const dos = (n: number) => String(n).padStart(2, '0');

/** "1 d 01:01:01", "1:01:01"; nothing left reads 0:00:00. */
export function textoCuenta(ms: number): string {
  if (!(ms > 0)) return '0:00:00';
  const t = Math.floor(ms / 1000);
  const d = Math.floor(t / 86_400);
  const h = Math.floor((t % 86_400) / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = t % 60;
  return `${d > 0 ? `${d} d ${dos(h)}` : h}:${dos(m)}:${dos(s)}`;
}

/** The user's zone, or the reference one when it cannot be read. */
export function zonaUsuario(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || ZONA_REFERENCIA;
  } catch {
    return ZONA_REFERENCIA;
  }
}

export function fechaEnZona(iso: string, zona: string, idioma: Idioma): string {
  const f = (z: string) =>
    new Date(iso).toLocaleString(idioma === 'en' ? 'en-US' : 'es-AR', {
      weekday: 'short',
      day: 'numeric',
      month: 'short',
      year: 'numeric',
      ...opcionesHora(idioma),
      timeZone: z,
    });
  try {
    return f(zona);
  } catch {
    return f(ZONA_REFERENCIA);
  }
}

export const CAMPOS_FECHA = ['inicio', 'finEntregas', 'inicioVotacion', 'finVotacion'] as const;

export interface FilaFecha {
  campo: (typeof CAMPOS_FECHA)[number];
  referencia: string;
  usuario: string;
}

/**
 * The four dates in both zones, and whether the user's lines are shown: only when at least one
 * date reads differently there.
 */
export function fechasJam(j: FechasJam, zona: string, idioma: Idioma): { filas: FilaFecha[]; ambas: boolean } {
  const filas = CAMPOS_FECHA.filter((c) => j[c] && Number.isFinite(Date.parse(j[c]!))).map((campo) => ({
    campo,
    referencia: fechaEnZona(j[campo]!, ZONA_REFERENCIA, idioma),
    usuario: fechaEnZona(j[campo]!, zona, idioma),
  }));
  return { filas, ambas: filas.some((f) => f.referencia !== f.usuario) };
}

/** Jams still running first, then finished and draft ones, each group in the order received. */
export function ordenarJams<T extends { fase: string }>(jams: T[]): T[] {
  const quietas = (j: T) => j.fase === 'cerrada' || j.fase === 'borrador';
  return [...jams.filter((j) => !quietas(j)), ...jams.filter(quietas)];
}
