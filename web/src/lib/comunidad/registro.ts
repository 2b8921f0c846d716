// The community socket's message registry: every feature hears every server message through
// `escucharComunidad` and sends its own through `enviarComunidad`. The connection module owns the
// socket and feeds this registry; nothing here opens or closes anything.

export type MensajeComunidad = { tipo: string; [campo: string]: unknown };
type Oyente = (m: MensajeComunidad) => void;

const oyentes = new Set<Oyente>();
let socket: { readyState: number; send(texto: string): void } | null = null;
const ABIERTO = 1;

export function escucharComunidad(oyente: Oyente): () => void {
  oyentes.add(oyente);
  return () => oyentes.delete(oyente);
}

/** Sends when the socket is open; otherwise the message is dropped (presence is re-announced on connect). */
export function enviarComunidad(m: MensajeComunidad): void {
  if (socket?.readyState !== ABIERTO) return;
  socket.send(JSON.stringify(m));
}

/** Hands a message to every listener; one failing listener does not keep it from the others. */
export function emitirComunidad(m: MensajeComunidad): void {
  for (const o of [...oyentes]) {
    try {
      o(m);
    } catch (e) {
      console.warn('[Tarvelan] comunidad:', m.tipo, e);
    }
  }
}

/** The connection module tells which socket is current (null when none). */
export function fijarSocketComunidad(s: typeof socket): void {
  socket = s;
}
