// The friends panel and the chat dock, loaded once either is first needed.
import { useSyncExternalStore } from 'react';
import { comunidadEnVivo } from '../../lib/comunidad';
import { Muelle } from './Muelle';
import { Panel } from './Panel';
import { piezas } from './piezas';

export default function Capa() {
  const s = useSyncExternalStore(comunidadEnVivo.subscribe, comunidadEnVivo.estado);
  const p = useSyncExternalStore(piezas.subscribe, piezas.get);
  return (
    <>
      {s.abiertos.length > 0 && <Muelle s={s} grupos={p.gruposMuelle} adjuntos={p.adjuntos} />}
      {s.panel && <Panel s={s} grupos={p.gruposPanel} />}
    </>
  );
}
