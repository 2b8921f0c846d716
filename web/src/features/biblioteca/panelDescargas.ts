// Whether the downloads list is open: the bottom bar and the top bar's toggle share it.
import { crearHub } from '../../lib/hub';

const hub = crearHub();
let abierto = false;

export const subscribe = hub.subscribe;
export const estaAbierto = () => abierto;

export function fijar(v: boolean): void {
  if (v === abierto) return;
  abierto = v;
  hub.emit();
}

export const alternar = () => fijar(!abierto);
export const cerrar = () => fijar(false);

/** Marks an element whose presses do not count as outside the list (the toggles). */
export const MARCA_TOGGLE = { 'data-fuera-descargas': '' } as const;
