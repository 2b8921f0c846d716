import { enShell, ventanaActual } from './puente';

export const ATRIBUTO_ARRASTRE = 'data-tarvelan-drag-region';
/** Spread on an element to make it a drag region of the frameless window. */
export const regionArrastre = { [ATRIBUTO_ARRASTRE]: '' } as Record<string, string>;

const INTERACTIVOS = 'button, a, input, select, textarea, label, [role="button"]';

export function instalarArrastre(doc: Document = document): () => void {
  if (!enShell()) return () => {};
  const alPresionar = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const el = e.target as Element | null;
    if (!el?.closest?.(`[${ATRIBUTO_ARRASTRE}]`) || el.closest(INTERACTIVOS)) return;
    const v = ventanaActual();
    if (!v) return;
    if (e.detail === 2) void v.alternarMaximizado().catch(() => {});
    else void v.arrastrar().catch(() => {});
  };
  doc.addEventListener('mousedown', alPresionar);
  return () => doc.removeEventListener('mousedown', alPresionar);
}
