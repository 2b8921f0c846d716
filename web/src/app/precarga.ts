// The views' modules, fetched and evaluated while the signed-in frame is idle: the first visit to
// the store, the community or the friends panel then draws at once instead of waiting for its
// chunks, one request after another, between the click and the first frame.
import { cargarCapa } from '../features/amigos';

export const cargarVistas = {
  biblioteca: () => import('../features/biblioteca/VistaBiblioteca'),
  revision: () => import('../features/revision/VistaRevision'),
  tienda: () => import('../features/tienda/VistaTienda'),
  ajustes: () => import('../features/ajustes/VistaAjustes'),
  comunidad: () => import('../features/comunidad/VistaComunidad'),
};

/** In the order a player usually reaches them. */
const ORDEN: (() => Promise<unknown>)[] = [
  cargarVistas.biblioteca,
  cargarVistas.tienda,
  cargarCapa,
  cargarVistas.comunidad,
  () => import('../features/noticias/VistaNoticias'),
  () => import('../features/comunidad/PestanaAmigos'),
  cargarVistas.ajustes,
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
