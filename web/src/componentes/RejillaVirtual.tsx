// Windowing for the long grids and lists (library tiles, store cards, friends): only the rows near
// the visible part are in the document, so drawing and scrolling cost the same with 10 entries or
// 10,000. The layout stays the stylesheet's: the grid keeps its own columns and gaps, and what is
// not drawn is stood in for by spacers above and below, so the scroll height is the real one.
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

/** Rows drawn beyond the visible ones on each side: enough for Tab to reach the next row. */
const FILAS_EXTRA = 3;
/** Height assumed before the first row is measured. */
const ALTO_SUPUESTO = 320;

interface Medidas {
  columnas: number;
  ancho: number;
  /** The estimate for rows not drawn yet: the first drawn row's height at this width. */
  alto: number;
  hueco: number;
  /** Where the grid's first row starts, from the top of the scrolled content. */
  margen: number;
}

const px = (v: string) => Number.parseFloat(v) || 0;

function medir(desplazable: HTMLElement, rejilla: HTMLElement, previas: Medidas): Medidas {
  const estilo = getComputedStyle(rejilla);
  // The stylesheet's column count, as the browser resolved it (auto-fill included).
  const pistas = estilo.display === 'grid' ? estilo.gridTemplateColumns.split(' ').filter((c) => c && c !== 'none') : [];
  const columnas = Math.max(1, pistas.length);
  const ancho = rejilla.clientWidth;
  let alto = previas.alto;
  if (ancho !== previas.ancho || alto === ALTO_SUPUESTO) {
    // The tallest drawn row: a list's headings are lower than its entries.
    const altos = Array.from(rejilla.querySelectorAll<HTMLElement>(':scope > [data-fila]'), (e) => e.offsetHeight);
    alto = Math.max(0, ...altos) || previas.alto;
  }
  const hueco = px(estilo.rowGap);
  const margen =
    rejilla === desplazable
      ? px(estilo.paddingTop)
      : rejilla.getBoundingClientRect().top - desplazable.getBoundingClientRect().top + desplazable.scrollTop + px(estilo.paddingTop);
  return { columnas, ancho, alto, hueco, margen };
}

const iguales = (a: Medidas, b: Medidas) =>
  a.columnas === b.columnas && a.ancho === b.ancho && a.alto === b.alto && a.hueco === b.hueco && Math.abs(a.margen - b.margen) < 0.5;

// The virtualizer keeps the view still when a row above changes height; the browser's own scroll
// anchoring would move it a second time. For the element that scrolls a windowed grid.
export const SIN_ANCLA: CSSProperties = { overflowAnchor: 'none' };

export interface RejillaVirtual<T> {
  /** The entries to draw, with their position in the whole list. */
  visibles: { elemento: T; indice: number; fila: number }[];
  /** Spacers standing in for the rows above and below (each spans every column). */
  antes: CSSProperties | null;
  despues: CSSProperties | null;
  /** For the scrolled element. */
  estilo: CSSProperties;
}

/**
 * Windows `elementos` laid out by the grid (or list) `rejilla`, scrolled by `desplazable` (the
 * same element or an ancestor). Each drawn entry is a direct child of `rejilla` carrying
 * `data-fila` (its row), by which each drawn row's height is measured (margins are not counted).
 */
export function useRejillaVirtual<T>(
  elementos: readonly T[],
  desplazable: RefObject<HTMLElement | null>,
  rejilla: RefObject<HTMLElement | null>,
  filasExtra = FILAS_EXTRA,
): RejillaVirtual<T> {
  const [m, setM] = useState<Medidas>({ columnas: 1, ancho: 0, alto: ALTO_SUPUESTO, hueco: 0, margen: 0 });
  const filas = Math.ceil(elementos.length / m.columnas);
  const v = useVirtualizer({
    count: filas,
    getScrollElement: () => desplazable.current,
    estimateSize: () => m.alto,
    gap: m.hueco,
    scrollMargin: m.margen,
    overscan: filasExtra,
  });

  // Columns, row height and offset follow the layout: measured after every draw and on resizes
  // (the grid may appear after the first draw, e.g. once the catalogue arrived).
  const observado = useRef<{ el: HTMLElement; o: ResizeObserver } | null>(null);
  useLayoutEffect(() => {
    const d = desplazable.current;
    const r = rejilla.current;
    const actualizar = () => {
      if (!d || !r) return;
      setM((previas) => {
        const nuevas = medir(d, r, previas);
        return iguales(previas, nuevas) ? previas : nuevas;
      });
    };
    actualizar();
    if (observado.current?.el === r) return;
    observado.current?.o.disconnect();
    observado.current = null;
    if (!d || !r || typeof ResizeObserver === 'undefined') return;
    const o = new ResizeObserver(actualizar);
    o.observe(r);
    if (d !== r) o.observe(d);
    observado.current = { el: r, o };
  });
  useEffect(() => () => observado.current?.o.disconnect(), []);
  // A new width or column count makes every measured row stale.
  useLayoutEffect(() => v.measure(), [v, m.hueco, m.columnas, m.ancho, m.alto]);
  // Rows can differ by a few pixels (a card with or without a badge): each drawn row's height is
  // its own, so the spacers match what scrolled away exactly.
  useLayoutEffect(() => {
    const r = rejilla.current;
    if (!r) return;
    // All heights first, then the updates: reading between them would lay the page out again.
    const altos = new Map<number, number>();
    for (const el of r.querySelectorAll<HTMLElement>(':scope > [data-fila]')) {
      const i = Number(el.dataset.fila);
      if (!altos.has(i)) altos.set(i, el.offsetHeight);
    }
    for (const [i, alto] of altos) {
      if (alto > 0 && v.measurementsCache[i] && v.measurementsCache[i].size !== alto) v.resizeItem(i, alto);
    }
  });

  const items = v.getVirtualItems();
  if (items.length === 0) return { visibles: [], antes: null, despues: null, estilo: SIN_ANCLA };
  const primera = items[0].index;
  const ultima = items[items.length - 1].index;
  const visibles: RejillaVirtual<T>['visibles'] = [];
  for (let fila = primera; fila <= ultima; fila++) {
    for (let c = 0; c < m.columnas; c++) {
      const indice = fila * m.columnas + c;
      if (indice >= elementos.length) break;
      visibles.push({ elemento: elementos[indice], indice, fila });
    }
  }
  const alto = (px: number): CSSProperties => ({ gridColumn: '1 / -1', height: Math.max(0, px) });
  return {
    visibles,
    antes: primera > 0 ? alto(items[0].start - m.margen - m.hueco) : null,
    despues: ultima < filas - 1 ? alto(v.getTotalSize() - (items[items.length - 1].end - m.margen) - m.hueco) : null,
    estilo: SIN_ANCLA,
  };
}

interface PropsRejilla<T> {
  elementos: readonly T[];
  /** The grid's (or list's) own class; it scrolls itself unless `desplazable` is given. */
  className: string;
  /** An ancestor that scrolls the grid among other content. */
  desplazable?: RefObject<HTMLElement | null>;
  filasExtra?: number;
  clave: (elemento: T) => string;
  /**
   * Draws one entry, a direct child of the grid that carries `data-fila={fila}`. Called only for
   * the drawn rows: scrolling redraws the grid alone, not the view around it.
   */
  dibujar: (elemento: T, indice: number, fila: number) => ReactNode;
}

/** A windowed grid or list: `useRejillaVirtual` with its element and spacers. */
export function RejillaVirtual<T>({ elementos, className, desplazable, filasExtra, clave, dibujar }: PropsRejilla<T>) {
  const rejilla = useRef<HTMLDivElement>(null);
  const v = useRejillaVirtual(elementos, desplazable ?? rejilla, rejilla, filasExtra);
  return (
    <div className={className} ref={rejilla} style={desplazable ? undefined : v.estilo}>
      {v.antes && <div aria-hidden="true" style={v.antes} />}
      {v.visibles.map(({ elemento, indice, fila }) => (
        <Fragment key={clave(elemento)}>{dibujar(elemento, indice, fila)}</Fragment>
      ))}
      {v.despues && <div aria-hidden="true" style={v.despues} />}
    </div>
  );
}
