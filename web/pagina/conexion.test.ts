import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { control, ingresar, paginaUrl, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador(async (p) => {
  pagina = p;
});

const sondeoAbortado = () =>
  pagina.waitForEvent('requestfailed', { predicate: (r) => new URL(r.url()).pathname === '/health', timeout: 60_000 });

/** Lets the page take in what just happened: a task and a frame. */
const asentar = () => pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

describe('connectivity against a server that is busy or comes back', () => {
  it('a /health probe held past its 5 s while the calls answer keeps the page online', async () => {
    expect((await control('fallas', { ruta: '/health', exacta: true, demora: 120_000 })).status).toBe(204);
    await pagina.goto(paginaUrl());
    await pagina.waitForSelector('form.auth-card');
    const abortado = sondeoAbortado();
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.waitForSelector('.sidebar');
    await abortado;
    await asentar();
    expect(await pagina.locator('.barra-sin-conexion').count()).toBe(0);
    const comunidad = pagina.locator('.tabs .tab[data-vista="comunidad"]');
    expect(await comunidad.isDisabled()).toBe(false);
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await comunidad.click();
    await pagina.waitForSelector('[data-vista-actual="comunidad"]');
    expect(await pagina.locator('.barra-sin-conexion').count()).toBe(0);
  });

  it('signed out, after an outage a press on sign-in probes again and signs in once the server is back', async () => {
    await pagina.goto(paginaUrl());
    await pagina.waitForSelector('form.auth-card');
    expect((await control('fallas', { ruta: '/', cerrar: true })).status).toBe(204);
    const abortado = sondeoAbortado();
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await abortado;
    await pagina.waitForSelector('.auth-error');
    expect(await pagina.textContent('.auth-error')).toBe('No hay conexión con el servidor de Tarvelan Games.');

    // Still down: the press probes, finds nothing and says so.
    const otra = sondeoAbortado();
    await pagina.click('button.auth-submit');
    await otra;
    await pagina.waitForSelector('button.auth-submit:not(.busy)');
    expect(await pagina.textContent('.auth-error')).toBe('Modo sin conexión: esto necesita Internet.');

    expect((await control('fallas', undefined, 'DELETE')).status).toBe(204);
    await pagina.click('button.auth-submit');
    await pagina.waitForSelector('.sidebar, button.auth-submit:not(.busy)');
    expect(await pagina.locator('.auth-error').count()).toBe(0);
    await pagina.waitForSelector('.sidebar');
  });
});
