import { useSyncExternalStore } from 'react';
import { X } from 'lucide-react';
import { TextoAislado } from '../../componentes/ConNombres';
import { hora } from '../../i18n/formatos';
import { useIdioma } from '../../i18n/idioma';
import * as ajustes from '../../lib/ajustes';
import { notificaciones, tarjetasAmigos, type TarjetaAmigo } from '../../lib/notificaciones';
import { useTextosNotificaciones } from './textos';

function Avatar({ tarjeta }: { tarjeta: TarjetaAmigo }) {
  const a = tarjeta.amigo;
  const foto = a?.avatar?.url64 || a?.avatar?.url;
  if (foto) return <img className="aa-avatar" src={foto} alt="" />;
  const letra = tarjeta.tipo === 'grupo' ? `+${tarjeta.cuantos ?? ''}` : a ? Array.from(a.usuario)[0]?.toUpperCase() ?? '' : '+';
  return <span className="aa-avatar aa-letra">{letra}</span>;
}

/** Friend activity cards in the corner the user chose; passive (no clicks) over a game. */
export function TarjetasAmigos({ pasivo = false }: { pasivo?: boolean }) {
  const t = useTextosNotificaciones();
  const idioma = useIdioma();
  const lista = useSyncExternalStore(tarjetasAmigos.subscribe, tarjetasAmigos.tarjetas);
  const esquina = useSyncExternalStore(ajustes.subscribe, () => ajustes.leer('notifPosicion'));
  if (!lista.length) return null;
  return (
    <div className={`aa-pila aa-${esquina}${pasivo ? ' pasiva' : ''}`}>
      {lista.map((c) => {
        const amigo = c.amigo;
        const clic = !pasivo && amigo;
        return (
          <div
            key={c.id}
            className={`aa-tarjeta aa-${c.tipo}${clic ? ' con-clic' : ''}`}
            data-tipo={c.tipo}
            onClick={
              clic
                ? () => {
                    tarjetasAmigos.cerrar(c.id);
                    notificaciones.ir({ a: 'chat', usuario: amigo.id });
                  }
                : undefined
            }
          >
            <Avatar tarjeta={c} />
            <div className="aa-cuerpo">
              <b className="aa-texto">
                <TextoAislado texto={c.texto} />
              </b>
              {/* English keeps its 12-hour clock; Spanish shows 24 hours. */}
              <span className="aa-hora">{hora(c.hora, idioma)}</span>
            </div>
            {c.portada && <img className="aa-portada" src={c.portada} alt="" />}
            {!pasivo && (
              <button
                type="button"
                className="icon-btn aa-cerrar"
                title={t.cerrar}
                aria-label={t.cerrar}
                onClick={(e) => {
                  e.stopPropagation();
                  tarjetasAmigos.cerrar(c.id);
                }}
              >
                <X size={14} />
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
