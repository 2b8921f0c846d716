import { useSyncExternalStore, type CSSProperties } from 'react';
import { Trophy, X } from 'lucide-react';
import { Aislado } from '../../componentes/ConNombres';
import { useIdioma } from '../../i18n/idioma';
import { rareza, toastsLogro } from '../../lib/notificaciones';
import { useTextosNotificaciones } from './textos';

export function ToastsLogro() {
  const t = useTextosNotificaciones();
  useIdioma();
  const lista = useSyncExternalStore(toastsLogro.subscribe, toastsLogro.toasts);
  return (
    <div className="logro-pila" role="status" aria-live="polite">
      {lista.map((l) => {
        const r = rareza(l.rareza);
        return (
          <div key={l.id} className="logro-toast" style={{ '--rareza': r.color } as CSSProperties}>
            <span className="logro-icono">{l.icono ? <img src={l.icono} alt="" /> : <Trophy size={28} />}</span>
            <div className="logro-cuerpo">
              <span className="logro-titulo">{t.logroDesbloqueado}</span>
              <b className="logro-nombre">
                <Aislado texto={l.nombre} />
              </b>
              <span className="logro-juego">
                <Aislado texto={l.juego} /> · <span className="logro-rareza">{r.texto}</span>
              </span>
            </div>
            <button
              type="button"
              className="icon-btn logro-cerrar"
              title={t.cerrar}
              aria-label={t.cerrar}
              onClick={() => toastsLogro.cerrar(l.id)}
            >
              <X size={16} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
