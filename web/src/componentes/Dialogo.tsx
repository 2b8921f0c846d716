import { useEffect, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

interface Props {
  titulo: string;
  children: ReactNode;
  acciones?: ReactNode;
  amplio?: boolean;
  /** Escape and a press on the backdrop itself; a caller may ignore it while it works. */
  alCerrar: () => void;
}

export function Dialogo({ titulo, children, acciones, amplio, alCerrar }: Props) {
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') alCerrar();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [alCerrar]);
  // On the body: a glass box (backdrop blur) or a later sibling would otherwise hold or cover it.
  return createPortal(
    <div
      className="modal-fondo"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) alCerrar();
      }}
    >
      <div className={amplio ? 'modal modal-amplio glass' : 'modal glass'} role="dialog" aria-label={titulo}>
        <h3 className="modal-titulo">{titulo}</h3>
        <div className="modal-cuerpo">{children}</div>
        {acciones && <div className="modal-acciones">{acciones}</div>}
      </div>
    </div>,
    document.body,
  );
}
