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
    expect(catalogo.requiereConexion(`${local ?? esperadoIdb}-1`)).toBe(true);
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
    expect(catalogo.requiereConexion('grande-1')).toBe(true);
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

  it('the titles read while playing come from the IndexedDB copy once it is read', async () => {
    await plantarIdb([registro('lejos', { title: 'Lejos del Norte' })]);
    const { cache } = await modulos();
    const sesiones = await import('../juego/sesiones');
    await cache.listo();
    expect(sesiones.tituloCatalogo('lejos')).toBe('Lejos del Norte');
    expect(sesiones.tituloCatalogo('otro')).toBe('otro');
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
