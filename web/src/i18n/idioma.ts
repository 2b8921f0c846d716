import { useSyncExternalStore } from 'react';
import * as ajustes from '../lib/ajustes';

export type Idioma = 'es' | 'en';

/** "en" selects English; any other stored value selects Spanish. */
export function idiomaActual(): Idioma {
  return ajustes.get().language === 'en' ? 'en' : 'es';
}

/** Read at call time: a text built now stays in the language current now. */
export function elegir(es: string, en: string): string {
  return idiomaActual() === 'en' ? en : es;
}

export function locale(): 'en-US' | 'es-AR' {
  return idiomaActual() === 'en' ? 'en-US' : 'es-AR';
}

/** Re-renders the calling view when the language changes. */
export function useIdioma(): Idioma {
  return useSyncExternalStore(ajustes.subscribe, idiomaActual, idiomaActual);
}

const tablas: { es: unknown; en: unknown }[] = [];

/** Every table made below: the same-keys test walks them all. */
export const tablasDeTextos = (): readonly { es: unknown; en: unknown }[] => tablas;

/** One value per language, chosen for the view and kept in step with the setting. */
export function crearTablaPorPantalla<T>(tabla: { es: T; en: T }): () => T {
  tablas.push(tabla);
  return function useTabla() {
    return tabla[useIdioma()];
  };
}

/** Replaces the first occurrence of each token, once. */
export function rellenar(texto: string, valores: Record<string, string | number>): string {
  let r = texto;
  for (const [nombre, valor] of Object.entries(valores)) r = r.replace(`{${nombre}}`, () => String(valor));
  return r;
}
