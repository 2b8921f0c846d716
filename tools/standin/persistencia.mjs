// Keeps the stand-in's state in a file across restarts (the run command's server; tests keep a fresh
// in-memory one). The state is plain data of any shape: objects, arrays, Maps, Sets, Buffers,
// dates. It is written whole with references kept (an object reached twice is one object again on
// reading), and only the top-level keys that differ from a fresh state are stored, so data that
// comes from the code (the catalogue) and keys added later take the code's values.
import { mkdirSync, readFileSync, renameSync, writeFileSync, openSync, fsyncSync, closeSync } from 'node:fs';
import { dirname } from 'node:path';

const VERSION = 1;

export function codificar(valor) {
  const ids = new Map();
  const cod = (v) => {
    if (v === undefined) return { $u: 1 };
    if (v === null || typeof v === 'boolean' || typeof v === 'string') return v;
    if (typeof v === 'number') return Number.isFinite(v) ? v : { $f: String(v) };
    if (typeof v === 'bigint') return { $n: String(v) };
    if (typeof v !== 'object') return { $u: 1 }; // functions and symbols are not data
    if (ids.has(v)) return { $r: ids.get(v) };
    const id = ids.size;
    ids.set(v, id);
    if (Buffer.isBuffer(v) || v instanceof Uint8Array) return { $i: id, $b: Buffer.from(v.buffer, v.byteOffset, v.byteLength).toString('base64') };
    if (Array.isArray(v)) return { $i: id, $a: v.map(cod) };
    if (v instanceof Map) return { $i: id, $m: [...v].map(([k, x]) => [cod(k), cod(x)]) };
    if (v instanceof Set) return { $i: id, $s: [...v].map(cod) };
    if (v instanceof Date) return { $i: id, $d: v.toISOString() };
    return { $i: id, $o: Object.fromEntries(Object.entries(v).map(([k, x]) => [k, cod(x)])) };
  };
  return cod(valor);
}

export function decodificar(datos) {
  const ids = new Map();
  const dec = (c) => {
    if (c === null || typeof c !== 'object') return c;
    if ('$u' in c) return undefined;
    if ('$f' in c) return Number(c.$f);
    if ('$n' in c) return BigInt(c.$n);
    if ('$r' in c) {
      if (!ids.has(c.$r)) throw new Error(`referencia desconocida ${c.$r}`);
      return ids.get(c.$r);
    }
    const guardar = (v) => (ids.set(c.$i, v), v);
    if ('$b' in c) return guardar(Buffer.from(c.$b, 'base64'));
    if ('$a' in c) {
      const a = guardar([]);
      for (const x of c.$a) a.push(dec(x));
      return a;
    }
    if ('$m' in c) {
      const m = guardar(new Map());
      for (const [k, x] of c.$m) m.set(dec(k), dec(x));
      return m;
    }
    if ('$s' in c) {
      const s = guardar(new Set());
      for (const x of c.$s) s.add(dec(x));
      return s;
    }
    if ('$d' in c) return guardar(new Date(c.$d));
    if ('$o' in c) {
      const o = guardar({});
      for (const [k, x] of Object.entries(c.$o)) o[k] = dec(x);
      return o;
    }
    throw new Error('valor guardado ilegible');
  };
  return dec(datos);
}

// The keys of `estado` worth storing: those that are not the very value a fresh state holds.
function cambiadas(estado, inicial) {
  const out = {};
  for (const [k, v] of Object.entries(estado)) {
    if (k in inicial && (v === inicial[k] || JSON.stringify(codificar(v)) === JSON.stringify(codificar(inicial[k])))) continue;
    out[k] = v;
  }
  return out;
}

// Writes through a sibling file, flushed, then renamed over the target: a crash leaves the old
// file or the new one, never half of one.
function escribirAtomico(archivo, texto) {
  mkdirSync(dirname(archivo), { recursive: true, mode: 0o700 });
  const tmp = `${archivo}.tmp`;
  writeFileSync(tmp, texto, { mode: 0o600 });
  const fd = openSync(tmp, 'r');
  try {
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(tmp, archivo);
}

// Loads the file into `ctx.estado` (over a fresh state from `inicial()`), then keeps it written
// after requests and every few seconds. Answers `guardar` (write now) and `parar`.
export function persistir(ctx, archivo, { inicial, servidor, cadaMs = 5000 } = {}) {
  try {
    const guardado = JSON.parse(readFileSync(archivo, 'utf8'));
    if (guardado?.v === VERSION) Object.assign(ctx.estado, decodificar(guardado.estado));
  } catch (e) {
    if (e.code !== 'ENOENT') console.error(`[standin] no se pudo leer ${archivo}: ${e.message}; se empieza de cero`);
  }
  let ultimo = '';
  const guardar = () => {
    const texto = JSON.stringify({ v: VERSION, estado: codificar(cambiadas(ctx.estado, inicial())) });
    if (texto === ultimo) return;
    escribirAtomico(archivo, texto);
    ultimo = texto;
  };
  let pendiente = null;
  const pronto = () => {
    pendiente ??= setTimeout(() => {
      pendiente = null;
      try {
        guardar();
      } catch (e) {
        console.error(`[standin] no se pudo guardar ${archivo}: ${e.message}`);
      }
    }, 200);
  };
  const alPedido = (_req, res) => res.on('finish', pronto);
  servidor?.on('request', alPedido);
  const reloj = setInterval(pronto, cadaMs);
  reloj.unref();
  return {
    guardar,
    parar() {
      clearInterval(reloj);
      clearTimeout(pendiente);
      servidor?.off('request', alPedido);
    },
  };
}
