// What the community sees us play. The live connection re-announces it after a reconnect.
import { enviarComunidad } from '../comunidad/registro';

export function anunciarJugando(juego: string | null): void {
  enviarComunidad({ tipo: 'jugando', juego });
}
