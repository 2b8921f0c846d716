// Windowing for the long grids and lists (library tiles, store cards, friends): only the rows near
// the visible part are in the document, so drawing and scrolling cost the same with 10 entries or
// 10,000. The layout stays the stylesheet's: the grid keeps its own columns and gaps, and what is
// not drawn is stood in for by spacers above and below, so the scroll height is the real one.
import { Fragment, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { observeElementOffset, useVirtualizer, type VirtualizerOptions } from '@tanstack/react-virtual';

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

/** A row's vertical margins (a day caption has them; flex and grid keep them apart). */
function margenes(el: HTMLElement): number {
  const e = getComputedStyle(el);
  return px(e.marginTop) + px(e.marginBottom);
}

function medir(desplazable: HTMLElement, rejilla: HTMLElement, previas: Medidas): Medidas {
  const estilo = getComputedStyle(rejilla);
  // The stylesheet's column count, as the browser resolved it (auto-fill included).
  const pistas = estilo.display === 'grid' ? estilo.gridTemplateColumns.split(' ').filter((c) => c && c !== 'none') : [];
  const columnas = Math.max(1, pistas.length);
  const ancho = rejilla.clientWidth;
  let alto = previas.alto;
  if (ancho !== previas.ancho || alto === ALTO_SUPUESTO) {
    // The tallest drawn row: a list's headings are lower than its entries.
    const altos = Array.from(rejilla.querySelectorAll<HTMLElement>(':scope > [data-fila]'), (e) => e.offsetHeight + margenes(e));
    alto = Math.max(0, ...altos) || previas.alto;
  }
  const hueco = px(estilo.rowGap);
  const margen =
    rejilla === desplazable
      ? px(estilo.paddingTop)
      : rejilla.getBoundingClientRect().top - desplazable.getBoundingClientRect().top + desplazable.scrollTop + px(estilo.paddingTop);
  return { columnas, ancho, alto, hueco, margen };
}

/**
 * The last layout of each named grid and the size of what scrolls it: a view drawn again (a switch
 * back to the store or the library) starts from them, so its first drawing already has the right
 * rows instead of one column drawn, laid out and drawn again.
 */
const recordadas = new Map<string, { m: Medidas; caja: { width: number; height: number } }>();

/**
 * The virtualizer's offset reports, where an offset that moved since the last report is still a
 * scroll. The library marks a scroll as ended 150 ms after its last event by reading the offset
 * again; a scroll set in that moment, whose own event the browser has not sent yet, was then taken
 * as a scroll already ended: drawn in a later task instead of at once (frames later on a loaded
 * machine, the rows in view left blank meanwhile), and its event, finding nothing new, ignored.
 */
const observarDesplazamiento: VirtualizerOptions<HTMLElement, Element>['observeElementOffset'] = (instancia, cb) => {
  let ultimo: number | null = null;
  return observeElementOffset(instancia, (desplazamiento, desplazando) => {
    const sigue = desplazando || (ultimo !== null && desplazamiento !== ultimo);
    ultimo = desplazamiento;
    cb(desplazamiento, sigue);
  });
};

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
  /** Where the row named `clave` starts in the scrolled content, measured or estimated (null if absent). */
  inicio(clave: string): number | null;
  /** The first row that `acepta` and that ends below `desplazamiento` (drawn or not). */
  filaEn(desplazamiento: number, acepta: (clave: string) => boolean): { clave: string; inicio: number } | null;
}

export interface OpcionesRejilla {
  /** Rows drawn beyond the visible ones on each side. */
  filasExtra?: number;
  /** Names rows instead of their index: for a list that grows at its start. */
  claveFila?: (fila: number) => string;
  /**
   * Whether a row above the view that is found taller or lower once drawn moves the view with it
   * (the default); a chat held at its bottom keeps itself there instead.
   */
  mantenerAlMedir?: () => boolean;
  /** Names the grid whose last layout a new drawing of it starts from. */
  recordar?: string;
}

/**
 * Windows `elementos` laid out by the grid (or list) `rejilla`, scrolled by `desplazable` (the
 * same element or an ancestor). Each drawn entry is a direct child of `rejilla` carrying
 * `data-fila` (its row), by which each drawn row's height is measured, margins included.
 */
export function useRejillaVirtual<T>(
  elementos: readonly T[],
  desplazable: RefObject<HTMLElement | null>,
  rejilla: RefObject<HTMLElement | null>,
  { filasExtra = FILAS_EXTRA, claveFila, mantenerAlMedir, recordar }: OpcionesRejilla = {},
): RejillaVirtual<T> {
  const [recordada] = useState(() => (recordar ? recordadas.get(recordar) : undefined));
  const [m, setM] = useState<Medidas>(() => recordada?.m ?? { columnas: 1, ancho: 0, alto: ALTO_SUPUESTO, hueco: 0, margen: 0 });
  const filas = Math.ceil(elementos.length / m.columnas);
  // A new key function makes the virtualizer lay every row out again (the whole list, on each
  // scroll): it changes only with the entries, and reads the caller's latest one.
  const claveActual = useRef(claveFila);
  claveActual.current = claveFila;
  const conClaves = !!claveFila;
  const getItemKey = useMemo(
    () => (conClaves ? { getItemKey: (fila: number) => claveActual.current!(fila) } : {}),
    [conClaves, elementos],
  );
  const v = useVirtualizer({
    count: filas,
    getScrollElement: () => desplazable.current,
    observeElementOffset: observarDesplazamiento,
    estimateSize: () => m.alto,
    gap: m.hueco,
    scrollMargin: m.margen,
    overscan: filasExtra,
    ...(recordada ? { initialRect: recordada.caja } : {}),
    ...getItemKey,
  });

  // Columns, the estimate and the grid's offset follow the layout: measured when the entries or the
  // grid element change and on resizes (the grid's, the scroller's, and those of the boxes above the
  // grid in the scrolled content), never on a scroll (that would lay the page out once more).
  const actualizar = useRef(() => {});
  actualizar.current = () => {
    const d = desplazable.current;
    const r = rejilla.current;
    if (!d || !r) return;
    setM((previas) => {
      const nuevas = medir(d, r, previas);
      const m = iguales(previas, nuevas) ? previas : nuevas;
      if (recordar) recordadas.set(recordar, { m, caja: { width: d.clientWidth, height: d.clientHeight } });
      return m;
    });
  };
  useLayoutEffect(() => actualizar.current(), [elementos]);
  const observado = useRef<{ el: HTMLElement; o: ResizeObserver; arriba: Set<Element> } | null>(null);
  useLayoutEffect(() => {
    const d = desplazable.current;
    const r = rejilla.current;
    if (observado.current?.el !== r) {
      observado.current?.o.disconnect();
      observado.current = null;
      actualizar.current();
      if (!d || !r || typeof ResizeObserver === 'undefined') return;
      const o = new ResizeObserver(() => actualizar.current());
      o.observe(r);
      if (d !== r) o.observe(d);
      observado.current = { el: r, o, arriba: new Set() };
    }
    // A header, banner or heading above the grid that grows or shrinks moves the grid without
    // resizing it or the scroller: the boxes before it, at each level up to the scroller, are
    // watched as well (again on each drawing, since the view around may have added one).
    if (!d) return;
    const { o, arriba } = observado.current;
    const ahora = new Set<Element>();
    for (let e: Element | null = r; e && e !== d && d.contains(e); e = e.parentElement) {
      for (let antes = e.previousElementSibling; antes; antes = antes.previousElementSibling) ahora.add(antes);
    }
    for (const e of arriba) {
      if (ahora.has(e)) continue;
      o.unobserve(e);
      arriba.delete(e);
    }
    for (const e of ahora) {
      if (arriba.has(e)) continue;
      // Their border box: a padding that changes moves the grid as well as their content does.
      o.observe(e, { box: 'border-box' });
      arriba.add(e);
    }
  });

  // Rows can differ by a few pixels (a card with or without a badge, a two-line message): each
  // drawn row reports its own height as the browser lays it out, so the spacers match what
  // scrolled away exactly.
  const virtual = useRef(v);
  virtual.current = v;
  v.shouldAdjustScrollPositionOnItemSizeChange = mantenerAlMedir
    ? (fila, _delta, instancia) => mantenerAlMedir() && fila.start < (instancia.scrollOffset ?? 0)
    : undefined;
  const filasVistas = useRef<{ o: ResizeObserver; vistas: Set<HTMLElement> } | null>(null);
  useLayoutEffect(() => {
    const r = rejilla.current;
    if (!r || typeof ResizeObserver === 'undefined') return;
    if (!filasVistas.current) {
      const o = new ResizeObserver((entradas) => {
        const altos = new Map<number, number>();
        for (const e of entradas) {
          const el = e.target as HTMLElement;
          const i = Number(el.dataset.fila);
          if (!el.isConnected || altos.has(i)) continue;
          altos.set(i, (e.borderBoxSize?.[0]?.blockSize ?? el.offsetHeight) + margenes(el));
        }
        const vv = virtual.current;
        for (const [i, alto] of altos) {
          if (alto > 0 && vv.measurementsCache[i] && vv.measurementsCache[i].size !== alto) vv.resizeItem(i, alto);
        }
      });
      filasVistas.current = { o, vistas: new Set() };
    }
    const { o, vistas } = filasVistas.current;
    for (const el of vistas) {
      if (el.parentElement !== r) {
        o.unobserve(el);
        vistas.delete(el);
      }
    }
    for (const el of r.querySelectorAll<HTMLElement>(':scope > [data-fila]')) {
      if (vistas.has(el)) continue;
      o.observe(el);
      vistas.add(el);
    }
  });
  // A new width, gap or estimate makes every measured row stale: measured again from the drawn ones.
  useLayoutEffect(() => {
    v.measure();
    const f = filasVistas.current;
    if (!f) return;
    for (const el of f.vistas) {
      f.o.unobserve(el);
      f.o.observe(el);
    }
  }, [v, m.hueco, m.columnas, m.ancho, m.alto]);
  useEffect(
    () => () => {
      observado.current?.o.disconnect();
      filasVistas.current?.o.disconnect();
    },
    [],
  );

  const items = v.getVirtualItems();
  // Both read single rows of the layout: going through all of them would build every row's record.
  const inicio = (clave: string) => {
    const medidas = v.measurementsCache;
    for (let i = 0; i < medidas.length; i++) if (v.options.getItemKey(i) === clave) return medidas[i].start;
    return null;
  };
  const filaEn = (desplazamiento: number, acepta: (clave: string) => boolean) => {
    const medidas = v.measurementsCache;
    let i = v.getVirtualItemForOffset(desplazamiento)?.index ?? medidas.length;
    while (i < medidas.length && (medidas[i].end <= desplazamiento || !acepta(String(v.options.getItemKey(i))))) i++;
    return i < medidas.length ? { clave: String(medidas[i].key), inicio: medidas[i].start } : null;
  };
  if (items.length === 0) return { visibles: [], antes: null, despues: null, estilo: SIN_ANCLA, inicio, filaEn };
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
  // A spacer never shrinks: in a flex column an empty box would give way to its neighbours.
  const alto = (px: number): CSSProperties => ({ gridColumn: '1 / -1', flexShrink: 0, height: Math.max(0, px) });
  return {
    visibles,
    antes: primera > 0 ? alto(items[0].start - m.margen - m.hueco) : null,
    despues: ultima < filas - 1 ? alto(v.getTotalSize() - (items[items.length - 1].end - m.margen) - m.hueco) : null,
    estilo: SIN_ANCLA,
    inicio,
    filaEn,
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
  const v = useRejillaVirtual(elementos, desplazable ?? rejilla, rejilla, { filasExtra, recordar: className });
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
