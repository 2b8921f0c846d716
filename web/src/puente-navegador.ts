// Browser mode against the stand-in server: with "?puente=falso" the page runs its in-shell paths
// over a fake bridge. Compiled out of production builds.
import { puenteFalsoNavegador } from './lib/puente-falso';

if (import.meta.env.VITE_PUENTE_FALSO === '1' && new URLSearchParams(location.search).has('puente')) {
  const p = puenteFalsoNavegador();
  window.__TARVELAN__ = p;
  (window as unknown as { __puenteFalso: unknown }).__puenteFalso = p;
}
