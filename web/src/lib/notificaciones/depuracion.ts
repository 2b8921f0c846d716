// Browser mode against the stand-in server: page tests raise the achievement toasts that a
// running game will raise. Compiled out of production builds.
import { tarjetasAmigos } from './tarjetas';
import { toastsLogro } from './logros';

if (import.meta.env.VITE_PUENTE_FALSO === '1' && typeof window !== 'undefined') {
  (window as unknown as { __avisos: unknown }).__avisos = {
    tarjetasAmigos,
    toastsLogro,
  };
}
