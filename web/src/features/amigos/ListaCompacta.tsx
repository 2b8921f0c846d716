// The friend list on its own, for the overlay's friends card: sections, rows that open the chat,
// and the friend menu.
import { useSyncExternalStore } from 'react';
import { comunidadEnVivo } from '../../lib/comunidad';
import { useMenuAmigo } from './Comun';
import { ListaAmigos } from './Panel';

export default function ListaCompacta() {
  const s = useSyncExternalStore(comunidadEnVivo.subscribe, comunidadEnVivo.estado);
  const menu = useMenuAmigo();
  return (
    <div className="ci-lista-compacta scroll">
      <ListaAmigos amigos={s.amigos} alMenu={(a, x, y) => menu.abrir(a, x, y)} />
      {menu.vista}
    </div>
  );
}
