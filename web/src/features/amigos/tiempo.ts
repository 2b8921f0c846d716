// Relative times of the chat header and the profile.
import { elegir, locale } from '../../i18n/idioma';

const MIN = 60_000;
const HORA = 60 * MIN;
const DIA = 24 * HORA;

/** "hace 5 min" style, whole units rounded down; the future counts as now. */
export function hace(iso: string, ahora = Date.now()): string {
  const d = Math.max(0, ahora - new Date(iso).getTime());
  if (d < MIN) return elegir('hace un momento', 'just now');
  if (d < HORA) {
    const m = Math.floor(d / MIN);
    return elegir(`hace ${m} min`, `${m} min ago`);
  }
  if (d < DIA) {
    const h = Math.floor(d / HORA);
    return elegir(`hace ${h} h`, `${h} h ago`);
  }
  const dias = Math.floor(d / DIA);
  if (dias < 30) return dias === 1 ? elegir('hace 1 día', '1 day ago') : elegir(`hace ${dias} días`, `${dias} days ago`);
  if (dias < 365) {
    const n = Math.floor(dias / 30);
    return n === 1 ? elegir('hace 1 mes', '1 month ago') : elegir(`hace ${n} meses`, `${n} months ago`);
  }
  const n = Math.floor(dias / 365);
  return n === 1 ? elegir('hace 1 año', '1 year ago') : elegir(`hace ${n} años`, `${n} years ago`);
}

/** The locale's own relative wording, rounded to the nearest unit. */
export function relativo(iso: string, ahora = Date.now()): string {
  const s = (new Date(iso).getTime() - ahora) / 1000;
  const a = Math.abs(s);
  const f = new Intl.RelativeTimeFormat(locale().slice(0, 2), { numeric: 'auto' });
  if (a < 60) return f.format(Math.round(s), 'second');
  if (a < 3600) return f.format(Math.round(s / 60), 'minute');
  if (a < 86_400) return f.format(Math.round(s / 3600), 'hour');
  if (a < 2_592_000) return f.format(Math.round(s / 86_400), 'day');
  if (a < 31_536_000) return f.format(Math.round(s / 2_592_000), 'month');
  return f.format(Math.round(s / 31_536_000), 'year');
}

/** English place suffix: 1st, 2nd, 3rd, 4th… */
export function puestoEn(n: number): string {
  const sufijo = n === 1 ? 'st' : n === 2 ? 'nd' : n === 3 ? 'rd' : 'th';
  return `${n}${sufijo}`;
}
