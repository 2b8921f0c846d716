import { TEXTOS } from './textos';
import { crearTablaPorPantalla, idiomaActual } from './idioma';

export type { ClaveTexto } from './textos';

/** The main table in the current language; the view re-renders on a language change. */
export const useT = crearTablaPorPantalla(TEXTOS);

/** Outside a view (toasts, messages built now). */
export function t() {
  return TEXTOS[idiomaActual()];
}
