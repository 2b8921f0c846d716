import { useEffect, useRef, useSyncExternalStore } from 'react';
import { elegir, useIdioma } from '../../i18n/idioma';
import * as ajustes from '../../lib/ajustes';
import { ChevronUp, Pause, Play, RotateCcw, X } from 'lucide-react';
import { useT } from '../../i18n/tabla';
import { tamano, velocidad } from '../../i18n/formatos';
import * as conectividad from '../../lib/conectividad';
import * as descargas from '../../lib/juegos/descargas';
import * as ganchos from '../../lib/juegos/ganchos';
import type { TrabajoDescarga } from '../../lib/juegos/tipos';
import { avisar } from '../../lib/avisos';
import { aTexto, enShell, ventanaActual } from '../../lib/puente';
import * as panel from './panelDescargas';
import { resumenDescargas } from './reglas';

// A refused command leaves the job as it was; the user hears why.
const hacer = (f: () => Promise<void>) => void f().catch((e) => avisar(aTexto(e)));

function Trabajo({ j }: { j: TrabajoDescarga }) {
  const t = useT();
  const corriendo = j.phase === 'downloading' || j.phase === 'retrying';
  const porcentaje = descargas.porcentaje(j);
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  let linea = j.phase === 'error' ? descargas.textoError(j, offline) : `${tamano(j.downloaded)} / ${tamano(j.total)}`;
  if (j.phase !== 'error') {
    if (j.filesTotal > 0) linea += ` · ${j.filesDone}/${j.filesTotal} ${t.files}`;
    if (corriendo && j.speed > 0) linea += ` · ${velocidad(j.speed)}`;
  }
  const cancelable = !['extracting', 'done', 'verifying'].includes(j.phase);
  return (
    <li className="dl-item" data-juego={j.gameId}>
      <div className="dl-cabeza">
        <span className="dl-titulo">{j.title}</span>
        <span className={`dl-state ${j.phase}`}>{descargas.textoEstado(j, t)}</span>
      </div>
      <div className={j.phase === 'downloading' ? 'bar live' : 'bar'}>
        <i style={{ width: `${porcentaje}%` }} />
      </div>
      <div className="dl-pie">
        <span className={j.phase === 'error' ? 'dl-linea dl-error' : 'dl-linea'}>{linea}</span>
        <span className="dl-botones">
          {corriendo && (
            <button type="button" className="icon-btn" title={t.pause} onClick={() => hacer(() => descargas.pause(j.gameId))}>
              <Pause size={15} />
            </button>
          )}
          {(j.phase === 'paused' || j.phase === 'error') && (
            <button
              type="button"
              className="icon-btn"
              title={j.phase === 'error' ? t.retry : t.resume}
              onClick={() => hacer(() => descargas.resume(j.gameId))}
            >
              {j.phase === 'error' ? <RotateCcw size={15} /> : <Play size={15} />}
            </button>
          )}
          {cancelable && (
            <button
              type="button"
              className="icon-btn peligro"
              title={t.cancel}
              onClick={() => hacer(() => descargas.cancel(j.gameId))}
            >
              <X size={15} />
            </button>
          )}
        </span>
      </div>
    </li>
  );
}

function ListaDescargas({ trabajos }: { trabajos: TrabajoDescarga[] }) {
  const t = useT();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const fuera = (e: MouseEvent) => {
      const objetivo = e.target as Element | null;
      if (ref.current?.contains(objetivo)) return;
      if (objetivo?.closest?.('[data-fuera-descargas]')) return;
      panel.cerrar();
    };
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') panel.cerrar();
    };
    window.addEventListener('mousedown', fuera);
    window.addEventListener('keydown', tecla);
    return () => {
      window.removeEventListener('mousedown', fuera);
      window.removeEventListener('keydown', tecla);
    };
  }, []);
  return (
    <div ref={ref} className="dl-list glass" role="dialog" aria-label={t.activeDownloads}>
      <h4>{t.activeDownloads}</h4>
      {trabajos.length === 0 ? (
        <p className="empty">{t.noDownloads}</p>
      ) : (
        <ul className="dl-items scroll">
          {trabajos.map((j) => (
            <Trabajo key={j.gameId} j={j} />
          ))}
        </ul>
      )}
    </div>
  );
}

/** Footer of the signed-in frame: every download job, summed up, with its list. */
export function BarraDescargas() {
  const t = useT();
  const trabajos = useSyncExternalStore(descargas.subscribe, descargas.list);
  const abierto = useSyncExternalStore(panel.subscribe, panel.estaAbierto);
  const { BotonAmigos } = useSyncExternalStore(ganchos.subscribe, ganchos.get);
  const r = resumenDescargas(trabajos);
  const estado = r.cantidad === 1 ? ` · ${descargas.textoEstado(trabajos[0], t)}` : '';
  const etiqueta =
    r.cantidad === 0 ? t.noDownloads : r.cantidad === 1 ? `${trabajos[0].title}${estado}` : `${t.activeDownloads} (${r.cantidad})`;
  // A single job's label already ends with its state: "paused" is not said twice.
  const textoVelocidad = r.velocidad === 'pausa' ? (estado ? '' : t.paused) : r.velocidad === null ? '' : velocidad(r.velocidad);
  return (
    <footer className="bottombar glass">
      <div />
      <div className="dl-resumen-celda">
        <button
          type="button"
          className={abierto ? 'dl-resumen abierto' : 'dl-resumen'}
          aria-expanded={abierto}
          title={t.activeDownloads}
          {...panel.MARCA_TOGGLE}
          onClick={panel.alternar}
        >
          <span className="dl-resumen-texto">
            {/* A long title gives way, never the state after it. */}
            <span className="dl-etiqueta" title={etiqueta}>
              {estado ? (
                <>
                  <span className="dl-etiqueta-titulo">{trabajos[0].title}</span>
                  <span className="dl-etiqueta-estado">{estado}</span>
                </>
              ) : (
                etiqueta
              )}
            </span>
            <span className={r.vivo ? 'bar main-bar live' : 'bar main-bar'}>
              <i style={{ width: `${r.porcentaje}%` }} />
            </span>
            <span className="dl-velocidad">{textoVelocidad}</span>
          </span>
          <ChevronUp size={16} className="dl-flecha" />
        </button>
        {abierto && <ListaDescargas trabajos={trabajos} />}
      </div>
      <div className="dl-amigos">{BotonAmigos && <BotonAmigos />}</div>
      <div className="dl-fin">
        <ControlVolumen />
        {enShell() && (
          <button type="button" className="icon-btn" title="Cerrar" onClick={() => void ventanaActual()?.cerrar()}>
            <X size={16} />
          </button>
        )}
      </div>
    </footer>
  );
}

/** Volume of the page's own sounds, at the right end of the bar. */
function ControlVolumen() {
  useIdioma();
  const v = useSyncExternalStore(ajustes.subscribe, ajustes.volumen);
  const texto = elegir('Volumen de los sonidos', 'Sound volume');
  return (
    <input
      type="range"
      className="volume"
      min={0}
      max={1}
      step={0.05}
      value={v}
      title={texto}
      aria-label={texto}
      style={{ ['--v' as string]: `${Math.round(v * 100)}%` }}
      onChange={(e) => ajustes.update({ volumen: Number(e.target.value) })}
    />
  );
}
