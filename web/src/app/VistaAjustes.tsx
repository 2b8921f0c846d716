import { useSyncExternalStore } from 'react';
import { TarjetaSeguridad } from '../features/cuenta/TarjetaSeguridad';
import { logout } from '../features/cuenta/servicio';
import { TarjetaParental } from '../features/parental/TarjetaParental';
import { useT } from '../i18n/tabla';
import * as ajustes from '../lib/ajustes';
import type { Sesion } from '../lib/sesion';

// The account and language cards; the rest of the settings screen joins here.
export function VistaAjustes({ sesion }: { sesion: Sesion }) {
  const t = useT();
  const idioma = useSyncExternalStore(ajustes.subscribe, () => ajustes.leer('language'));
  return (
    <div className="settings-wrap scroll">
      <div className="section-head">
        <h2>{t.settings}</h2>
      </div>
      <section className="set-card glass">
        <h3>{t.language}</h3>
        <div className="chips">
          {(
            [
              ['es', 'Español'],
              ['en', 'English'],
            ] as const
          ).map(([valor, texto]) => (
            <button
              key={valor}
              type="button"
              className={idioma === valor ? 'chip on' : 'chip'}
              onClick={() => ajustes.update({ language: valor })}
            >
              {texto}
            </button>
          ))}
        </div>
      </section>
      <TarjetaParental />
      <section className="set-card glass account-row">
        <h3>{t.account}</h3>
        <p>
          <b>{sesion.user.username}</b> · {sesion.user.email}
        </p>
        <button type="button" className="btn-play" onClick={() => void logout()}>
          {t.logout}
        </button>
      </section>
      <TarjetaSeguridad />
    </div>
  );
}
