// The friends panel and the chat dock, loaded once either is first needed, with the group and
// attachment screens they show.
import { useSyncExternalStore } from 'react';
import { comunidadEnVivo } from '../../lib/comunidad';
import { AdjuntoMensaje, EntradaAdjunto } from '../adjuntos/ventanas';
import { gruposChat } from '../grupos';
import { PestanaGrupos, VentanaGrupo } from '../grupos/ventanas';
import { Muelle, type PiezasAdjuntos, type PiezasGruposMuelle } from './Muelle';
import { Panel, type PiezasGruposPanel } from './Panel';

const grupo = (id: string) => gruposChat.estado().grupos.find((g) => g.id === id);

const gruposPanel: PiezasGruposPanel = {
  Pestana: PestanaGrupos,
  cuantos: () => gruposChat.estado().grupos.length,
  noLeidos: () => gruposChat.estado().grupos.reduce((n, g) => n + (g.noLeidos ?? 0), 0),
  disponible: () => !gruposChat.estado().noDisponible,
};

const gruposMuelle: PiezasGruposMuelle = {
  Ventana: VentanaGrupo,
  nombre: (id) => grupo(id)?.nombre ?? null,
  noLeidos: (id) => grupo(id)?.noLeidos ?? 0,
};

const adjuntos: PiezasAdjuntos = {
  Mensaje: AdjuntoMensaje as unknown as PiezasAdjuntos['Mensaje'],
  Entrada: EntradaAdjunto,
};

export default function Capa() {
  const s = useSyncExternalStore(comunidadEnVivo.subscribe, comunidadEnVivo.estado);
  // Group names and counts redraw the tabs.
  useSyncExternalStore(gruposChat.subscribe, gruposChat.estado);
  return (
    <>
      {s.abiertos.length > 0 && <Muelle s={s} grupos={gruposMuelle} adjuntos={adjuntos} />}
      {s.panel && <Panel s={s} grupos={gruposPanel} />}
    </>
  );
}
