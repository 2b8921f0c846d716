import { randomBytes } from 'node:crypto';

export class ErrorHttp extends Error {
  constructor(status, message, extra = {}) {
    super(message);
    this.status = status;
    this.extra = extra;
  }
}

export const nuevoId = (bytes = 24) => randomBytes(bytes).toString('hex');

const ABIERTO = 1;

/** Sends a socket message to every open community socket of a user; answers how many got it. */
export function enviarAUsuario(ctx, usuarioId, mensaje) {
  let enviadas = 0;
  for (const ws of ctx.sockets) {
    if (ws.usuarioId !== usuarioId || ws.readyState !== ABIERTO) continue;
    ws.send(JSON.stringify(mensaje));
    enviadas++;
  }
  return enviadas;
}

/** Whether a user has an authenticated community socket open. */
export function conectado(ctx, usuarioId) {
  for (const ws of ctx.sockets) if (ws.usuarioId === usuarioId && ws.readyState === ABIERTO) return true;
  return false;
}

/** The language a request asks for (the client's Accept-Language): "en" or "es". */
export const idiomaDe = (req) => (/^en\b/i.test(req?.headers?.['accept-language'] ?? '') ? 'en' : 'es');
