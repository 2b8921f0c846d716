import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { alInicio, cambiarIdioma, capturar, cerrarChats, entrarComoDemo, SIN_PRISA, usarSesion } from './navegador';

let pagina: Page;
// The cases only look, but for the volume, which goes back to full: one sign-in, and each case
// takes the page to its window size or language.
usarSesion(
  (p) => entrarComoDemo(p, '.btn-amigos'),
  async (p) => {
    await p.setViewportSize({ width: 1280, height: 800 });
    await p.mouse.move(0, 0);
    await cerrarChats(p);
    await p.focus('.bottombar .volume');
    await p.keyboard.press('End');
    await p.waitForFunction(() => document.querySelector<HTMLInputElement>('.bottombar .volume')?.value === '1', undefined, SIN_PRISA);
    await cambiarIdioma(p, 'es');
    await alInicio(p);
  },
  (p) => {
    pagina = p;
  },
);

// Looked up and read in one step: a list drawn again between the two (the chat's first page
// arriving) leaves a detached element, whose computed style is empty.
const seleccion = (sel: string) => pagina.evaluate((s) => getComputedStyle(document.querySelector(s)!).userSelect, sel);

describe('bottom bar volume', () => {
  it.each([
    ['es', 'Volumen de los sonidos'],
    ['en', 'Sound volume'],
  ] as const)('a 70px slider at the right end sets the sounds volume (%s)', async (idioma, titulo) => {
    await cambiarIdioma(pagina, idioma);
    const v = pagina.locator('.bottombar .volume');
    expect(await v.getAttribute('title')).toBe(titulo);
    expect(await v.evaluate((e) => e.getBoundingClientRect().width)).toBe(70);
    expect(await v.evaluate((e) => (e as HTMLInputElement).value)).toBe('1');
    // It sits in the last column, right of the friends button.
    const [amigos, volumen] = await Promise.all([
      pagina.$eval('.btn-amigos', (e) => e.getBoundingClientRect().right),
      v.evaluate((e) => e.getBoundingClientRect().left),
    ]);
    expect(volumen).toBeGreaterThan(amigos);
    await v.focus();
    for (let i = 0; i < 10; i++) await pagina.keyboard.press('ArrowLeft');
    expect(await v.evaluate((e) => (e as HTMLElement).style.getPropertyValue('--v'))).toBe('50%');
    expect(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.settings')!).volumen)).toBe(0.5);
    await v.hover();
    await capturar(pagina, `barra-volumen-${idioma}`);
  });

  it('narrow windows shorten the track', async () => {
    await pagina.setViewportSize({ width: 960, height: 700 });
    expect(await pagina.$eval('.bottombar .volume', (e) => e.getBoundingClientRect().width)).toBe(50);
  });
});

describe('chat window height and text selection', () => {
  it.each([
    [800, 500],
    [560, 390],
  ])('at a window %dpx high the chat dock is %dpx high; only bubbles select', async (alto, esperado) => {
    await pagina.setViewportSize({ width: 1280, height: alto });
    await pagina.click('.btn-amigos');
    await pagina.click('.ci-fila[data-amigo="u-martin"]');
    await pagina.waitForSelector('.ci-ventana[data-ventana="u-martin"] .ci-burbuja');
    // The dock slides up as it opens, and a box part-way moved measures a hair off: measured once it stands.
    await pagina.$eval('.ci-muelle', (e) => Promise.all(e.getAnimations().map((a) => a.finished)));
    expect(await pagina.$eval('.ci-muelle', (e) => e.getBoundingClientRect().height)).toBe(esperado);
    expect(await seleccion('.ci-burbuja')).toBe('text');
    expect(await seleccion('.ci-ventana .ci-cabecera')).toBe('none');
    expect(await seleccion('.sidebar')).toBe('none');
    if (alto === 800) await capturar(pagina, 'chat-altura');
  });

  it('a news story and a forum post do not select; forum author names do', async () => {
    await pagina.click('.comunidad-tab[data-pestana="noticias"]');
    await pagina.click('.nt-nota >> nth=0');
    await pagina.waitForSelector('.nt-cuerpo p');
    expect(await seleccion('.nt-cuerpo p')).toBe('none');
    await pagina.click('.comunidad-tab[data-pestana="foros"]');
    await pagina.click('.fo-foro[data-foro="tarvelan"]');
    await pagina.click('.fo-fila[data-hilo="h-bienvenida"]');
    await pagina.waitForSelector('.fo-post .fo-autor-nombre');
    expect(await seleccion('.fo-post .fo-autor-nombre')).toBe('text');
    expect(await seleccion('.fo-post .fo-texto')).toBe('none');
  });
});
