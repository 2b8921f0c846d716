// A short list of on-screen items that each leave after a while (cards, achievement toasts): at
// most `max` are kept, the oldest going first, and every item's timer dies with it.
import { crearHub } from '../hub';

export interface ListaConPlazos<T extends { id: number }> {
  subscribe: (oyente: () => void) => () => void;
  lista: () => T[];
  nuevoId: () => number;
  /** Appends the item, drops the oldest beyond `max` and starts its timer. */
  agregar(item: T): void;
  /** Replaces an item in place and starts its timer again. */
  reemplazar(item: T): void;
  cerrar(id: number): void;
}

export function crearListaConPlazos<T extends { id: number }>(max: number, vidaMs: number): ListaConPlazos<T> {
  const hub = crearHub();
  let lista: T[] = [];
  let siguiente = 1;
  const temporizadores = new Map<number, ReturnType<typeof setTimeout>>();
  const soltar = (id: number) => {
    clearTimeout(temporizadores.get(id));
    temporizadores.delete(id);
  };
  const armar = (id: number) => {
    soltar(id);
    temporizadores.set(
      id,
      setTimeout(() => cerrar(id), vidaMs),
    );
  };
  function cerrar(id: number): void {
    soltar(id);
    if (!lista.some((t) => t.id === id)) return;
    lista = lista.filter((t) => t.id !== id);
    hub.emit();
  }
  return {
    subscribe: hub.subscribe,
    lista: () => lista,
    nuevoId: () => siguiente++,
    agregar(item) {
      const todas = [...lista, item];
      for (const vieja of todas.slice(0, -max)) soltar(vieja.id);
      lista = todas.slice(-max);
      armar(item.id);
      hub.emit();
    },
    reemplazar(item) {
      lista = lista.map((t) => (t.id === item.id ? item : t));
      armar(item.id);
      hub.emit();
    },
    cerrar,
  };
}
