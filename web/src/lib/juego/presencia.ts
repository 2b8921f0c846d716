// What the community sees us play; the live connection remembers it and says it again after a reconnect.
import { comunidadEnVivo } from '../comunidad';

export function anunciarJugando(juego: string | null): void {
  comunidadEnVivo.jugando(juego);
}
