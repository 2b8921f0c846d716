// A component whose module arrives on demand, as with React's lazy, that draws at once when its
// module was fetched ahead. React's lazy suspends on its first drawing even then (its promise has
// not been read yet), and React keeps the fallback on screen for at least 300 ms: a view fetched
// ahead while idle would still open a third of a second late.
import { createElement, lazy, type ComponentType } from 'react';

export type Perezoso<P extends object> = ComponentType<P> & {
  /** Fetches and evaluates the module (once; again after a failure). */
  precargar: () => Promise<unknown>;
};

/**
 * `nombre` marks the page's timeline when the module is asked for and when it is in
 * ("tarvelan:codigo-pedido:<nombre>", "tarvelan:codigo:<nombre>"): the start-up benchmark reads them,
 * since the shell's scheme serves the code out of the resource timing's sight.
 */
export function perezoso<P extends object>(
  cargar: () => Promise<{ default: ComponentType<P> }>,
  nombre?: string,
): Perezoso<P> {
  let listo: ComponentType<P> | null = null;
  let pendiente: Promise<{ default: ComponentType<P> }> | null = null;
  const marcar = (que: string) => {
    if (nombre) performance.mark(`tarvelan:${que}:${nombre}`);
  };
  const precargar = () =>
    (pendiente ??= (marcar('codigo-pedido'), cargar()).then(
      (m) => {
        marcar('codigo');
        listo = m.default;
        return m;
      },
      (e: unknown) => {
        // A chunk that failed (offline) is asked for again next time.
        pendiente = null;
        throw e;
      },
    ));
  // Set before lazy's own promise settles, so a drawing that suspended never commits the lazy one.
  const Diferido = lazy(precargar);
  function Componente(props: P) {
    return createElement(listo ?? Diferido, props);
  }
  return Object.assign(Componente, { precargar });
}
