// Browser mode against the stand-in server: page tests mark games as running, which play sessions
// do in the real client.
import * as ejecucion from '../../lib/juegos/ejecucion';

export function exponerDepuracion(): void {
  (window as unknown as { __escritorio: unknown }).__escritorio = {
    marcar: ejecucion.marcar,
    desmarcar: ejecucion.desmarcar,
  };
}
