import { useLayoutEffect, useState, useSyncExternalStore, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import {
  AtSign,
  Bell,
  Check,
  Download,
  FileCheckCorner,
  Gamepad2,
  Heart,
  MessageSquare,
  Newspaper,
  Sparkles,
  Trash2,
  Trophy,
  UserPlus,
  Users,
  X,
} from 'lucide-react';
import { encabezadoDia, hora } from '../../i18n/formatos';
import { useIdioma } from '../../i18n/idioma';
import { TextoAislado } from '../../componentes/ConNombres';
import { avisar } from '../../lib/avisos';
import {
  accionCampana,
  alCambiarGanchos,
  ganchos as leerGanchos,
  icono,
  notificaciones,
  textoCampana,
  type Icono,
  type Notificacion,
} from '../../lib/notificaciones';
import { aTexto } from '../../lib/puente';
import { agruparPorDia } from './dias';
import { useTextosNotificaciones } from './textos';

const ICONOS: Record<Icono, ReactNode> = {
  download: <Download size={16} />,
  'gamepad-2': <Gamepad2 size={16} />,
  'message-square': <MessageSquare size={16} />,
  users: <Users size={16} />,
  'user-plus': <UserPlus size={16} />,
  heart: <Heart size={16} />,
  'at-sign': <AtSign size={16} />,
  sparkles: <Sparkles size={16} />,
  trophy: <Trophy size={16} />,
  newspaper: <Newspaper size={16} />,
  'file-check-corner': <FileCheckCorner size={16} />,
  bell: <Bell size={16} />,
};

const valida = (d: Date) => !Number.isNaN(d.getTime());

/** English keeps its 12-hour clock; Spanish shows 24 hours, as everywhere else in the page. */

/** Opens a notice: read first, panel closed, then its target. */
function abrir(n: Notificacion, cerrar: () => void): void {
  if (!n.leida) notificaciones.marcarLeidas([n.id]);
  cerrar();
  const accion = accionCampana(n);
  if (!accion) return;
  if ('buscarActualizacion' in accion) void leerGanchos().buscarActualizacion?.();
  else notificaciones.ir(accion.ir);
}

function Item({ n, cerrar }: { n: Notificacion; cerrar: () => void }) {
  const t = useTextosNotificaciones();
  const idioma = useIdioma();
  const g = useSyncExternalStore(alCambiarGanchos, leerGanchos);
  const [ocupado, setOcupado] = useState(false);
  const fecha = new Date(n.fecha);
  const solicitudId = n.datos.solicitudId;
  const responder =
    n.tipo === 'solicitud' && !n.leida && g.responderSolicitud && (typeof solicitudId === 'string' || typeof solicitudId === 'number')
      ? (aceptar: boolean) => {
          setOcupado(true);
          g.responderSolicitud!(String(solicitudId), aceptar)
            .then(() => notificaciones.marcarLeidas([n.id]))
            .catch((e) => avisar(aTexto(e)))
            .finally(() => setOcupado(false));
        }
      : null;
  const instalar = n.tipo === 'launcher' ? g.instalarActualizacion : undefined;
  return (
    <div
      className={n.leida ? 'campana-item' : 'campana-item nueva'}
      role="button"
      tabIndex={0}
      data-id={n.id}
      onClick={() => abrir(n, cerrar)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) abrir(n, cerrar);
      }}
    >
      <span className="campana-icono">{ICONOS[icono(n.tipo)]}</span>
      <div className="campana-cuerpo">
        <span className="campana-texto">
          <TextoAislado texto={textoCampana(n, idioma)} />
        </span>
        <span className="campana-hora">{valida(fecha) ? hora(fecha, idioma) : ''}</span>
        {(responder || instalar) && (
          <div className="campana-acciones" onClick={(e) => e.stopPropagation()}>
            {responder && (
              <>
                <button type="button" className="btn-play" disabled={ocupado} onClick={() => responder(true)}>
                  {t.aceptar}
                </button>
                <button type="button" className="btn-play btn-no" disabled={ocupado} onClick={() => responder(false)}>
                  {t.rechazar}
                </button>
              </>
            )}
            {instalar && (
              <button type="button" className="btn-play" onClick={() => void instalar()}>
                {t.instalarReiniciar}
              </button>
            )}
          </div>
        )}
      </div>
      <button
        type="button"
        className="icon-btn campana-borrar"
        title={t.borrar}
        aria-label={t.borrar}
        onClick={(e) => {
          e.stopPropagation();
          notificaciones.borrar(n.id);
        }}
      >
        {n.local ? <X size={14} /> : <Trash2 size={14} />}
      </button>
    </div>
  );
}

interface Props {
  refPanel: RefObject<HTMLDivElement | null>;
  ancla: RefObject<HTMLButtonElement | null>;
  cerrar: () => void;
}

/** Placed on the body so that it covers toasts and cards, under the bell button. */
export default function PanelCampana({ refPanel, ancla, cerrar }: Props) {
  const t = useTextosNotificaciones();
  useIdioma();
  const lista = useSyncExternalStore(notificaciones.subscribe, notificaciones.lista);
  const sinLeer = useSyncExternalStore(notificaciones.subscribe, notificaciones.sinLeer);
  const [pos, setPos] = useState<{ top: number; right: number } | null>(null);

  useLayoutEffect(() => {
    const medir = () => {
      const r = ancla.current?.getBoundingClientRect();
      if (r) setPos({ top: r.bottom + 8, right: Math.max(8, window.innerWidth - r.right) });
    };
    medir();
    window.addEventListener('resize', medir);
    return () => window.removeEventListener('resize', medir);
  }, [ancla]);

  const grupos = agruparPorDia(lista, Date.now());
  return createPortal(
    <div
      ref={refPanel}
      className="campana-panel glass"
      role="dialog"
      aria-label={t.titulo}
      style={pos ? { top: pos.top, right: pos.right } : { visibility: 'hidden' }}
    >
      <div className="campana-cabecera">
        <h3>{t.titulo}</h3>
        <button type="button" className="campana-marcar" disabled={sinLeer === 0} onClick={() => notificaciones.marcarLeidas()}>
          <Check size={14} />
          {t.marcarTodas}
        </button>
      </div>
      {lista.length === 0 ? (
        <p className="campana-vacio empty">{t.vacio}</p>
      ) : (
        <div className="campana-lista scroll">
          {grupos.map((g, i) => (
            <section key={`${g.dia}-${i}`} className="campana-dia">
              <h4>{g.cual === 'hoy' ? t.hoy : g.cual === 'ayer' ? t.ayer : valida(g.fecha) ? encabezadoDia(g.fecha) : '—'}</h4>
              {g.items.map((n) => (
                <Item key={n.id} n={n} cerrar={cerrar} />
              ))}
            </section>
          ))}
        </div>
      )}
    </div>,
    document.body,
  );
}
