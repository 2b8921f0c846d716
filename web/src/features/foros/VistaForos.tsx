import type { LugarForo } from '../../lib/comunidad/area';
import { Foro } from './Foro';
import { Hilo } from './Hilo';
import { ListaForos } from './ListaForos';

/** The community's "foros" tab: the forum list, one forum or one thread, as the place says. */
export default function VistaForos({ lugar }: { lugar: LugarForo }) {
  return (
    <div className="fo-vista">
      {lugar.tipo === 'hilo' ? <Hilo key={lugar.id} id={lugar.id} /> : lugar.tipo === 'foro' ? <Foro key={lugar.id} id={lugar.id} /> : <ListaForos />}
    </div>
  );
}
