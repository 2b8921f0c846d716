import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Check } from 'lucide-react';

export interface ItemMenu {
  texto: string;
  icono?: ReactNode;
  accion: () => void;
  separador?: boolean;
  peligro?: boolean;
  deshabilitado?: boolean;
  /** A check mark takes the icon's place. */
  marcado?: boolean;
}

interface Props {
  x: number;
  y: number;
  items: ItemMenu[];
  titulo?: string;
  alCerrar: () => void;
}

const MARGEN = 8;

/** Opens at the pointer, kept 8 px inside the window; any press outside, Escape or blur closes it. */
export function MenuContextual({ x, y, items, titulo, alCerrar }: Props) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x, y });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    setPos({
      x: Math.max(MARGEN, Math.min(x, window.innerWidth - width - MARGEN)),
      y: Math.max(MARGEN, Math.min(y, window.innerHeight - height - MARGEN)),
    });
  }, [x, y]);

  useEffect(() => {
    const fuera = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) alCerrar();
    };
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') alCerrar();
    };
    // Capture phase: a press that opens another menu must close this one first.
    window.addEventListener('mousedown', fuera, true);
    window.addEventListener('keydown', tecla);
    window.addEventListener('blur', alCerrar);
    return () => {
      window.removeEventListener('mousedown', fuera, true);
      window.removeEventListener('keydown', tecla);
      window.removeEventListener('blur', alCerrar);
    };
  }, [alCerrar]);

  // In the document's body: a glass ancestor (its backdrop filter) would otherwise become the
  // box the fixed position counts from, and the panel's clip would cut the menu.
  return createPortal(
    <div
      ref={ref}
      className="menu-ctx glass"
      role="menu"
      style={{ left: pos.x, top: pos.y }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {titulo && <div className="menu-ctx-titulo">{titulo}</div>}
      {items.map((it, i) => (
        <div key={i} role="none">
          {it.separador && <div className="menu-ctx-sep" role="separator" />}
          <button
            type="button"
            role={it.marcado !== undefined ? 'menuitemcheckbox' : 'menuitem'}
            aria-checked={it.marcado}
            className={it.peligro ? 'menu-ctx-item peligro' : 'menu-ctx-item'}
            disabled={it.deshabilitado}
            onClick={() => {
              alCerrar();
              it.accion();
            }}
          >
            <span className="menu-ctx-icono">{it.marcado ? <Check size={15} /> : it.icono}</span>
            {it.texto}
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}
