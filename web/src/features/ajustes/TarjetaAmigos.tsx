import { useSyncExternalStore } from 'react';
import { idiomaActual } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import { comunidadEnVivo, type Privacidad } from '../../lib/comunidad';
import { PORTAL } from '../../lib/config';
import { abrirExterno } from '../../lib/enlaces';
import { Casilla, Chips, Falla, Tarjeta, useTarea } from './comunes';

/** Who reaches the user and what friends see; shown once the community profile is loaded. */
export function TarjetaAmigos() {
  const t = useT();
  const yo = useSyncExternalStore(comunidadEnVivo.subscribe, () => comunidadEnVivo.estado().yo);
  const { ocupado, error, correr } = useTarea();
  if (!yo) return null;
  const p = yo.privacidad ?? ({ solicitudes: 'todos', mostrarJugando: true } as Privacidad);
  // Only the changed key goes to the server.
  const cambiar = (c: Partial<Privacidad>) => void correr(async () => void (await comunidadEnVivo.privacidad(c)));
  const perfil = `${PORTAL}${idiomaActual() === 'en' ? '/en' : ''}/u/${encodeURIComponent(yo.usuario)}`;
  return (
    <Tarjeta titulo={t.friendsAndChat} id="amigos">
      <h4>{t.whoCanRequest}</h4>
      <Chips
        opciones={[
          ['todos', t.everyone],
          ['nadie', t.nobody],
        ]}
        valor={p.solicitudes === 'nadie' ? 'nadie' : 'todos'}
        deshabilitado={ocupado}
        alElegir={(solicitudes) => cambiar({ solicitudes })}
      />
      <Casilla texto={t.showPlaying} marcada={p.mostrarJugando !== false} deshabilitada={ocupado} alCambiar={(mostrarJugando) => cambiar({ mostrarJugando })} />
      {typeof p.mostrarUltimaConexion === 'boolean' && (
        <Casilla
          texto={t.showLastSeen}
          marcada={p.mostrarUltimaConexion}
          deshabilitada={ocupado}
          alCambiar={(mostrarUltimaConexion) => cambiar({ mostrarUltimaConexion })}
        >
          <small>{t.showLastSeenHint}</small>
        </Casilla>
      )}
      <Casilla
        texto={t.showPublicProfile}
        marcada={p.perfilPublico !== false}
        deshabilitada={ocupado}
        alCambiar={(perfilPublico) => cambiar({ perfilPublico })}
      />
      <p className="hint">
        {t.publicProfileHint}{' '}
        <button type="button" className="link-btn" onClick={() => abrirExterno(perfil)}>
          {t.viewPublicProfile}
        </button>
      </p>
      <Falla texto={error} />
    </Tarjeta>
  );
}
