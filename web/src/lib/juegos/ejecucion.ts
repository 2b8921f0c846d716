// Games running now (started from the library or attached through the local channel), with the
// mode each play session started in. Kept free of other page modules: browser mode loads it before
// the fake bridge is in place.
import { crearHub } from '../hub';

export type Modo = 'online' | 'offline';

const hub = crearHub();
// Replaced on every change, so subscribers can compare snapshots; Map keeps start order.
let enMarcha = new Map<string, { titulo: string; modo: Modo }>();
let conjunto: ReadonlySet<string> = new Set();

export const subscribe = hub.subscribe;
export const corriendo = (gameId: string): boolean => enMarcha.has(gameId);
/** The running set, in start order. */
export const running = (): ReadonlySet<string> => conjunto;
/** Titles of the running games in start order (the recorded title, else the id). */
export const titulosCorriendo = (): string[] => [...enMarcha].map(([id, j]) => j.titulo || id);
export const modoDe = (gameId: string): Modo | undefined => enMarcha.get(gameId)?.modo;

function publicar(nuevo: Map<string, { titulo: string; modo: Modo }>): void {
  enMarcha = nuevo;
  conjunto = new Set(nuevo.keys());
  hub.emit();
}

export function marcar(gameId: string, titulo: string, modo: Modo = 'online'): void {
  publicar(new Map(enMarcha).set(gameId, { titulo, modo }));
}

/** Takes the game out of the running set; answers the mode it was recorded with, if any. */
export function desmarcar(gameId: string): Modo | undefined {
  const previo = enMarcha.get(gameId);
  if (!previo) return undefined;
  const nuevo = new Map(enMarcha);
  nuevo.delete(gameId);
  publicar(nuevo);
  return previo.modo;
}

/** Tests start with nothing running. */
export function reiniciarParaPruebas(): void {
  enMarcha = new Map();
  conjunto = new Set();
}
