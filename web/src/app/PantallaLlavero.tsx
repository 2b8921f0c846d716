import { BarraVentana } from '../componentes/BarraVentana';
import { elegir } from '../i18n/idioma';
import { regionArrastre } from '../lib/arrastre';

const enLinux = () => /Linux/.test(navigator.userAgent) && !/Android/.test(navigator.userAgent);

// Shown before the app exists, so it styles itself inline. The window has no system frame: it
// carries the window buttons and drag region the other screens have, as far in from the window's
// edges as theirs (the edges themselves resize the window). Like their panel it leaves the window's
// margin unpainted: a window drawn without compositing keeps what the page once painted there,
// under the panel's glow, after this screen is gone.
export function PantallaLlavero({ esperando, reintentar }: { esperando: boolean; reintentar: () => void }) {
  const linux = enLinux();
  return (
    <div className="frame">
      <div
        role="alert"
        {...regionArrastre}
        style={{
          position: 'relative',
          height: '100%',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          padding: 24,
          overflow: 'hidden',
          borderRadius: 16,
          background: '#0B1220',
          boxShadow: 'inset 0 0 0 1px #78c8f029',
          color: '#F2F7FB',
        }}
      >
        <div style={{ position: 'absolute', top: 0, left: 0, right: 0, height: 26 }}>
          <BarraVentana clase="winbar" />
        </div>
        <div style={{ maxWidth: 520, display: 'flex', flexDirection: 'column', gap: 14 }}>
          <h1 style={{ fontSize: 22 }}>
            {linux
              ? elegir('Desbloqueá el llavero del sistema para continuar', 'Unlock the system keyring to continue')
              : elegir('El almacén seguro del sistema no responde', 'The system secure storage is not responding')}
          </h1>
          <p style={{ color: '#C9D6E3' }}>
            {elegir(
              'Tarvelan guarda tu sesión cifrada en el almacén seguro del sistema y todavía no pudo leerla.',
              'Tarvelan keeps your session encrypted in the system secure storage and could not read it yet.',
            )}
          </p>
          {linux && (
            <ol style={{ paddingLeft: 20, display: 'flex', flexDirection: 'column', gap: 6 }}>
              <li>
                {elegir(
                  'Abrí «Contraseñas y claves» (Seahorse) o la app de llavero de tu escritorio.',
                  'Open “Passwords and Keys” (Seahorse) or your desktop keyring app.',
                )}
              </li>
              <li>
                {elegir(
                  'Desbloqueá el llavero «Inicio de sesión» con tu contraseña.',
                  'Unlock the “Login” keyring with your password.',
                )}
              </li>
              <li>
                {elegir(
                  'Volvé acá y tocá «Reintentar» (o esperá: el launcher sigue solo cuando el llavero responde).',
                  'Come back and press “Retry” (or wait: the launcher continues on its own when the keyring answers).',
                )}
              </li>
            </ol>
          )}
          <button type="button" className="btn-install" disabled={esperando} onClick={reintentar}>
            {esperando ? elegir('Esperando al llavero…', 'Waiting for the keyring…') : elegir('Reintentar', 'Retry')}
          </button>
        </div>
      </div>
    </div>
  );
}
