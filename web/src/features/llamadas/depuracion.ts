// Browser mode against the stand-in server: page tests reach the call store and plug in the
// names and call permissions the community's stores will give. Compiled out of production builds.
import { agregarFuente } from './directorio';
import { llamadas } from './llamadas';

if (import.meta.env.VITE_PUENTE_FALSO === '1' && typeof window !== 'undefined') {
  (window as unknown as { __llamadas: unknown }).__llamadas = { llamadas, agregarFuente };
}
