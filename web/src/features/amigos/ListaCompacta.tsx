// The friend list on its own, for the overlay's friends card: sections, rows that open the chat,
// and the friend menu.
import { useRef, useSyncExternalStore } from 'react';
import { SIN_ANCLA } from '../../componentes/RejillaVirtual';
import { comunidadEnVivo } from '../../lib/comunidad';
import { useMenuAmigo } from './Comun';
import { ListaAmigos } from './Panel';

export default function ListaCompacta() {
  const s = useSyncExternalStore(comunidadEnVivo.subscribe, comunidadEnVivo.estado);
  const menu = useMenuAmigo();
  const cuerpo = useRef<HTMLDivElement>(null);
  return (
    <div className="ci-lista-compacta scroll" ref={cuerpo} style={SIN_ANCLA}>
      <ListaAmigos amigos={s.amigos} alMenu={(a, x, y) => menu.abrir(a, x, y)} desplazable={cuerpo} />
      {menu.vista}
    </div>
  );
}
