import { useSyncExternalStore } from 'react';
import { Download, ShieldAlert, X } from 'lucide-react';
import { BarraVentana } from '../../componentes/BarraVentana';
import { tamano } from '../../i18n/formatos';
import { rellenar } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import { regionArrastre } from '../../lib/arrastre';
import * as ejecucion from '../../lib/juegos/ejecucion';
import * as actualizacion from './almacen';

const hayJuegos = () => ejecucion.titulosCorriendo().length > 0;

/** The update notice: a box at the bottom right, or a dialog that nothing closes when mandatory. */
export function AvisoActualizacion() {
  const t = useT();
  const e = useSyncExternalStore(actualizacion.subscribe, actualizacion.estado);
  const jugando = useSyncExternalStore(ejecucion.subscribe, hayJuegos);
  if (!e) return null;
  const obligatoria = e.obligatoria;
  const titulo = obligatoria ? t.updateRequired : t.updateAvailableTitle;
  const conBotones = e.fase === 'disponible' || e.fase === 'error';
  const principal =
    e.fase === 'error' ? t.retry : e.deb ? t.updateDownloadNew : obligatoria ? t.updateNow : t.updateInstallRestart;
  const porcentaje = e.total > 0 ? Math.min(100, (e.bajado / e.total) * 100) : 0;

  const tarjeta = (
    <div
      className={obligatoria ? 'upd-tarjeta glass obligatoria' : 'upd-tarjeta glass'}
      role={obligatoria ? 'alertdialog' : 'status'}
      aria-label={titulo}
      data-fase={e.fase}
    >
      <div className="upd-cabeza">
        {obligatoria ? <ShieldAlert size={18} className="upd-icono" /> : <Download size={18} className="upd-icono" />}
        <b className="upd-titulo">{titulo}</b>
        {!obligatoria && e.fase === 'disponible' && (
          <button type="button" className="icon-btn upd-cerrar" title={t.later} aria-label={t.later} onClick={actualizacion.masTarde}>
            <X size={15} />
          </button>
        )}
      </div>
      <p className="upd-versiones">{rellenar(t.updateFromTo, { actual: e.actual, nueva: e.version })}</p>
      {e.notas && <p className="upd-notas">{e.notas}</p>}
      {e.fase === 'descargando' && (
        <div className="upd-progreso">
          <div className="bar live">
            <i style={{ width: `${porcentaje}%` }} />
          </div>
          <span className="hint">{e.total > 0 ? `${tamano(e.bajado)} / ${tamano(e.total)}` : t.updateDownloading}</span>
        </div>
      )}
      {e.fase === 'instalando' && <p className="upd-estado">{t.updateInstalling}</p>}
      {e.fase === 'error' && (
        <p className="upd-error">
          {t.updateFailed} {e.error}
        </p>
      )}
      {e.fase === 'disponible' && e.deb && (
        <p className="hint upd-pista">
          {t.updateDebHint} <span className="upd-enlace">{actualizacion.PAGINA_DESCARGA}</span>
        </p>
      )}
      {conBotones && jugando && <p className="hint upd-pista">{t.updateCloseGames}</p>}
      {conBotones && (
        <div className="upd-acciones">
          {!obligatoria && (
            <button type="button" className="btn-play btn-no" onClick={actualizacion.masTarde}>
              {t.later}
            </button>
          )}
          <button
            type="button"
            className="btn-play upd-principal"
            disabled={jugando}
            title={jugando ? t.updateCloseGames : undefined}
            onClick={() => void actualizacion.instalar()}
          >
            {principal}
          </button>
        </div>
      )}
    </div>
  );
  if (!obligatoria) return <div className="upd-caja">{tarjeta}</div>;
  // The frameless window keeps a frame over the lock: it can still be moved, minimised and closed.
  return (
    <div className="upd-bloqueo">
      <div className="upd-marco" {...regionArrastre}>
        <BarraVentana />
      </div>
      {tarjeta}
    </div>
  );
}
