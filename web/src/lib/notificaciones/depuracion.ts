// Browser mode against the stand-in server: page tests raise the notices that the community
// socket and play sessions will raise. Compiled out of production builds.
import { avisarPresencia, manejarNotificacionSocket } from './fuentes';
import { fijarGanchos } from './ganchos';
import { tarjetasAmigos } from './tarjetas';
import { toastsLogro } from './logros';

if (import.meta.env.VITE_PUENTE_FALSO === '1' && typeof window !== 'undefined') {
  (window as unknown as { __avisos: unknown }).__avisos = {
    avisarPresencia,
    fijarGanchos,
    manejarNotificacionSocket,
    tarjetasAmigos,
    toastsLogro,
  };
}
