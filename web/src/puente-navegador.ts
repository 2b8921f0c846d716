// Browser mode against the stand-in server: with "?puente=falso" the page runs its in-shell paths
// over a fake bridge. Compiled out of production builds.
import { puenteFalsoNavegador } from './lib/puente-falso';
import { crearActualizadorFalso } from './features/autoactualizacion/actualizador-falso';
import { exponerDepuracion } from './features/escritorio/depuracion';

if (import.meta.env.VITE_PUENTE_FALSO === '1' && new URLSearchParams(location.search).has('puente')) {
  const p = puenteFalsoNavegador();
  const actualizador = crearActualizadorFalso(p.disparar);
  Object.assign(p.comandos, actualizador.comandos);
  window.__TARVELAN__ = p;
  (window as unknown as { __puenteFalso: unknown }).__puenteFalso = Object.assign(p, { actualizador });
  exponerDepuracion();
}
