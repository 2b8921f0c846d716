// Reconnection timing of the community socket.

export const LATIDO_MS = 30_000;
export const INACTIVO_MS = 600_000;
export const CODIGO_AUTH_RECHAZADA = 4401;

/** Wait before attempt n + 1, n counting the failed attempts so far (1 after the first failure). */
export function esperaReconexion(n: number, azar: () => number = Math.random): number {
  const base = Math.min(30_000, 1_000 * 2 ** Math.min(Math.max(n, 1) - 1, 5));
  return base + Math.floor(azar() * 500);
}

/** Wait before asking again while the server keeps the community switched off. */
export function esperaApagada(azar: () => number = Math.random): number {
  return 60_000 + Math.floor(azar() * 60_000);
}
