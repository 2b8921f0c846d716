import { idiomaActual, locale, type Idioma } from './idioma';

// Making an Intl format costs far more than using one, and a view formats a date or a price per
// entry on every draw: one per locale and options, kept.
const hechos = new Map<string, Intl.DateTimeFormat | Intl.NumberFormat>();
function hecho<T extends Intl.DateTimeFormat | Intl.NumberFormat>(clave: string, hacer: () => T): T {
  let f = hechos.get(clave) as T | undefined;
  if (!f) hechos.set(clave, (f = hacer()));
  return f;
}
export const formatoFecha = (loc: string, opciones: Intl.DateTimeFormatOptions = {}): Intl.DateTimeFormat =>
  hecho(`f|${loc}|${JSON.stringify(opciones)}`, () => new Intl.DateTimeFormat(loc, opciones));
export const formatoNumero = (loc: string, opciones: Intl.NumberFormatOptions = {}): Intl.NumberFormat =>
  hecho(`n|${loc}|${JSON.stringify(opciones)}`, () => new Intl.NumberFormat(loc, opciones));

/**
 * The time of day as each language writes it, the same on every screen: "14:05" in Spanish,
 * "2:05 PM" in English.
 */
export function opcionesHora(idioma: Idioma = idiomaActual()): Intl.DateTimeFormatOptions {
  return idioma === 'en'
    ? { hour: 'numeric', minute: '2-digit', hourCycle: 'h12' }
    : { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };
}

/** Two-digit day and month, full year, and the time of day of the language. */
export function fechaHora(fecha: Date | string | number, idioma: Idioma = idiomaActual()): string {
  const d = new Date(fecha);
  if (Number.isNaN(d.getTime())) return '—';
  return formatoFecha(idioma === 'en' ? 'en-US' : 'es-AR', {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    ...opcionesHora(idioma),
  }).format(d);
}

export function hora(fecha: Date | string | number, idioma: Idioma = idiomaActual()): string {
  return formatoFecha(idioma === 'en' ? 'en-US' : 'es-AR', opcionesHora(idioma)).format(new Date(fecha));
}

export function fechaCorta(fecha: Date | string | number): string {
  return formatoFecha(locale(), { day: 'numeric', month: 'short', year: 'numeric' }).format(new Date(fecha));
}

export function fechaLarga(fecha: Date | string | number): string {
  return formatoFecha(locale(), { day: 'numeric', month: 'long', year: 'numeric' }).format(new Date(fecha));
}

export function encabezadoDia(fecha: Date | string | number): string {
  return formatoFecha(locale(), { weekday: 'long', day: 'numeric', month: 'long' }).format(new Date(fecha));
}

/** Exactly `digitos` fraction digits with the current language's decimal mark. */
export function decimales(n: number, digitos = 1): string {
  return formatoNumero(locale(), { minimumFractionDigits: digitos, maximumFractionDigits: digitos }).format(n);
}

/** Grouped, at most one fraction digit. */
export function numero(n: number, tag: string = locale()): string {
  return formatoNumero(tag, { maximumFractionDigits: 1 }).format(n);
}

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

function enEspanol(n: number, decimales: number): string {
  return formatoNumero('es-AR', { maximumFractionDigits: decimales }).format(n);
}

/** Byte sizes read the same in both languages (Spanish number format); nothing or 0 is a dash. */
export function tamano(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes)) return '—';
  if (bytes >= GIB) return `${enEspanol(bytes / GIB, bytes >= 10 * GIB ? 1 : 2)} GB`;
  if (bytes >= MIB) return `${enEspanol(bytes / MIB, 1)} MB`;
  return `${enEspanol(bytes / 1024, 0)} KB`;
}

/** Bytes per second as MB/s, one decimal. */
export function velocidad(bytesPorSegundo: number): string {
  return `${enEspanol(bytesPorSegundo / MIB, 1)} MB/s`;
}

/** When a game was installed, "—" when unknown. */
export function fechaInstalacion(iso: string | null | undefined): string {
  return iso ? fechaHora(iso) : '—';
}

/** A country code's name in the current language, else the code itself. */
export function region(codigo: string): string {
  try {
    return new Intl.DisplayNames([locale()], { type: 'region' }).of(codigo.toUpperCase()) ?? codigo;
  } catch {
    return codigo;
  }
}
