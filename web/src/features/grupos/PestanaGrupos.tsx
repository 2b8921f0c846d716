// The groups tab of the friends panel: new group, and one row per group with its last message.
import { useState, useSyncExternalStore } from 'react';
import { UserPlus, Users } from 'lucide-react';
import { Aislado, TextoAislado } from '../../componentes/ConNombres';
import { gruposChat } from './almacen';
import { useComunidad } from './comunidad';
import { DialogoNuevoGrupo, EnCuerpo } from './Dialogos';
import { segundaLinea } from './reglas';
import { useTextosGrupos } from './textos';

export function PestanaGrupos() {
  const t = useTextosGrupos();
  const c = useComunidad();
  const e = useSyncExternalStore(gruposChat.subscribe, gruposChat.estado);
  const [nuevo, setNuevo] = useState(false);
  if (e.noDisponible) return <p className="muted-note ci-g-nodisp">{t.noDisponibles}</p>;
  const sinAmigos = (c?.amigos().length ?? 0) === 0;
  return (
    <div className="ci-g-pestana" data-pestana-grupos>
      <button type="button" className="btn-play ci-g-nuevo" disabled={sinAmigos} onClick={() => setNuevo(true)}>
        <UserPlus size={15} /> {t.nuevo}
      </button>
      {e.error && <p className="ci-g-error">{e.error}</p>}
      {e.cargado && e.grupos.length === 0 && !e.error && <p className="muted-note">{t.vacio}</p>}
      <ul className="ci-g-lista">
        {e.grupos.map((g) => (
          <li
            key={g.id}
            className="ci-g-fila"
            data-grupo={g.id}
            tabIndex={0}
            role="button"
            onClick={() => gruposChat.abrir(g.id)}
            onKeyDown={(ev) => {
              if (ev.key === 'Enter') gruposChat.abrir(g.id);
            }}
          >
            <span className="ci-g-icono">
              <Users size={18} />
            </span>
            <span className="ci-g-fila-datos">
              <strong>
                <Aislado texto={g.nombre} />
              </strong>
              <bdi className="hint">
                <TextoAislado texto={segundaLinea(g)} />
              </bdi>
            </span>
            {g.noLeidos > 0 && <span className="ci-g-insignia">{g.noLeidos > 99 ? '99+' : g.noLeidos}</span>}
          </li>
        ))}
      </ul>
      {nuevo && (
        <EnCuerpo>
          <DialogoNuevoGrupo alCerrar={() => setNuevo(false)} alCrear={(id) => gruposChat.abrir(id)} />
        </EnCuerpo>
      )}
    </div>
  );
}
