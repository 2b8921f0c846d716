// A chat's messages as one windowed run of rows (day captions and messages): a long chat draws
// only what is near the view, the view stays at the bottom while the user is there, and older
// pages arriving on top leave the message the user was looking at where it was.
import { useLayoutEffect, useMemo, useRef, type RefObject } from 'react';
import { locale } from '../i18n/idioma';
import { formatoFecha, opcionesHora } from '../i18n/formatos';
import { useRejillaVirtual, type RejillaVirtual } from './RejillaVirtual';

/** How close to an end of the list counts as being there, in pixels. */
export const CERCA = 40;

// The local day of each time, kept: a long chat compares thousands of them per page it loads.
const dias = new Map<string, string>();
const diaDe = (iso: string) => {
  let d = dias.get(iso);
  if (d === undefined) dias.set(iso, (d = new Date(iso).toDateString()));
  return d;
};
export const mismoDia = (a: string, b: string) => diaDe(a) === diaDe(b);
export const hora = (iso: string) => formatoFecha(locale(), opcionesHora()).format(new Date(iso));
const rotulos = new Map<string, string>();
export const dia = (iso: string) => {
  const clave = `${locale()}:${diaDe(iso)}`;
  let d = rotulos.get(clave);
  if (d === undefined) rotulos.set(clave, (d = formatoFecha(locale(), { weekday: 'long', day: 'numeric', month: 'long' }).format(new Date(iso))));
  return d;
};

/** For the "loading older messages" line: over the list, not in it, so the rows keep their places. */
export const SOBRE_LA_LISTA = { position: 'sticky', top: 0, zIndex: 1, height: 0, overflow: 'visible', marginBottom: -4 } as const;

interface Mensaje {
  id: string;
  enviado: string;
}

export type FilaChat<M> = { clave: string; m: M; dia?: undefined } | { clave: string; dia: string; m?: undefined };

export interface OpcionesListaChat {
  /** Whether older messages can still be asked for, and whether a page is on its way. */
  hayMas: boolean;
  cargando: boolean;
  masViejos: () => void;
}

export interface ListaChat<M> {
  ventana: RejillaVirtual<FilaChat<M>>;
  /** For the list's scroll events. */
  alDesplazar: () => void;
  /** Whether the view is held at the bottom; set it when the user sends, so the new message shows. */
  abajo: RefObject<boolean>;
}

/** `lista`: the scrolled element that holds the rows, each a direct child carrying `data-fila`. */
export function useListaChat<M extends Mensaje>(mensajes: readonly M[], lista: RefObject<HTMLDivElement | null>, o: OpcionesListaChat): ListaChat<M> {
  const abajo = useRef(true);
  // Older pages keep the view where it was: on the message at its top when the page was asked
  // for, as far below the top as it was, until the user scrolls on.
  const ancla = useRef<{ id: string; desfase: number } | null>(null);
  const puesto = useRef<number | null>(null);
  const idioma = locale();
  // Each message keeps its rows, so a page of older messages builds only its own, not the whole
  // chat's again (thousands of objects per page for the collector); the captions follow the language.
  const filasDe = useMemo(() => ({ mensaje: new WeakMap<M, FilaChat<M>>(), dia: new WeakMap<M, FilaChat<M>>() }), [idioma]);
  const filas = useMemo(() => {
    const out: FilaChat<M>[] = [];
    mensajes.forEach((m, i) => {
      if (i === 0 || !mismoDia(mensajes[i - 1].enviado, m.enviado)) {
        let d = filasDe.dia.get(m);
        if (!d) filasDe.dia.set(m, (d = { clave: `dia:${m.id}`, dia: dia(m.enviado) }));
        out.push(d);
      }
      let f = filasDe.mensaje.get(m);
      if (!f) filasDe.mensaje.set(m, (f = { clave: m.id, m }));
      out.push(f);
    });
    return out;
  }, [mensajes, filasDe]);
  const ventana = useRejillaVirtual(filas, lista, lista, {
    filasExtra: 12,
    claveFila: (i) => filas[i].clave,
    // Held at the bottom, the view stays there by itself (below) rather than follow rows above.
    mantenerAlMedir: () => !abajo.current,
  });

  // New messages, and rows found taller once drawn, keep a window that was at the bottom there.
  const altoVisto = useRef(0);
  const cuantosVistos = useRef(-1);
  useLayoutEffect(() => {
    const el = lista.current;
    if (!el) return;
    if (abajo.current && (mensajes.length !== cuantosVistos.current || el.scrollHeight !== altoVisto.current)) {
      el.scrollTop = el.scrollHeight;
    }
    cuantosVistos.current = mensajes.length;
    altoVisto.current = el.scrollHeight;
  });

  // After every draw, until the user scrolls on: rows added or measured above must not move the anchor.
  useLayoutEffect(() => {
    const el = lista.current;
    const fijo = ancla.current;
    if (!el || !fijo) return;
    const arriba = el.getBoundingClientRect().top;
    const dibujado = el.querySelector<HTMLElement>(`:scope > [data-mensaje="${CSS.escape(fijo.id)}"]`);
    const inicio = dibujado ? null : ventana.inicio(fijo.id);
    const donde = dibujado ? dibujado.getBoundingClientRect().top - arriba : inicio !== null ? inicio - el.scrollTop : null;
    if (donde !== null && Math.abs(donde - fijo.desfase) > 0.5) el.scrollTop += donde - fijo.desfase;
    puesto.current = el.scrollTop;
  });

  const alDesplazar = () => {
    const el = lista.current;
    if (!el) return;
    // A position this view did not set is the user's: the anchor lets go.
    if (puesto.current === null || Math.abs(el.scrollTop - puesto.current) > 1) ancla.current = null;
    abajo.current = el.scrollHeight - el.scrollTop - el.clientHeight < CERCA;
    if (el.scrollTop < CERCA && o.hayMas && !o.cargando && mensajes.length > 0) {
      // The message at the top as the list is laid out, drawn yet or not (after a jump it may not be).
      const fila = ventana.filaEn(el.scrollTop, (clave) => !clave.startsWith('dia:'));
      ancla.current = fila ? { id: fila.clave, desfase: fila.inicio - el.scrollTop } : null;
      puesto.current = el.scrollTop;
      o.masViejos();
    }
  };

  return { ventana, alDesplazar, abajo };
}
