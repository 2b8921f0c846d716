// The views' modules, fetched and evaluated while the signed-in frame is idle: the first visit to
// the store, the community or the friends panel then draws at once instead of waiting for its
// chunks, one request after another, between the click and the first frame.
import { CapaPerezosa } from '../features/amigos';
import { PestanaAmigos } from '../features/comunidad';
import { VistaNoticias } from '../features/noticias';
import { perezoso } from '../lib/perezoso';

export const vistas = {
  biblioteca: perezoso(() => import('../features/biblioteca/VistaBiblioteca'), 'biblioteca'),
  revision: perezoso(() => import('../features/revision/VistaRevision'), 'revision'),
  tienda: perezoso(() => import('../features/tienda/VistaTienda'), 'tienda'),
  ajustes: perezoso(() => import('../features/ajustes/VistaAjustes'), 'ajustes'),
  comunidad: perezoso(() => import('../features/comunidad/VistaComunidad'), 'comunidad'),
};

/** In the order a player usually reaches them. */
const ORDEN: (() => Promise<unknown>)[] = [
  vistas.biblioteca.precargar,
  vistas.tienda.precargar,
  CapaPerezosa.precargar,
  vistas.comunidad.precargar,
  VistaNoticias.precargar,
  PestanaAmigos.precargar,
  vistas.ajustes.precargar,
];

type Ocioso = (cb: () => void, o?: { timeout: number }) => number;

/**
 * Loads the views one at a time, each when the page has a moment to spare, so the first screen
 * keeps its frames. Answers the stop (signing out before it finished).
 */
export function precargarVistas(ocioso: Ocioso | undefined = globalThis.requestIdleCallback?.bind(globalThis)): () => void {
  let parado = false;
  let i = 0;
  const esperar = (cb: () => void) => (ocioso ? ocioso(cb, { timeout: 1000 }) : setTimeout(cb, 50));
  const siguiente = () => {
    if (parado || i >= ORDEN.length) return;
    const cargar = ORDEN[i++];
    // A chunk that fails now (offline) is fetched again when its view is opened.
    cargar().then(
      () => esperar(siguiente),
      () => esperar(siguiente),
    );
  };
  esperar(siguiente);
  return () => {
    parado = true;
  };
}
