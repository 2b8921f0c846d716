import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, ingresar, paginaUrl, usarNavegador } from './navegador';

// Each case signs in first; on a busy machine that alone takes a good part of the default.

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

/** Signs in as demo and opens the community's friends tab. */
async function entrar(idioma?: 'en') {
  if (idioma) {
    await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  }
  await pagina.goto(paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.comunidad[data-pestana="noticias"]');
  await pagina.click('.comunidad-tab[data-pestana="amigos"]');
  await pagina.waitForSelector('.comunidad-amigos .ci-fila[data-amigo]');
}

describe('community friends tab', () => {
  it('lists the seeded friends, the code and a request; blocking a friend brings the blocked card, unblocking takes it away', async () => {
    await entrar();
    const secciones = await pagina.$$eval('.comunidad-amigos-lista .ci-seccion', (l) => l.map((x) => x.textContent));
    expect(secciones).toEqual(['Jugando 1', 'Conectados 1', 'Desconectados 2']);
    expect(await pagina.textContent('.comunidad-amigos-lista .comunidad-tarjeta-titulo')).toBe('Amigos 4');
    expect(await pagina.textContent('.comunidad-codigo')).toMatch(/^Tu código: [A-Z2-9]{4}-[A-Z2-9]{4}$/);
    await pagina.waitForSelector('.comunidad-solicitudes .ci-solicitud:has-text("lucia_rg")');
    expect(await pagina.$('.comunidad-agregar .ci-busqueda input')).not.toBeNull();
    expect(await pagina.$('.comunidad-bloqueados')).toBeNull();
    await capturar(pagina, 'comunidad-amigos');

    await pagina.click('.comunidad-amigos-lista .ci-fila[data-amigo="u-martin"] .icon-btn');
    await pagina.click('.menu-ctx >> text=Bloquear');
    await pagina.click('.modal-acciones .btn-play.danger');
    await pagina.waitForSelector('.comunidad-bloqueados .comunidad-bloqueado:has-text("martin.p")');
    expect(await pagina.$('.comunidad-amigos-lista .ci-fila[data-amigo="u-martin"]')).toBeNull();
    await capturar(pagina, 'comunidad-amigos-bloqueados');
    await pagina.click('.comunidad-bloqueado .btn-play');
    await pagina.waitForSelector('.comunidad-bloqueados', { state: 'detached' });
  });

  it('in English', async () => {
    await entrar('en');
    expect(await pagina.$$eval('.comunidad-amigos-lista .ci-seccion', (l) => l.map((x) => x.textContent))).toEqual(['Playing 1', 'Online 1', 'Offline 2']);
    expect(await pagina.textContent('.comunidad-agregar .comunidad-tarjeta-titulo')).toBe('Add friend');
    expect(await pagina.textContent('.comunidad-codigo')).toMatch(/^Your code: [A-Z2-9]{4}-[A-Z2-9]{4}$/);
    expect(await pagina.textContent('.comunidad-solicitudes .comunidad-tarjeta-titulo')).toContain('Requests');
    await capturar(pagina, 'comunidad-amigos-en');
  });
});
