// The attachment input handed to a chat window that draws its own input row: the picked file,
// its preview or refusal, the attach button, and the window's drop and paste handlers.
import type { ReactNode } from 'react';
import { BotonAdjuntar, PreviaAdjunto } from './Componentes';
import { useEntradaAdjunto } from './entrada';

export interface PiezasEntrada {
  archivo: File | null;
  limpiar(): void;
  previa: ReactNode;
  /** Null while attachments are off. */
  boton: ReactNode;
  /** Spread on the window: drag handlers, and the paste handler for its text area. */
  props: Record<string, unknown>;
  soltando: boolean;
}

export function EntradaAdjunto({ maxMB, children }: { maxMB: number | null; children: (e: PiezasEntrada) => ReactNode }) {
  const e = useEntradaAdjunto(maxMB);
  return (
    <>
      {children({
        archivo: e.archivo,
        limpiar: e.limpiar,
        previa: <PreviaAdjunto archivo={e.archivo} rechazo={e.rechazo} alQuitar={e.limpiar} />,
        boton: e.activo ? <BotonAdjuntar alElegir={e.elegir} /> : null,
        props: { ...e.arrastre, onPaste: e.alPegar },
        soltando: e.soltando,
      })}
    </>
  );
}
