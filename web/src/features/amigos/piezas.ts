// Where groups and attachments plug their screens into the panel and the dock.
import { crearHub } from '../../lib/hub';
import type { PiezasAdjuntos, PiezasGruposMuelle } from './Muelle';
import type { PiezasGruposPanel } from './Panel';

export interface Piezas {
  gruposPanel: PiezasGruposPanel | null;
  gruposMuelle: PiezasGruposMuelle | null;
  adjuntos: PiezasAdjuntos | null;
}

const hub = crearHub();
let actuales: Piezas = { gruposPanel: null, gruposMuelle: null, adjuntos: null };

export const piezas = {
  subscribe: hub.subscribe,
  get: (): Piezas => actuales,
  /** Answers the operation that takes exactly these pieces back out. */
  fijar(nuevas: Partial<Piezas>): () => void {
    actuales = { ...actuales, ...nuevas };
    hub.emit();
    return () => {
      const resto = { ...actuales };
      for (const k of Object.keys(nuevas) as (keyof Piezas)[]) if (resto[k] === nuevas[k]) resto[k] = null;
      actuales = resto;
      hub.emit();
    };
  },
};
