import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, control, ingresar, paginaUrl, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

/** Signs in as demo with the page's clock in the test's hands and opens the library. */
async function abrirBiblioteca(idioma: string) {
  await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  await pagina.clock.install();
  await pagina.goto(paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
  await pagina.click('.tabs .tab[data-vista="biblioteca"]');
}

describe('the library while its catalogue has not come', () => {
  it.each(['es', 'en'])('a slow answer stays loading, however long it takes (%s)', async (idioma) => {
    // The library's own answer slow too: until one of them comes there is nothing to draw.
    expect((await control('fallas', { ruta: '/games', exacta: true, demora: 600_000, veces: 1 })).status).toBe(204);
    expect((await control('fallas', { ruta: '/library', exacta: true, demora: 600_000, veces: 1 })).status).toBe(204);
    await abrirBiblioteca(idioma);
    await pagina.waitForSelector('.vista-biblioteca[aria-busy="true"]');
    await pagina.clock.fastForward(60_000);
    expect(await pagina.locator('.vista-biblioteca[aria-busy="true"]').count()).toBe(1);
    expect(await pagina.locator('.lib-vacia').count()).toBe(0);
    await capturar(pagina, `biblioteca-cargando-${idioma}`);
  });

  it.each(['es', 'en'])("the library's own answer draws the owned games meanwhile, as the catalogue then does (%s)", async (idioma) => {
    expect((await control('fallas', { ruta: '/games', exacta: true, demora: 600_000, veces: 1 })).status).toBe(204);
    await abrirBiblioteca(idioma);
    const mosaicos = () =>
      pagina.$$eval('.vista-biblioteca .grid .tile[data-juego]', (ts) => ts.map((t) => `${t.getAttribute('data-juego')} ${t.getAttribute('title')}`));
    await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego]');
    const antes = await mosaicos();
    expect(antes.length).toBeGreaterThan(3);
    expect(await pagina.locator('.vista-biblioteca .detail').count()).toBe(1);
    await capturar(pagina, `biblioteca-sin-catalogo-${idioma}`);
    // The window comes back after two minutes: the catalogue is asked again, and answers at once.
    await pagina.clock.fastForward(121_000);
    await pagina.evaluate(() => window.dispatchEvent(new Event('focus')));
    // The store draws only from the catalogue: once it shows, the library has the list too.
    await pagina.click('.tabs .tab[data-vista="tienda"]');
    await pagina.waitForSelector('.vista-tienda .store-card[data-juego]');
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego]');
    expect(await mosaicos()).toEqual(antes);
    await capturar(pagina, `biblioteca-con-catalogo-${idioma}`);
  });

  it.each([
    ['es', 'El catálogo no responde.', 'Reintentar'],
    ['en', 'The catalogue is not answering.', 'Retry'],
  ])('a failed answer shows its error with Retry, which loads it (%s)', async (idioma, mensaje, reintentar) => {
    const falla = { ruta: '/games', exacta: true, estado: 503, cuerpo: { message: mensaje }, veces: 1 };
    expect((await control('fallas', falla)).status).toBe(204);
    await abrirBiblioteca(idioma);
    await pagina.waitForSelector('.vista-biblioteca .lib-vacia[role="alert"]');
    expect(await pagina.textContent('.lib-vacia .empty')).toBe(mensaje);
    expect(await pagina.textContent('.lib-vacia button')).toBe(reintentar);
    await capturar(pagina, `biblioteca-error-${idioma}`);
    await pagina.click('.lib-vacia button');
    await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego]');
  });
});

/** Records, from the page's first script on, each view put in its document in turn (removed ones too). */
function anotarVistas() {
  const vistas: string[] = [];
  (window as unknown as { __vistas: string[] }).__vistas = vistas;
  new MutationObserver((cambios) => {
    for (const c of cambios)
      for (const n of c.addedNodes) {
        if (!(n instanceof Element)) continue;
        for (const e of [n, ...n.querySelectorAll('[data-vista-actual]')]) {
          const v = e.getAttribute('data-vista-actual');
          if (v && vistas.at(-1) !== v) vistas.push(v);
        }
      }
  }).observe(document, { subtree: true, childList: true });
}

describe('a signed-in start', () => {
  it.each(['es', 'en'])('draws the community news as its first view, never the library first (%s)', async (idioma) => {
    await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
    await pagina.addInitScript(anotarVistas);
    const vistas = () => pagina.evaluate(() => (window as unknown as { __vistas: string[] }).__vistas);
    await pagina.goto(paginaUrl());
    await pagina.waitForSelector('form.auth-card');
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.waitForSelector('.vista.comunidad[data-pestana="noticias"]');
    expect(await vistas()).toEqual(['comunidad']);
    // Again with the session it saved.
    await pagina.reload();
    await pagina.waitForSelector('.vista.comunidad[data-pestana="noticias"]');
    expect(await vistas()).toEqual(['comunidad']);
    expect(await pagina.getAttribute('.tabs .tab.active', 'data-vista')).toBe('comunidad');
    await capturar(pagina, `inicio-noticias-${idioma}`);
  });
});
