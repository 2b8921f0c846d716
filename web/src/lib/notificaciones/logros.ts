import { elegir } from '../../i18n/idioma';
import { aislar } from '../bidi';
import { crearListaConPlazos } from './plazos';
import { esPaginaOverlay, notifEscritorio } from './compuertas';
import { sonarLogro } from './sonidos';

export interface ToastLogro {
  id: number;
  nombre: string;
  descripcion: string;
  juego: string;
  icono: string | null;
  rareza: string;
}

export interface DatosLogro {
  nombre?: unknown;
  descripcion?: unknown;
  juego?: unknown;
  icono?: unknown;
  rareza?: unknown;
}

export const MAX_TOASTS_LOGRO = 3;
export const VIDA_TOAST_LOGRO_MS = 7_000;

const RAREZAS: Record<string, { es: string; en: string; color: string }> = {
  comun: { es: 'Común', en: 'Common', color: '#A9B9CA' },
  poco_comun: { es: 'Poco común', en: 'Uncommon', color: '#3fb950' },
  rara: { es: 'Rara', en: 'Rare', color: '#4aa8ff' },
  epica: { es: 'Épica', en: 'Epic', color: '#b57bff' },
  legendaria: { es: 'Legendaria', en: 'Legendary', color: '#f2c14e' },
};

/** Label and colour of a rarity; an unknown key shows itself in the common colour. */
export function rareza(clave: string): { texto: string; color: string } {
  const r = Object.hasOwn(RAREZAS, clave) ? RAREZAS[clave] : null;
  return r ? { texto: elegir(r.es, r.en), color: r.color } : { texto: clave, color: '#A9B9CA' };
}

const texto = (v: unknown) => (v == null ? '' : String(v));

const toasts = crearListaConPlazos<ToastLogro>(MAX_TOASTS_LOGRO, VIDA_TOAST_LOGRO_MS);
const oyentes = new Set<() => void>();

export const toastsLogro = {
  subscribe: toasts.subscribe,
  toasts: toasts.lista,
  cerrar: toasts.cerrar,

  /** Called on every achievement received (the library refreshes its list). */
  alCambiar(oyente: () => void): () => void {
    oyentes.add(oyente);
    return () => void oyentes.delete(oyente);
  },

  /** Achievements were added to the account without a notice (an offline queue that synced). */
  cambiaron(): void {
    for (const o of [...oyentes]) {
      try {
        o();
      } catch (e) {
        console.warn('[Tarvelan] logro:', e);
      }
    }
  },

  recibido(datos: DatosLogro): void {
    toastsLogro.cambiaron();
    if (!esPaginaOverlay() && notifEscritorio.juegoConOverlay()) return;
    const nombre = texto(datos.nombre);
    const juego = texto(datos.juego);
    if (notifEscritorio.nativa(elegir('¡Logro desbloqueado!', 'Achievement unlocked!'), `${aislar(nombre)} — ${aislar(juego)}`, 'biblioteca')) return;
    toasts.agregar({
      id: toasts.nuevoId(),
      nombre,
      descripcion: texto(datos.descripcion),
      juego,
      icono: typeof datos.icono === 'string' && datos.icono ? datos.icono : null,
      rareza: typeof datos.rareza === 'string' && datos.rareza ? datos.rareza : 'comun',
    });
    sonarLogro();
  },
};
