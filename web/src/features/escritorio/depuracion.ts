// Browser mode against the stand-in server: page tests mark games as running, which play sessions
// do in the real client.
export function exponerDepuracion(): void {
  // Loaded late on purpose: the fake bridge must be in place before anything reads the bridge.
  void import('../../lib/juegos/ejecucion').then((ejecucion) => {
    (window as unknown as { __escritorio: unknown }).__escritorio = {
      marcar: ejecucion.marcar,
      desmarcar: ejecucion.desmarcar,
    };
  });
}
