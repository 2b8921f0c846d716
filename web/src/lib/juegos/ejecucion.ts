// Games running now. Play sessions fill it; until then it stays empty and nothing counts as running.
import { crearHub } from '../hub';

const hub = crearHub();
let enMarcha = new Map<string, string>();

export const subscribe = hub.subscribe;
export const corriendo = (gameId: string): boolean => enMarcha.has(gameId);
export const titulosCorriendo = (): string[] => [...enMarcha.values()];

export function marcar(gameId: string, titulo: string): void {
  enMarcha = new Map(enMarcha).set(gameId, titulo);
  hub.emit();
}

export function desmarcar(gameId: string): void {
  if (!enMarcha.has(gameId)) return;
  enMarcha = new Map(enMarcha);
  enMarcha.delete(gameId);
  hub.emit();
}
