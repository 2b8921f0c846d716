// The game selected in the library: the signed-in frame, play requests and notifications point at
// a game through here before opening the view.
import { crearHub } from '../hub';

const hub = crearHub();
let actual: string | null = null;

export const subscribe = hub.subscribe;

export function get(): string | null {
  return actual;
}

export function set(id: string | null): void {
  if (id === actual) return;
  actual = id;
  hub.emit();
}
