import { locale } from './idioma';

/** Day, month, full year, hour and minute; 24-hour unless the screen keeps the locale's own clock. */
export function fechaHora(fecha: Date | string | number, relojPropio = false): string {
  const d = new Date(fecha);
  if (Number.isNaN(d.getTime())) return '—';
  return new Intl.DateTimeFormat(locale(), {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    ...(relojPropio ? {} : { hourCycle: 'h23' as const }),
  }).format(d);
}

export function hora(fecha: Date | string | number, relojPropio = false): string {
  return new Intl.DateTimeFormat(locale(), {
    hour: '2-digit',
    minute: '2-digit',
    ...(relojPropio ? {} : { hourCycle: 'h23' as const }),
  }).format(new Date(fecha));
}

export function fechaCorta(fecha: Date | string | number): string {
  return new Intl.DateTimeFormat(locale(), { day: 'numeric', month: 'short', year: 'numeric' }).format(new Date(fecha));
}

export function fechaLarga(fecha: Date | string | number): string {
  return new Intl.DateTimeFormat(locale(), { day: 'numeric', month: 'long', year: 'numeric' }).format(new Date(fecha));
}

export function encabezadoDia(fecha: Date | string | number): string {
  return new Intl.DateTimeFormat(locale(), { weekday: 'long', day: 'numeric', month: 'long' }).format(new Date(fecha));
}

/** Grouped, at most one fraction digit. */
export function numero(n: number, tag: string = locale()): string {
  return new Intl.NumberFormat(tag, { maximumFractionDigits: 1 }).format(n);
}

/** Byte sizes use the Spanish number format in both languages; under 10 keeps one digit. */
export function tamano(bytes: number): string {
  const unidades = ['B', 'KB', 'MB', 'GB', 'TB'];
  let v = bytes;
  let i = 0;
  while (v >= 1024 && i < unidades.length - 1) {
    v /= 1024;
    i++;
  }
  const f = new Intl.NumberFormat('es-AR', { maximumFractionDigits: v < 10 && i > 0 ? 1 : 0 });
  return `${f.format(v)} ${unidades[i]}`;
}

/** A country code's name in the current language, else the code itself. */
export function region(codigo: string): string {
  try {
    return new Intl.DisplayNames([locale()], { type: 'region' }).of(codigo.toUpperCase()) ?? codigo;
  } catch {
    return codigo;
  }
}
