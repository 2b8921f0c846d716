import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, control, ingresar, paginaUrl, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

async function entrar(idioma: string) {
  await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  await pagina.goto(paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
}

/** Library tiles whose cover picture loaded, and those drawn with the generated art instead. */
const portadas = () =>
  pagina.$$eval('.vista-biblioteca .grid .tile[data-juego]', (ts) => ({
    fotos: ts.filter((t) => [...t.querySelectorAll('img')].some((i) => i.complete && i.naturalWidth > 0)).length,
    generadas: ts.filter((t) => t.querySelector('.cover-generada')).length,
  }));

describe('pictures after the server or the player changed them', () => {
  it.each(['es', 'en'])('covers that failed while the server was away load once the page is back online (%s)', async (idioma) => {
    // The pictures fail from the start, then the whole server goes away.
    expect((await control('fallas', { ruta: '/covers/', cerrar: true })).status).toBe(204);
    await entrar(idioma);
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego] .cover-generada');
    expect((await portadas()).fotos).toBe(0);
    await control('fallas', { ruta: '/', cerrar: true });
    // The browser's "online" event probes the server.
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pagina.waitForSelector('.barra-sin-conexion');

    await control('fallas', undefined, 'DELETE');
    await pagina.click('.barra-sin-conexion button');
    await pagina.waitForSelector('.barra-sin-conexion', { state: 'detached' });
    await expect.poll(portadas).toMatchObject({ generadas: 0 });
    expect((await portadas()).fotos).toBeGreaterThan(0);
    await capturar(pagina, `biblioteca-portadas-de-vuelta-${idioma}`);
  });

  it('a newly chosen avatar replaces the letter in the friends panel at once', async () => {
    await entrar('es');
    await pagina.click('.btn-amigos');
    await pagina.waitForSelector('.ci-panel .ci-cabeza .ci-avatar .ci-letra');
    await pagina.click('.user-avatar');
    await pagina.click('.av-item[data-avatar="tv-yaguarete"]');
    await pagina.click('.av-usar');
    await pagina.waitForSelector('.av-item[data-avatar="tv-yaguarete"].actual');
    await pagina.keyboard.press('Escape');
    await pagina.waitForSelector('.av-ventana', { state: 'detached' });
    if (!(await pagina.$('.ci-panel'))) await pagina.click('.btn-amigos');
    await pagina.waitForSelector('.ci-panel .ci-cabeza .ci-avatar img[src*="tv-yaguarete"]');
    expect(await pagina.locator('.ci-panel .ci-cabeza .ci-letra').count()).toBe(0);
    await capturar(pagina, 'amigos-avatar-nuevo');
  });
});
