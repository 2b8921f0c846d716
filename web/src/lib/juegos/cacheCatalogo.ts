// The last raw catalogue list, kept for offline use. A small list stays in local storage; a large one
// goes to IndexedDB, since local storage holds about 5 MB for every key of the origin together: a
// catalogue that does not fit is refused there, and one that nearly fits leaves the other keys no
// room. Only one copy is ever current; readers see it through the in-memory one. A page that never
// kept a large list never opens IndexedDB (in the web view that costs its network process memory).
import * as almacen from '../almacen';

export const CLAVE_CACHE = 'tarvelan.catalogo';

/** JSON characters kept in local storage: a fraction of the origin's ~2.5 M, so the other keys keep room. */
export const LIMITE_LOCAL = 1_048_576;

/** Set while the copy is in IndexedDB (or on its way there), so only then is the database opened. */
export const MARCA_IDB = 'tarvelan.catalogo.idb';

export const BASE_IDB = 'tarvelan';
export const ALMACEN_IDB = 'cache';

// An IndexedDB request left unanswered must not hold an offline start forever.
const ESPERA_MAXIMA_MS = 5_000;

let memoria: unknown[] | null = null;
let guardados = 0;
// IndexedDB work runs in order (a put and a later delete of the same key), and failures end here.
let cola: Promise<void> = Promise.resolve();

function enCola(op: () => Promise<unknown>): void {
  cola = cola.then(op).then(
    () => {},
    () => {},
  );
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

function leerLocal(): unknown[] | null {
  const v = almacen.get<unknown>(CLAVE_CACHE, null);
  return Array.isArray(v) ? v : null;
}

function ponerLocal(texto: string): boolean {
  try {
    localStorage.setItem(CLAVE_CACHE, texto);
    return true;
  } catch {
    return false;
  }
}

/** The current list, or null when none was kept. */
export function leer(): unknown[] | null {
  memoria ??= leerLocal();
  return memoria;
}

/** Keeps `lista` as the one current copy; the IndexedDB side finishes later (see `listo`). */
export function guardar(lista: unknown[]): void {
  memoria = lista;
  let texto: string | null = null;
  try {
    texto = JSON.stringify(lista);
  } catch {
    /* kept in memory only */
  }
  if (texto !== null && texto.length <= LIMITE_LOCAL && ponerLocal(texto)) {
    // A big list saved meanwhile has set the mark again for its own copy: that one stays.
    const este = ++guardados;
    if (hayMarca()) enCola(() => operar('readwrite', (s) => s.delete(CLAVE_CACHE)).then(() => este === guardados && almacen.remove(MARCA_IDB)));
    return;
  }
  ++guardados;
  almacen.remove(CLAVE_CACHE);
  if (texto === null) return;
  // Marked before the copy is written: a copy without its mark would never be read nor deleted.
  almacen.set(MARCA_IDB, true);
  // The text, not the records: the database copies one string cheaply, where cloning thousands of
  // records held the page's thread for tens of milliseconds.
  const copia = texto;
  enCola(() => operar('readwrite', (s) => s.put(copia, CLAVE_CACHE)));
}

/** Resolves once the start-up read and the writes so far are settled, or after a long wait. */
export function listo(): Promise<void> {
  let reloj: ReturnType<typeof setTimeout> | undefined;
  const guarda = new Promise<void>((r) => (reloj = setTimeout(r, ESPERA_MAXIMA_MS)));
  return Promise.race([cola, guarda]).finally(() => clearTimeout(reloj));
}

// Page start: a local copy is read when first asked for (not on the way to the first screen); a
// copy kept in IndexedDB is read in the background.
if (hayMarca()) {
  enCola(async () => {
    const v = await operar('readonly', (s) => s.get(CLAVE_CACHE));
    // A list written or read since page start, or a local one (a small list saved just before the
    // mark went), is newer than this one.
    memoria ??= leerLocal();
    if (memoria !== null || typeof v !== 'string') return;
    const lista: unknown = JSON.parse(v);
    if (memoria === null && Array.isArray(lista)) memoria = lista;
  });
}
