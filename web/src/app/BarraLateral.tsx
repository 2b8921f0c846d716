import { useSyncExternalStore } from 'react';
import { Library, Settings, ShieldCheck, Store, Users, Wifi, WifiOff } from 'lucide-react';
import { Marca } from '../componentes/Marca';
import { useIdioma, elegir } from '../i18n/idioma';
import { useT } from '../i18n/tabla';
import * as conectividad from '../lib/conectividad';
import type { Sesion } from '../lib/sesion';
import { navegacion, type Vista } from './navegacion';
import { soloEnLinea } from '../lib/marco';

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
      <div className="side-espacio" />
      <button type="button" className="user" title={t.account} onClick={() => navegacion.seccion('ajustes')}>
        <span className="user-avatar" aria-hidden="true" />
        <span className="user-datos">
          <span className="user-nombre">{u.username || 'Tarvelan_User'}</span>
          <span className="user-estado">
            <span className={offline ? 'punto apagado' : 'punto'} />
            {offline ? elegir('Sin conexión', 'Offline') : t.connected}
          </span>
          <span className="user-nivel">
            {t.level} {u.level || 1}
          </span>
        </span>
      </button>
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
    </aside>
  );
}
