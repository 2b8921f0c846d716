// Relative times of the community screens.
import type { Idioma } from '../../i18n/idioma';
import { formatoFecha } from '../../i18n/formatos';

const loc = (idioma: Idioma) => (idioma === 'en' ? 'en-US' : 'es-AR');

/** Numeric day, short month, numeric year. */
export function fechaCorta(fecha: string | number | Date, idioma: Idioma): string {
  return formatoFecha(loc(idioma), { day: 'numeric', month: 'short', year: 'numeric' }).format(new Date(fecha));
}

/** Weekday, day, long month, year. */
export function fechaLarga(fecha: string | number | Date, idioma: Idioma): string {
  return formatoFecha(loc(idioma), { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }).format(new Date(fecha));
}

/** Forum times: whole units, "yesterday" up to two days, then the date. */
export function haceForo(fecha: string, idioma: Idioma, ahora = Date.now()): string {
  const s = Math.max(0, (ahora - Date.parse(fecha)) / 1000);
  const en = idioma === 'en';
  if (s < 60) return en ? 'just now' : 'recién';
  if (s < 3600) return en ? `${Math.floor(s / 60)} min ago` : `hace ${Math.floor(s / 60)} min`;
  if (s < 86_400) return en ? `${Math.floor(s / 3600)} h ago` : `hace ${Math.floor(s / 3600)} h`;
  if (s < 172_800) return en ? 'yesterday' : 'ayer';
  return fechaCorta(fecha, idioma);
}

/** News comment times: rounded minutes, then rounded hours, then the date. */
export function haceComentario(fecha: string, idioma: Idioma, ahora = Date.now()): string {
  const n = Math.max(0, Math.round((ahora - Date.parse(fecha)) / 60_000));
  const en = idioma === 'en';
  if (n < 1) return en ? 'now' : 'recién';
  if (n < 60) return en ? `${n} min ago` : `hace ${n} min`;
  const h = Math.round(n / 60);
  if (h < 24) return en ? `${h} h ago` : `hace ${h} h`;
  return fechaCorta(fecha, idioma);
}
