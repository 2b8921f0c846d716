import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';

const CLAVE = 'tarvelan.catalogo';

let api: ApiPrueba;
usarApi((a) => (api = a));
beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
});
afterEach(() => {
  vi.unstubAllGlobals();
});

async function modulos() {
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  const catalogo = await import('./catalogo');
  const cache = await import('./cacheCatalogo');
  const conectividad = await import('../conectividad');
  return { catalogo, cache, conectividad };
}

const registro = (slug: string, extra: Record<string, unknown> = {}) => ({ id: `uuid-${slug}`, slug, title: `Título ${slug}`, ...extra });

/** `n` records with a long description each; the first one needs a connection when `red`. */
function lista(prefijo: string, n: number, descripcion = 0, red = false) {
  return Array.from({ length: n }, (_, k) =>
    registro(`${prefijo}-${k + 1}`, { description: 'x'.repeat(descripcion), requiresConnection: red && k === 0 }),
  );
}

const chica = (red = false) => lista('chica', 3, 10, red);
// Past the local-storage limit: 300 × 4 000 characters.
const grande = (red = false) => lista('grande', 300, 4_000, red);

function idb<T>(modo: IDBTransactionMode, hacer: (s: globalThis.IDBObjectStore) => IDBRequest<T>): Promise<T> {
  return new Promise((ok, mal) => {
    const p = indexedDB.open('tarvelan', 1);
    p.onupgradeneeded = () => p.result.createObjectStore('cache');
    p.onerror = () => mal(p.error);
    p.onsuccess = () => {
      const tx = p.result.transaction('cache', modo);
      const r = hacer(tx.objectStore('cache'));
      tx.oncomplete = () => {
        p.result.close();
        ok(r.result);
      };
      tx.onabort = () => mal(tx.error);
    };
  });
}

// The copy is the list's JSON text.
const enIdb = async () => {
  const v = await idb('readonly', (s) => s.get(CLAVE));
  return typeof v === 'string' ? (JSON.parse(v) as { slug: string }[]) : undefined;
};
// A copy of our own in IndexedDB comes with its mark, as the page writes it.
const plantarIdb = (v: unknown) => {
  localStorage.setItem('tarvelan.catalogo.idb', 'true');
  return idb('readwrite', (s) => s.put(JSON.stringify(v), CLAVE));
};
/** IndexedDB that opens nothing until let go, as a loaded machine's: returns the letting go. */
function retenerIdb(): () => void {
  const fabrica = indexedDB;
  const retenidos: (() => void)[] = [];
  vi.stubGlobal('indexedDB', {
    open(nombre: string, version?: number) {
      let real: IDBOpenDBRequest | null = null;
      const retenido: Record<string, unknown> = {};
      Object.defineProperties(retenido, { result: { get: () => real?.result }, error: { get: () => real?.error } });
      retenidos.push(() => {
        real = fabrica.open(nombre, version);
        for (const k of ['onupgradeneeded', 'onblocked', 'onerror', 'onsuccess'] as const) {
          real[k] = (ev: Event) => (retenido[k] as ((e: Event) => void) | undefined)?.(ev);
        }
      });
      return retenido;
    },
  });
  return () => retenidos.splice(0).forEach((f) => f());
}
const plantarLocal = (v: unknown) => localStorage.setItem(CLAVE, JSON.stringify(v));
const enLocal = (): { slug: string }[] | null => JSON.parse(localStorage.getItem(CLAVE) ?? 'null');
const slugs = (v: { slug: string }[] | null | undefined) => v?.map((r) => r.slug) ?? null;

describe('where the catalogue list is kept', () => {
  it('the big fixture is past the local-storage limit and the small one is not', async () => {
    const { cache } = await modulos();
    expect(JSON.stringify(grande()).length).toBeGreaterThan(cache.LIMITE_LOCAL);
    expect(JSON.stringify(chica()).length).toBeLessThan(cache.LIMITE_LOCAL);
  });

  // Each row plants stale copies (where `requiresConnection` is false), then loads the lists in turn.
  it.each([
    { caso: 'small → local storage, a leftover IndexedDB copy deleted', listas: [chica(true)], local: 'chica', idb: null },
    { caso: 'big → IndexedDB, the stale local copy removed', listas: [grande(true)], local: null, idb: 'grande' },
    { caso: 'big then small → back to local storage', listas: [grande(), chica(true)], local: 'chica', idb: null },
    { caso: 'small then big → IndexedDB', listas: [chica(), grande(true)], local: null, idb: 'grande' },
    { caso: 'small whose local write is refused → IndexedDB', listas: [chica(true)], local: null, idb: 'chica', cuota: true },
  ])('$caso', async ({ listas, local, idb: esperadoIdb, cuota }) => {
    plantarLocal([registro('chica-1'), registro('grande-1'), registro('vieja')]);
    await plantarIdb([registro('vieja-idb')]);
    const { catalogo, cache } = await modulos();
    if (cuota) {
      const poner = Storage.prototype.setItem;
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, k: string, v: string) {
        if (k === CLAVE) throw new DOMException('lleno', 'QuotaExceededError');
        poner.call(this, k, v);
      });
    }
    for (const l of listas) {
      api.fijar('GET /games', { cuerpo: l });
      await catalogo.list();
    }
    await cache.listo();
    const ultima = listas.at(-1)!;
    expect(slugs(enLocal())).toEqual(local === null ? null : slugs(ultima));
    expect(slugs(await enIdb())).toEqual(esperadoIdb === null ? null : slugs(ultima));
    // The mark stands exactly while there is a copy to read.
    expect(localStorage.getItem('tarvelan.catalogo.idb') !== null).toBe(esperadoIdb !== null);
    // The synchronous readers see the list just loaded, not a stale copy.
    expect(await catalogo.requiereConexion(`${local ?? esperadoIdb}-1`)).toBe(true);
  });

  it.each([
    { caso: 'no IndexedDB', romper: () => vi.stubGlobal('indexedDB', undefined) },
    {
      caso: 'opening refused',
      romper: () =>
        vi.spyOn(IDBFactory.prototype, 'open').mockImplementation(() => {
          throw new DOMException('no', 'SecurityError');
        }),
    },
    {
      caso: 'quota on put',
      romper: () =>
        vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
          throw new DOMException('lleno', 'QuotaExceededError');
        }),
    },
  ])('a failing IndexedDB ($caso): the stale local copy goes, and the list loaded serves this session', async ({ romper }) => {
    plantarLocal([registro('grande-1')]);
    romper();
    const { catalogo, cache, conectividad } = await modulos();
    api.fijar('GET /games', { cuerpo: grande(true) });
    await catalogo.list();
    await cache.listo();
    expect(enLocal()).toBeNull();
    expect(await catalogo.requiereConexion('grande-1')).toBe(true);
    conectividad.pasarSinConexion();
    expect(await catalogo.list()).toHaveLength(300);
  });

  it.each([
    { caso: 'only an IndexedDB copy: list answers it', local: null, idb: lista('idb', 2), esperado: ['idb-1', 'idb-2'] },
    { caso: 'a local copy wins over a leftover IndexedDB one', local: lista('local', 1), idb: lista('idb', 2), esperado: ['local-1'] },
    { caso: 'no copy: the failure reaches the caller', local: null, idb: null, esperado: null },
  ])('offline start right after launch, $caso', async ({ local, idb: enIndexed, esperado }) => {
    if (local) plantarLocal(local);
    if (enIndexed) await plantarIdb(enIndexed);
    const { catalogo, conectividad } = await modulos();
    conectividad.pasarSinConexion();
    if (esperado === null) await expect(catalogo.list()).rejects.toMatchObject({ status: 0 });
    else expect((await catalogo.list()).map((e) => e.id)).toEqual(esperado);
    expect(api.registro).toHaveLength(0);
  });

  it('offline start on a slow machine: a kept copy that answers after its guard gave up still becomes the list', async () => {
    await plantarIdb(lista('idb', 2));
    const { catalogo, conectividad } = await modulos();
    conectividad.pasarSinConexion();
    const soltar = retenerIdb();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const fallo = expect(catalogo.recargar()).rejects.toMatchObject({ status: 0 });
      await vi.advanceTimersByTimeAsync(5_000);
      await fallo;
      expect(catalogo.cargaCatalogo()).toMatchObject({ lista: false, error: expect.any(String) });
    } finally {
      vi.useRealTimers();
    }
    soltar();
    await vi.waitFor(() => expect(catalogo.cargaCatalogo()).toEqual({ lista: true, error: null }));
    expect(catalogo.catalogo().map((e) => e.id)).toEqual(['idb-1', 'idb-2']);
    expect(api.registro).toHaveLength(0);
  });

  it('a title asked for before any list arrived is read from the IndexedDB copy, which is not read at page start', async () => {
    await plantarIdb([registro('lejos', { title: 'Lejos del Norte', requiresConnection: true })]);
    const leer = vi.spyOn(IDBObjectStore.prototype, 'get');
    const { catalogo, cache } = await modulos();
    const sesiones = await import('../juego/sesiones');
    await cache.listo();
    expect(leer).not.toHaveBeenCalled();
    expect(await sesiones.tituloCatalogo('lejos')).toBe('Lejos del Norte');
    expect(await sesiones.tituloCatalogo('otro')).toBe('otro');
    expect(await catalogo.requiereConexion('lejos')).toBe(true);
    // Read once, then answered from memory.
    expect(leer).toHaveBeenCalledTimes(1);
  });

  it('a page that only ever kept small lists never opens IndexedDB', async () => {
    const abrir = vi.spyOn(IDBFactory.prototype, 'open');
    const { catalogo, cache, conectividad } = await modulos();
    api.fijar('GET /games', { cuerpo: chica(true) });
    await catalogo.list();
    await cache.listo();
    conectividad.pasarSinConexion();
    expect((await catalogo.list()).map((e) => e.id)).toEqual(['chica-1', 'chica-2', 'chica-3']);
    expect(abrir).not.toHaveBeenCalled();
  });

  it('a catalogue just under the origin quota leaves room for the other keys', async () => {
    // jsdom holds 5,000,000 characters for every key together, as a web view does.
    const casiLleno = lista('mundo', 1_000, 4_850);
    expect(JSON.stringify(casiLleno).length).toBeLessThan(5_000_000);
    const { catalogo, cache } = await modulos();
    api.fijar('GET /games', { cuerpo: casiLleno });
    await catalogo.list();
    await cache.listo();
    const favoritos = JSON.stringify(lista('fav', 50, 100));
    localStorage.setItem('tarvelan.favorites', favoritos);
    expect(localStorage.getItem('tarvelan.favorites')).toBe(favoritos);
    expect(await enIdb()).toHaveLength(1_000);
  });
});

describe('when the copy is written and read back', () => {
  const poner = () => vi.spyOn(IDBObjectStore.prototype, 'put');

  it.each([
    { caso: 'big', hacer: grande },
    { caso: 'small', hacer: chica },
  ])('the same $caso list again writes nothing, in this page or after a restart; a changed one replaces it', async ({ hacer }) => {
    const escrituras = poner();
    const fijarLocal = vi.spyOn(Storage.prototype, 'setItem');
    const copias = () => escrituras.mock.calls.length + fijarLocal.mock.calls.filter(([k]) => k === CLAVE).length;
    let { catalogo, cache } = await modulos();
    api.fijar('GET /games', { cuerpo: hacer() });
    await catalogo.list();
    await cache.listo();
    expect(copias()).toBe(1);
    await catalogo.list();
    ({ catalogo, cache } = await modulos());
    await catalogo.list();
    await cache.listo();
    expect(copias()).toBe(1);
    // Stale: one title changed its rule.
    api.fijar('GET /games', { cuerpo: hacer(true) });
    await catalogo.list();
    await cache.listo();
    expect(copias()).toBe(2);
    ({ catalogo, cache } = await modulos());
    const conectividad = await import('../conectividad');
    conectividad.pasarSinConexion();
    const offline = await catalogo.list();
    expect(offline).toHaveLength(hacer().length);
    expect(offline[0].requiresConnection).toBe(true);
  });

  it('the copy is the answer as the server sent it, with the owned hidden games appended', async () => {
    const { catalogo, cache } = await modulos();
    const sesion = await import('../sesion');
    await sesion.set({ token: 't', user: { id: 'u1', username: 'demo', email: 'd@x', level: 1, role: 'user', avatar: null, emailVerified: true } });
    api.fijar('GET /library', { cuerpo: [{ game: registro('oculto', { unavailable: 'oculto' }) }, { game: registro('grande-1') }] });
    for (const [cuerpo, esperado] of [
      [grande(), [...slugs(grande())!, 'oculto']],
      [[], ['oculto']],
    ] as const) {
      api.fijar('GET /games', { cuerpo });
      await catalogo.list();
      await cache.listo();
      const copia = cuerpo.length ? await enIdb() : enLocal();
      expect(slugs(copia)).toEqual(esperado);
    }
  });

  it.each([
    { caso: 'text that is not JSON', valor: '[{"slug":"roto"' },
    { caso: 'JSON that is not a list', valor: '{"slug":"x"}' },
    { caso: 'a value that is not text', valor: 42 },
  ])('an unreadable IndexedDB copy ($caso) counts as none, and the next list is written again', async ({ valor }) => {
    // A copy that went bad after it was written: its fingerprint still stands.
    localStorage.setItem('tarvelan.catalogo.idb', 'true');
    await idb('readwrite', (s) => s.put(valor, CLAVE));
    const { catalogo, cache, conectividad } = await modulos();
    localStorage.setItem('tarvelan.catalogo.huella', JSON.stringify(cache.huellaDe(JSON.stringify(grande()))));
    const escrituras = poner();
    conectividad.pasarSinConexion();
    await expect(catalogo.list()).rejects.toMatchObject({ status: 0 });
    conectividad.reiniciarParaPruebas();
    api.fijar('GET /games', { cuerpo: grande() });
    await catalogo.list();
    await cache.listo();
    expect(escrituras).toHaveBeenCalledTimes(1);
    conectividad.pasarSinConexion();
    expect(await catalogo.list()).toHaveLength(300);
  });

  it('a copy written by an earlier version (no fingerprint) is read offline, and rewritten once online', async () => {
    await plantarIdb(grande(true));
    expect(localStorage.getItem('tarvelan.catalogo.huella')).toBeNull();
    const escrituras = poner();
    let { catalogo, cache, conectividad } = await modulos();
    conectividad.pasarSinConexion();
    expect((await catalogo.list()).map((e) => e.id)).toEqual(slugs(grande()));
    ({ catalogo, cache, conectividad } = await modulos());
    api.fijar('GET /games', { cuerpo: grande(true) });
    await catalogo.list();
    await catalogo.list();
    await cache.listo();
    expect(escrituras).toHaveBeenCalledTimes(1);
  });

  it('a failed write is tried again by the next refresh of the same list', async () => {
    const escrituras = poner().mockImplementationOnce(() => {
      throw new DOMException('lleno', 'QuotaExceededError');
    });
    const { catalogo, cache } = await modulos();
    api.fijar('GET /games', { cuerpo: grande() });
    await catalogo.list();
    await cache.listo();
    expect(await enIdb()).toBeUndefined();
    await catalogo.list();
    await cache.listo();
    expect(escrituras).toHaveBeenCalledTimes(2);
    expect(await enIdb()).toHaveLength(300);
  });

  it('the fingerprint follows every character', async () => {
    const { cache } = await modulos();
    const base = JSON.stringify(grande());
    const huellas = new Set([base, base.replace('grande-150', 'grande-151'), `${base.slice(0, -2)}X}]`, base.replace('x', 'y')].map(cache.huellaDe));
    expect(huellas.size).toBe(4);
    expect(cache.huellaDe(base)).toBe(cache.huellaDe(String(base)));
  });
});
