// Small view-side helpers of the library: stored options and favourites, and re-rendering on
// stores that have no snapshot of their own.
import { useCallback, useEffect, useReducer, useState } from 'react';
import * as almacen from '../../lib/almacen';
import { leerOpciones, type OpcionesBiblioteca } from './reglas';

export const CLAVE_OPCIONES = 'tarvelan.biblioteca.opciones';
export const CLAVE_FAVORITOS = 'tarvelan.favorites';
export const CLAVE_ULTIMO_USO = 'tarvelan.ultimoUso';

/** Re-renders the caller on every change of a store. */
export function useCambios(subscribe: (oyente: () => void) => () => void): void {
  const [, forzar] = useReducer((n: number) => n + 1, 0);
  useEffect(() => subscribe(forzar), [subscribe]);
}

export function useOpciones(): [OpcionesBiblioteca, (cambio: Partial<OpcionesBiblioteca>) => void] {
  const [opciones, setOpciones] = useState(() => leerOpciones(almacen.get(CLAVE_OPCIONES, {})));
  const cambiar = useCallback((cambio: Partial<OpcionesBiblioteca>) => {
    // Merged into what is stored, so keys this build does not know survive.
    const guardado = almacen.get<unknown>(CLAVE_OPCIONES, {});
    const nuevo = { ...(guardado && typeof guardado === 'object' ? guardado : {}), ...cambio };
    almacen.set(CLAVE_OPCIONES, nuevo);
    setOpciones(leerOpciones(nuevo));
  }, []);
  return [opciones, cambiar];
}

const leerFavoritos = (): string[] => {
  const v = almacen.get<unknown>(CLAVE_FAVORITOS, []);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
};

export function useFavoritos(): [string[], (id: string) => void] {
  const [favoritos, setFavoritos] = useState(leerFavoritos);
  const alternar = useCallback((id: string) => {
    const actuales = leerFavoritos();
    const nuevos = actuales.includes(id) ? actuales.filter((x) => x !== id) : [...actuales, id];
    almacen.set(CLAVE_FAVORITOS, nuevos);
    setFavoritos(nuevos);
  }, []);
  return [favoritos, alternar];
}

export function leerUltimoUso(): Record<string, number> {
  const v = almacen.get<unknown>(CLAVE_ULTIMO_USO, {});
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, number>) : {};
}
