import { useEffect, useState, useSyncExternalStore } from 'react';
import { BarChart3, Coins, LayoutDashboard, Library, Settings, ShieldCheck, Store, Users, Wifi, WifiOff } from 'lucide-react';
import { Marca } from '../componentes/Marca';
import * as actualizacion from '../features/autoactualizacion/almacen';
import { versionApp, versionConocida } from '../lib/version';
import { FotoAvatar } from '../features/escritorio/FotoAvatar';
import { abrirPortal, tipoPortal, type SeccionPortal } from '../features/escritorio/portal';
import { useIdioma, elegir } from '../i18n/idioma';
import { useT } from '../i18n/tabla';
import * as conectividad from '../lib/conectividad';
import * as monedas from '../lib/juegos/monedas';
import { soloEnLinea } from '../lib/marco';
import { notificaciones } from '../lib/notificaciones';
import type { Sesion } from '../lib/sesion';
import { navegacion, type Vista } from '../lib/navegacion';

type Abriendo = 'panel' | 'estadisticas' | 'todos' | null;

function EntradasPortal({ rol, offline }: { rol: string; offline: boolean }) {
  const t = useT();
  const [abriendo, setAbriendo] = useState<Abriendo>(null);
  const tipo = tipoPortal(rol);
  if (!tipo) return null;
  const abrir = (cual: Exclude<Abriendo, null>, ir: SeccionPortal | null, forzar = false) => () => {
    setAbriendo(cual);
    void abrirPortal(rol, ir, forzar).finally(() => setAbriendo(null));
  };
  const bloqueado = offline || abriendo !== null;
  const titulo = (texto: string) => (offline ? t.notAvailableOffline : texto);
  return (
    <div className="side-portal">
      <button
        type="button"
        className="nav-item side-portal-item"
        data-portal="panel"
        disabled={bloqueado}
        title={titulo(tipo === 'admin' ? t.panelAdminHint : t.panelDevHint)}
        onClick={abrir('panel', null)}
      >
        <LayoutDashboard size={18} />
        <span>{abriendo === 'panel' ? t.panelOpening : t.panel}</span>
      </button>
      <button
        type="button"
        className="nav-item side-portal-item"
        data-portal="estadisticas"
        disabled={bloqueado}
        title={titulo(elegir('Descargas, jugadores y compartir de tus títulos', 'Downloads, players and sharing of your titles'))}
        onClick={abrir('estadisticas', 'estadisticas')}
      >
        <BarChart3 size={18} />
        <span>{abriendo === 'estadisticas' ? t.panelOpening : elegir('Estadísticas', 'Statistics')}</span>
      </button>
      {tipo === 'admin' && (
        <button
          type="button"
          className="link-btn side-portal-todos"
          data-portal="todos"
          disabled={bloqueado}
          title={offline ? t.notAvailableOffline : undefined}
          onClick={abrir('todos', 'estadisticas', true)}
        >
          {abriendo === 'todos' ? t.panelOpening : elegir('Ver todos los títulos (admin)', 'See all titles (admin)')}
        </button>
      )}
    </div>
  );
}

function BotonVersion() {
  const t = useT();
  const [version, setVersion] = useState(versionConocida);
  const [buscando, setBuscando] = useState(false);
  useEffect(() => {
    let vivo = true;
    void versionApp().then((v) => vivo && setVersion(v));
    return () => {
      vivo = false;
    };
  }, []);
  if (!version) return null;
  return (
    <button
      type="button"
      className="side-version"
      title={t.checkUpdates}
      disabled={buscando}
      onClick={() => {
        setBuscando(true);
        void actualizacion.buscarManual().finally(() => setBuscando(false));
      }}
    >
      {buscando ? t.checkingUpdates : `Tarvelan Launcher v${version}`}
    </button>
  );
}

function Saldo({ usuario }: { usuario: string }) {
  const t = useT();
  const saldo = useSyncExternalStore(monedas.subscribe, monedas.saldo);
  // Loaded for each user and dropped when the shell goes, so no balance outlives its owner.
  useEffect(() => {
    void monedas.cargar();
    return monedas.limpiar;
  }, [usuario]);
  return (
    <div className="side-saldo">
      <span className="side-monedas" title={t.coinsName}>
        <Coins size={15} />
        <b>{saldo ? monedas.formatoMonedas(saldo.total) : '0 TVC'}</b>
      </span>
      <button type="button" className="side-comprar" disabled title={t.comingSoon}>
        {t.buyCoins}
        <small>{t.comingSoon}</small>
      </button>
    </div>
  );
}

export function BarraLateral({ sesion }: { sesion: Sesion }) {
  const t = useT();
  useIdioma();
  useSyncExternalStore(navegacion.subscribe, navegacion.estado);
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  const manual = useSyncExternalStore(conectividad.subscribe, conectividad.esManual);
  const actual = navegacion.actual().v;
  const entradas: { v: Vista; texto: string; icono: typeof Store }[] = [
    { v: 'tienda', texto: t.store, icono: Store },
    { v: 'biblioteca', texto: t.library, icono: Library },
    { v: 'comunidad', texto: t.community, icono: Users },
    { v: 'ajustes', texto: t.settings, icono: Settings },
  ];
  if (sesion.user.role === 'admin') entradas.push({ v: 'revision', texto: t.review, icono: ShieldCheck });
  const u = sesion.user;
  return (
    <aside className="sidebar">
      <Marca />
      <nav className="side-nav">
        {entradas.map(({ v, texto, icono: Icono }) => {
          const bloqueada = offline && soloEnLinea(v);
          return (
            <button
              key={v}
              type="button"
              data-vista={v}
              className={actual === v ? 'nav-item active' : 'nav-item'}
              disabled={bloqueada}
              title={bloqueada ? t.notAvailableOffline : undefined}
              onClick={() => navegacion.seccion(v)}
            >
              <Icono size={18} />
              <span>{texto}</span>
            </button>
          );
        })}
      </nav>
      <EntradasPortal rol={u.role} offline={offline} />
      <div className="side-espacio" />
      <div className="user">
        <button
          type="button"
          className="user-avatar"
          title={t.changePhoto}
          aria-label={t.changePhoto}
          onClick={() => notificaciones.ir({ a: 'avatares' })}
        >
          <FotoAvatar foto={u.avatar} />
        </button>
        <button type="button" className="user-datos" title={t.account} onClick={() => navegacion.seccion('ajustes')}>
          <span className="user-nombre">{u.username || 'Tarvelan_User'}</span>
          <span className="user-estado">
            <span className={offline ? 'punto apagado' : 'punto'} />
            {offline ? elegir('Sin conexión', 'Offline') : t.connected}
          </span>
          <span className="user-nivel">
            {t.level} {u.level || 1}
          </span>
        </button>
      </div>
      <button
        type="button"
        className="side-offline"
        onClick={() => (offline ? void conectividad.volver() : conectividad.pasarSinConexion())}
      >
        {offline ? <Wifi size={14} /> : <WifiOff size={14} />}
        {!offline
          ? elegir('Pasar a modo sin conexión', 'Go offline')
          : manual
            ? elegir('Volver a conectarse', 'Go online')
            : elegir('Reintentar conexión', 'Retry connection')}
      </button>
      <Saldo usuario={u.id} />
      <BotonVersion />
    </aside>
  );
}
