// The last raw catalogue list, kept for offline use. A small list stays in local storage; a large one
// goes to IndexedDB, since local storage holds about 5 MB for every key of the origin together: a
// catalogue that does not fit is refused there, and one that nearly fits leaves the other keys no
// room. Only one copy is ever current; readers see it through the in-memory one. A page that never
// kept a large list never opens IndexedDB (in the web view that costs its network process memory).
// The copy is the server's own JSON text, written only when it changed (a fingerprint of the copy
// stands beside it), and read back only when it is needed: offline, or a game's title asked for
// before any list arrived. At thousands of titles writing or parsing it costs the page's thread a
// second; only a small summary of the list stays in memory.
import * as almacen from '../almacen';

export const CLAVE_CACHE = 'tarvelan.catalogo';

/** JSON characters kept in local storage: a fraction of the origin's ~2.5 M, so the other keys keep room. */
export const LIMITE_LOCAL = 1_048_576;

/** Set while the copy is in IndexedDB (or on its way there), so only then is the database opened. */
export const MARCA_IDB = 'tarvelan.catalogo.idb';

/** Fingerprint of the text kept, set once the copy is written. */
export const CLAVE_HUELLA = 'tarvelan.catalogo.huella';

export const BASE_IDB = 'tarvelan';
export const ALMACEN_IDB = 'cache';

// An IndexedDB request left unanswered must not hold an offline start forever.
const ESPERA_MAXIMA_MS = 5_000;

interface Datos {
  titulo: unknown;
  requiereConexion: boolean;
}

// What the synchronous readers need of each game of the current list.
let resumen: Map<string, Datos> | null = null;
// The list whose copy could not be written: it serves this session.
let respaldo: unknown[] | null = null;
// The fingerprint of the copy written or on its way; undefined until read from storage.
let huella: string | null | undefined;
let guardados = 0;
// IndexedDB work runs in order (a put and a later delete of the same key), and failures end here.
let cola: Promise<void> = Promise.resolve();

function enCola<T>(op: () => Promise<T>): Promise<T> {
  const p = cola.then(op);
  cola = p.then(
    () => {},
    () => {},
  );
  return p;
}

function operar<T>(modo: IDBTransactionMode, hacer: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  return new Promise<T>((ok, mal) => {
    const pedido = indexedDB.open(BASE_IDB, 1);
    pedido.onupgradeneeded = () => pedido.result.createObjectStore(ALMACEN_IDB);
    pedido.onblocked = () => mal(new Error('IndexedDB bloqueada'));
    pedido.onerror = () => mal(pedido.error);
    pedido.onsuccess = () => {
      const db = pedido.result;
      try {
        const tx = db.transaction(ALMACEN_IDB, modo);
        const r = hacer(tx.objectStore(ALMACEN_IDB));
        tx.oncomplete = () => {
          db.close();
          ok(r.result);
        };
        tx.onabort = () => {
          db.close();
          mal(tx.error);
        };
      } catch (e) {
        db.close();
        mal(e);
      }
    };
  });
}

const hayMarca = () => almacen.get<boolean>(MARCA_IDB, false) === true;

function deTexto(v: unknown): unknown[] | null {
  if (typeof v !== 'string') return null;
  try {
    const l: unknown = JSON.parse(v);
    return Array.isArray(l) ? l : null;
  } catch {
    return null;
  }
}

function leerLocal(): unknown[] | null {
  try {
    return deTexto(localStorage.getItem(CLAVE_CACHE));
  } catch {
    return null;
  }
}

function ponerLocal(texto: string): boolean {
  try {
    localStorage.setItem(CLAVE_CACHE, texto);
    return true;
  } catch {
    return false;
  }
}

function resumir(lista: unknown[]): Map<string, Datos> {
  const r = new Map<string, Datos>();
  for (const x of lista) {
    if (typeof x !== 'object' || x === null) continue;
    const { slug, title, requiresConnection } = x as Record<string, unknown>;
    if (typeof slug !== 'string') continue;
    const previo = r.get(slug);
    // The first record names the game; any of them may ask for a connection.
    if (previo) previo.requiereConexion ||= requiresConnection === true;
    else r.set(slug, { titulo: title, requiereConexion: requiresConnection === true });
  }
  return r;
}

/** A 64-bit fingerprint of the text (two multiply-xor lanes), in one pass without copies. */
export function huellaDe(texto: string): string {
  let a = 0xdeadbeef ^ texto.length;
  let b = 0x41c6ce57 ^ texto.length;
  for (let i = 0; i < texto.length; i++) {
    const c = texto.charCodeAt(i);
    a = Math.imul(a ^ c, 2654435761);
    b = Math.imul(b ^ c, 1597334677);
  }
  a = Math.imul(a ^ (a >>> 16), 2246822507) ^ Math.imul(b ^ (b >>> 13), 3266489909);
  b = Math.imul(b ^ (b >>> 16), 2246822507) ^ Math.imul(a ^ (a >>> 13), 3266489909);
  return `${texto.length}-${(a >>> 0).toString(16)}-${(b >>> 0).toString(16)}`;
}

// A fingerprint counts only while its copy is there to read.
function huellaGuardada(): string | null {
  if (huella === undefined) {
    const h = almacen.get<unknown>(CLAVE_HUELLA, null);
    let hayCopia = hayMarca();
    try {
      hayCopia ||= localStorage.getItem(CLAVE_CACHE) !== null;
    } catch {
      /* no local storage: no copy */
    }
    huella = typeof h === 'string' && hayCopia ? h : null;
  }
  return huella;
}

function olvidarHuella(): void {
  huella = null;
  almacen.remove(CLAVE_HUELLA);
}

/**
 * Keeps `lista` as the one current copy; `texto` is its JSON when the caller has it (the server's
 * answer), so it is not made again. The IndexedDB side finishes later (see `listo`).
 */
export function guardar(lista: unknown[], texto?: string): void {
  resumen = resumir(lista);
  respaldo = null;
  let t: string | null = texto ?? null;
  if (t === null) {
    try {
      t = JSON.stringify(lista);
    } catch {
      /* kept in memory only */
    }
  }
  if (t === null) {
    ++guardados;
    respaldo = lista;
    olvidarHuella();
    almacen.remove(CLAVE_CACHE);
    return;
  }
  const h = huellaDe(t);
  // The same list is kept already (or on its way): the usual refresh writes nothing.
  if (h === huellaGuardada()) return;
  olvidarHuella();
  huella = h;
  const este = ++guardados;
  if (t.length <= LIMITE_LOCAL && ponerLocal(t)) {
    almacen.set(CLAVE_HUELLA, h);
    // A big list saved meanwhile has set the mark again for its own copy: that one stays.
    if (hayMarca()) enCola(() => operar('readwrite', (s) => s.delete(CLAVE_CACHE)).then(() => este === guardados && almacen.remove(MARCA_IDB)));
    return;
  }
  almacen.remove(CLAVE_CACHE);
  // Marked before the copy is written: a copy without its mark would never be read nor deleted.
  almacen.set(MARCA_IDB, true);
  // The text, not the records: the database copies one string cheaply, where cloning thousands of
  // records held the page's thread for tens of milliseconds.
  const copia = t;
  enCola(() => operar('readwrite', (s) => s.put(copia, CLAVE_CACHE))).then(
    () => {
      if (este === guardados) almacen.set(CLAVE_HUELLA, h);
    },
    () => {
      if (este !== guardados) return;
      huella = null;
      respaldo = lista;
    },
  );
}

function conEspera<T>(p: Promise<T>, siNo: T): Promise<T> {
  let reloj: ReturnType<typeof setTimeout> | undefined;
  const guarda = new Promise<T>((r) => (reloj = setTimeout(() => r(siNo), ESPERA_MAXIMA_MS)));
  return Promise.race([p, guarda]).finally(() => clearTimeout(reloj));
}

/** Resolves once the writes so far are settled, or after a long wait. */
export function listo(): Promise<void> {
  return conEspera(cola, undefined);
}

// A read the guard gave up on, still on its way: a loaded machine answers late, not never.
let tardia: Promise<unknown[] | null> | null = null;

/** The read `leer` last gave up on, once: what it answers when it does. */
export function lecturaTardia(): Promise<unknown[] | null> | null {
  const t = tardia;
  tardia = null;
  return t;
}

/**
 * The kept list, read back after the writes so far: null when none was kept, it cannot be read, or
 * the database does not answer in time (then `lecturaTardia` has the read still on its way).
 */
export function leer(): Promise<unknown[] | null> {
  tardia = null;
  let resuelta = false;
  const leida = enCola(async () => {
    if (respaldo) return respaldo;
    // A local copy is newer than a leftover IndexedDB one (a small list saved just before the mark went).
    const local = leerLocal();
    if (local || !hayMarca()) return local;
    return deTexto(await operar('readonly', (s) => s.get(CLAVE_CACHE)));
  }).then(
    (l) => {
      // An unreadable copy is written again by the next list that arrives.
      if (l === null) olvidarHuella();
      else resumen ??= resumir(l);
      return l;
    },
    () => null,
  );
  void leida.then(() => (resuelta = true));
  return conEspera(leida, null).then((l) => {
    if (l === null && !resuelta) tardia = leida;
    return l;
  });
}

/** One game's title and connection rule in the current list, read back when none arrived yet. */
export async function datos(slug: string): Promise<Datos | null> {
  if (resumen === null) await leer();
  return resumen?.get(slug) ?? null;
}
