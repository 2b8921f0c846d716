import { Minus, Square, X } from 'lucide-react';
import { regionArrastre } from '../lib/arrastre';
import { ventanaActual } from '../lib/puente';

// The window has no system frame: these three buttons and the drag region replace it.
export function BarraVentana({ clase = 'winbar' }: { clase?: string }) {
  const v = ventanaActual();
  const hacer = (op: 'minimizar' | 'alternarMaximizado' | 'cerrar') => () => {
    void v?.[op]().catch((e) => console.warn('[Tarvelan] ventana:', e));
  };
  return (
    <div className={clase} {...regionArrastre}>
      <button type="button" className="winbtn" title="Minimizar" onClick={hacer('minimizar')}>
        <Minus size={14} />
      </button>
      <button type="button" className="winbtn" title="Maximizar" onClick={hacer('alternarMaximizado')}>
        <Square size={11} />
      </button>
      <button type="button" className="winbtn cerrar" title="Cerrar" onClick={hacer('cerrar')}>
        <X size={14} />
      </button>
    </div>
  );
}
