// Time-based one-time codes (RFC 6238, SHA-1, 30 s, 6 digits) for the stand-in's two-step accounts.
import { createHmac, randomBytes } from 'node:crypto';

const ALFABETO = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

export function base32(bytes) {
  let bits = 0;
  let valor = 0;
  let out = '';
  for (const b of bytes) {
    valor = (valor << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += ALFABETO[(valor >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += ALFABETO[(valor << (5 - bits)) & 31];
  return out;
}

function desdeBase32(texto) {
  let bits = 0;
  let valor = 0;
  const out = [];
  for (const c of texto.replace(/=+$/, '').toUpperCase()) {
    const i = ALFABETO.indexOf(c);
    if (i < 0) continue;
    valor = (valor << 5) | i;
    bits += 5;
    if (bits >= 8) {
      out.push((valor >>> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

export const nuevoSecreto = () => base32(randomBytes(20));

export function codigoTotp(secreto, ahoraMs = Date.now()) {
  const paso = Math.floor(ahoraMs / 30_000);
  const contador = Buffer.alloc(8);
  contador.writeBigUInt64BE(BigInt(paso));
  const h = createHmac('sha1', desdeBase32(secreto)).update(contador).digest();
  const o = h[h.length - 1] & 15;
  const n = (h.readUInt32BE(o) & 0x7fffffff) % 1_000_000;
  return String(n).padStart(6, '0');
}

/** Accepts the previous, current and next step (clock drift). */
export function verificarTotp(secreto, codigo, ahoraMs = Date.now()) {
  return [-1, 0, 1].some((d) => codigoTotp(secreto, ahoraMs + d * 30_000) === codigo);
}
