// The friends feature's first-screen part: the friends button, the lazy panel/dock and profile,
// and the hooks other features reach friends and chat through.
import { lazy, Suspense, useSyncExternalStore } from 'react';
import { Users } from 'lucide-react';
import { comunidadEnVivo } from '../../lib/comunidad';
import * as ganchosJuegos from '../../lib/juegos/ganchos';
import { perezoso } from '../../lib/perezoso';
import { gruposChat } from '../grupos';
import { fijarGanchos } from '../../lib/notificaciones';
import { conectarGrupos } from './integracion';
import { textoTituloBoton } from './titulo';
import { useTextosAmigos } from './textos';

/** The panel and dock (the frame fetches their module ahead, when idle). */
export const CapaPerezosa = perezoso(() => import('./Capa'), 'amigos');
const Perfil = lazy(() => import('./Perfil'));
const ListaCompacta = lazy(() => import('./ListaCompacta'));


export function BotonAmigos() {
  const t = useTextosAmigos();
  const s = useSyncExternalStore(comunidadEnVivo.subscribe, comunidadEnVivo.estado);
  const g = useSyncExternalStore(gruposChat.subscribe, gruposChat.estado);
  if (s.conexion === 'apagado' && !s.yo) return null;
  const conectados = s.amigos.filter((a) => a.presencia?.estado !== 'desconectado').length;
  const n = s.amigos.reduce((x, a) => x + (a.noLeidos ?? 0), 0) + s.recibidas.length + g.grupos.reduce((x, y) => x + (y.noLeidos ?? 0), 0);
  return (
    <button
      type="button"
      className={`btn-amigos${s.panel ? ' on' : ''}`}
      title={textoTituloBoton(t, n, s.conexion === 'no_disponible')}
      onClick={() => comunidadEnVivo.alternarPanel()}
    >
      <Users size={16} />
      <span>{t.amigos}</span>
      <span className="btn-amigos-n">{conectados}</span>
      {n > 0 && <span className="ci-insignia">{n > 99 ? '99+' : n}</span>}
    </button>
  );
}

/** The panel and dock, mounted once either is needed. */
export function CapaAmigos() {
  const s = useSyncExternalStore(comunidadEnVivo.subscribe, comunidadEnVivo.estado);
  if (!s.panel && s.abiertos.length === 0) return null;
  return (
    <Suspense fallback={null}>
      <CapaPerezosa />
    </Suspense>
  );
}

/** The friend list alone (the overlay's friends card). */
export function ListaAmigosCompacta() {
  return (
    <Suspense fallback={null}>
      <ListaCompacta />
    </Suspense>
  );
}

export function PerfilCapa({ id }: { id: string }) {
  const t = useTextosAmigos();
  return (
    <Suspense
      fallback={
        <div className="pf-fondo">
          <div className="pf-tarjeta glass">
            <p className="pf-cargando">{t.cargando}</p>
          </div>
        </div>
      }
    >
      <Perfil key={id} id={id} />
    </Suspense>
  );
}

/** Hooks the bottom bar and notices use; answers their removal. */
export function registrarAmigos(): () => void {
  const quitarBoton = ganchosJuegos.registrar({ BotonAmigos });
  const quitarAvisos = fijarGanchos({
    chat: (id) => comunidadEnVivo.abrirChat(id),
    solicitudes: () => comunidadEnVivo.abrirPanel('solicitudes'),
    responderSolicitud: (id, aceptar) => comunidadEnVivo.responder(id, aceptar),
  });
  conectarGrupos();
  return () => {
    quitarBoton();
    quitarAvisos();
  };
}
