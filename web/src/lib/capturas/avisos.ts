// Toasts that follow capture events: the main window shows saved screenshots and clips with a
// "Ver" action; the overlay page shows every kind, without one.
import { elegir, rellenar } from '../../i18n/idioma';
import { duracion } from './formato';
import type { EventoCaptura } from './tipos';

export interface AvisoCaptura {
  texto: string;
  tipo: 'ok' | 'alerta';
}

export function avisoDeEvento(e: EventoCaptura): AvisoCaptura | null {
  switch (e.tipo) {
    case 'captura':
      return { texto: elegir('Captura guardada', 'Screenshot saved'), tipo: 'ok' };
    case 'clip': {
      const d = duracion((e.datos as { duracionMs?: number | null } | null)?.duracionMs ?? null);
      return { texto: rellenar(elegir('Clip guardado ({d})', 'Clip saved ({d})'), { d }), tipo: 'ok' };
    }
    case 'clip-grabando':
      return { texto: elegir('Grabando clip (máx. 60 s)', 'Recording clip (max. 60 s)'), tipo: 'ok' };
    case 'error':
      return { texto: String(e.datos ?? ''), tipo: 'alerta' };
    default:
      return null;
  }
}

/** Kinds the main window shows. */
export const AVISO_EN_VENTANA = (e: EventoCaptura) => e.tipo === 'captura' || e.tipo === 'clip';

export const textoVer = () => elegir('Ver', 'View');
