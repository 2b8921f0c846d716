// A catalogue far past what local storage holds (the stand-in's world of 5,000 titles): it is kept
// in IndexedDB, the small keys still save, and an offline start shows it.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { control, ingresar, paginaUrl, usarMundo, usarNavegador } from './navegador';

const N = 5_000;
let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});
usarMundo(N);

/** Records of the IndexedDB copy of the catalogue, or null while there is none. */
const registrosIdb = () =>
  pagina.evaluate(
    () =>
      new Promise<number | null>((ok, mal) => {
        const p = indexedDB.open('tarvelan', 1);
        p.onupgradeneeded = () => p.result.createObjectStore('cache');
        p.onerror = () => mal(p.error);
        p.onsuccess = () => {
          const r = p.result.transaction('cache').objectStore('cache').get('tarvelan.catalogo');
          r.onsuccess = () => {
            p.result.close();
            ok(typeof r.result === 'string' ? JSON.parse(r.result).length : null);
          };
          r.onerror = () => mal(r.error);
        };
      }),
  );

describe('a catalogue of 5,000 titles', () => {
  it('is kept in IndexedDB, leaves room for favourites, and an offline start shows it', async () => {
    await pagina.goto(paginaUrl());
    await pagina.waitForSelector('form.auth-card');
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.waitForSelector('.sidebar');
    await expect.poll(registrosIdb).toBeGreaterThanOrEqual(N);
    expect(await pagina.evaluate(() => localStorage.getItem('tarvelan.catalogo'))).toBeNull();

    // The world's last title as the one favourite: it leads the library after the reload.
    const favoritos = await pagina.evaluate(() => {
      localStorage.setItem('tarvelan.favorites', JSON.stringify(['mundo-5000']));
      return localStorage.getItem('tarvelan.favorites');
    });
    expect(favoritos).toBe('["mundo-5000"]');

    // The server stops answering anything.
    await control('fallas', { ruta: '/', cerrar: true });
    await pagina.reload();
    await pagina.waitForSelector('.barra-sin-conexion');
    await pagina.waitForSelector('[data-vista-actual="biblioteca"]');
    await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego]');
    expect(await pagina.getAttribute('.grid .tile:first-child', 'data-juego')).toBe('mundo-5000');
    expect(await pagina.getAttribute('.grid .tile:first-child', 'title')).toBe('Ámbar de Plata 5000');
    await control('fallas', undefined, 'DELETE');
  });
});
