import { enShell, ventanaActual, type BordeVentana } from './puente';

export const BORDES: readonly BordeVentana[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];
export const CLASE_MAXIMIZADA = 'ventana-maximizada';

/**
 * The frameless window's resize handles: its edges and corners, in the transparent margin around
 * the panel. A press there hands the resize to the window manager; while the window is maximised
 * there are none.
 */
export function instalarBordes(doc: Document = document): () => void {
  const v = enShell() ? ventanaActual() : null;
  if (!v) return () => {};
  const capa = doc.createElement('div');
  capa.className = 'bordes-ventana';
  capa.setAttribute('aria-hidden', 'true');
  for (const b of BORDES) {
    const el = doc.createElement('div');
    el.className = 'borde-ventana';
    el.dataset.borde = b;
    capa.append(el);
  }
  capa.addEventListener('mousedown', (e) => {
    const borde = (e.target as HTMLElement).dataset?.borde as BordeVentana | undefined;
    if (e.button !== 0 || !borde) return;
    e.preventDefault();
    void v.redimensionar(borde).catch(() => {});
  });
  doc.body.append(capa);
  const raiz = doc.documentElement;
  // Maximising and restoring both resize the page.
  const revisar = () =>
    void v
      .maximizada()
      .then((m) => raiz.classList.toggle(CLASE_MAXIMIZADA, m))
      .catch(() => {});
  const vista = doc.defaultView ?? window;
  vista.addEventListener('resize', revisar);
  revisar();
  return () => {
    vista.removeEventListener('resize', revisar);
    capa.remove();
    raiz.classList.remove(CLASE_MAXIMIZADA);
  };
}
