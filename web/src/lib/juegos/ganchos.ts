// Places where features built elsewhere plug into the library. An unset hook means the feature
// is not there: the library simply leaves its spot out.
import type { ComponentType } from 'react';
import { crearHub } from '../hub';
import type { EntradaCatalogo } from './tipos';

export interface ActualizacionPendiente {
  version: string;
  /** Bytes to download. */
  tamano: number;
  obligatoria: boolean;
  /** Installed version, for the required-update text. */
  instalada: string;
}

export interface Ganchos {
  /** Starts (or brings up) an installed game. */
  jugar?: (juego: EntradaCatalogo) => Promise<void> | void;
  actualizacionPendiente?: (gameId: string) => ActualizacionPendiente | null;
  iniciarActualizacion?: (juego: EntradaCatalogo) => Promise<void> | void;
  /** The store's product page, embedded in the library's second tab. */
  FichaProducto?: ComponentType<{ juego: EntradaCatalogo }>;
  BotonCompartir?: ComponentType<{ juego: EntradaCatalogo }>;
  TarjetaCelular?: ComponentType<{ juego: EntradaCatalogo }>;
  BotonJugarWeb?: ComponentType<{ juego: EntradaCatalogo }>;
  PanelesJam?: ComponentType<{ juego: EntradaCatalogo }>;
  /** Catalogue as parental control lets it through. */
  filtroParental?: (lista: EntradaCatalogo[]) => EntradaCatalogo[];
  /** The friends button of the bottom bar. */
  BotonAmigos?: ComponentType;
}

const hub = crearHub();
let ganchos: Ganchos = {};
// Changes when what the parental filter lets through may have changed: the catalogue as the user
// sees it is made again then, not whenever any hook comes or goes (at thousands of titles that also
// sorted the library and the store again).
let versionFiltro = 0;

export const subscribe = hub.subscribe;

export function get(): Ganchos {
  return ganchos;
}

export const filtro = (): number => versionFiltro;

/** Registers one or more hooks; answers the operation that takes them back out. */
export function registrar(nuevos: Ganchos): () => void {
  if (nuevos.filtroParental !== ganchos.filtroParental && 'filtroParental' in nuevos) versionFiltro++;
  ganchos = { ...ganchos, ...nuevos };
  hub.emit();
  return () => {
    const resto = { ...ganchos };
    for (const k of Object.keys(nuevos) as (keyof Ganchos)[]) {
      if (resto[k] !== nuevos[k]) continue;
      delete resto[k];
      if (k === 'filtroParental') versionFiltro++;
    }
    ganchos = resto;
    hub.emit();
  };
}

/** A hook's answers changed (a new pending update, the parental filter's age): the views read them again. */
export function avisar(): void {
  versionFiltro++;
  ganchos = { ...ganchos };
  hub.emit();
}

export function filtrarParental(lista: EntradaCatalogo[]): EntradaCatalogo[] {
  return ganchos.filtroParental ? ganchos.filtroParental(lista) : lista;
}
