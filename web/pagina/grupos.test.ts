import { describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { capturar, control, ingresar, lanzar, nuevoContexto, paginaUrl, SIN_PRISA, soltarArchivo } from './navegador';

// Two people at once: demo and martin.p, each in a browser context of their own.
let navegador: Browser;
let demo: Page;
let martin: Page;

beforeAll(async () => {
  navegador = await lanzar();
});
afterAll(() => navegador?.close());
beforeEach(async () => {
  // The last test's pages go before the reset, so nothing of theirs reaches the fresh state.
  for (const c of navegador.contexts()) await c.close();
  await control('reiniciar');
  demo = await (await nuevoContexto(navegador)).newPage();
  martin = await (await nuevoContexto(navegador)).newPage();
});

async function entrar(p: Page, email: string, idioma?: string) {
  if (idioma) await p.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  await p.goto(paginaUrl());
  await p.waitForSelector('form.auth-card');
  await ingresar(p, email, 'demo1234');
  await p.waitForSelector('.sidebar');
}

async function abrirGrupos(p: Page) {
  await p.click('.btn-amigos');
  await p.click('.ci-panel [role="tab"]:nth-child(2)');
  await p.waitForSelector('[data-pestana-grupos]');
}

const sistema = (p: Page, chat: string, texto: string) =>
  p.waitForSelector(`[data-chat="${chat}"] .ci-sistema:has-text("${texto}")`);

describe('group chat between two people', () => {
  it('demo makes a group with martin.p, both see the system lines, a picture arrives with its thumbnail', async () => {
    await entrar(demo, 'demo@tarvelan.test');
    await entrar(martin, 'martinp@tarvelan.test');
    await abrirGrupos(demo);
    await demo.waitForSelector('.ci-g-fila[data-grupo="g-asado"]');
    await capturar(demo, 'grupos-pestana');

    await demo.click('.ci-g-nuevo');
    await demo.fill('.modal input.field', 'Prueba de grupo');
    expect(await demo.isDisabled('.modal-acciones button:has-text("Crear grupo")')).toBe(true);
    await demo.click('.ci-g-selector label:has-text("martin.p")');
    expect(await demo.textContent('.modal .hint')).toBe('Elegí amigos (1 de 19)');
    await demo.click('.modal-acciones button:has-text("Crear grupo")');
    const ventana = await demo.waitForSelector('.ci-g-ventana[data-chat^="g:g-"]');
    const chat = (await ventana.getAttribute('data-chat'))!;
    await sistema(demo, chat, 'demo creó el grupo');

    await abrirGrupos(martin);
    await martin.click(`.ci-g-fila[data-grupo="${chat.slice(2)}"]`);
    await sistema(martin, chat, 'demo creó el grupo');

    // The owner adds one more friend from the information dialog; both see it.
    await demo.click(`[data-chat="${chat}"] .ci-cabecera .icon-btn[title="Información del grupo"]`);
    await demo.waitForSelector('[data-grupo-info]');
    expect(await demo.textContent('[data-grupo-info] .muted-note')).toBe('2 de 20 miembros');
    await demo.click('[data-grupo-info] button:has-text("Agregar miembros")');
    await demo.click('[data-grupo-info] .ci-g-selector label:has-text("nahuel")');
    await demo.click('[data-grupo-info] button:has-text("Agregar (1)")');
    await demo.waitForSelector('[data-grupo-info] .ci-g-miembro[data-miembro="u-nahuel"]');
    await capturar(demo, 'grupos-info');
    await demo.click('.modal-acciones button:has-text("Cerrar")');
    await sistema(martin, chat, 'demo agregó a nahuel');

    // Typing shows on the other side.
    await martin.fill(`[data-chat="${chat}"] .ci-campo`, 'hola');
    await demo.waitForSelector(`[data-chat="${chat}"] .ci-escribiendo:has-text("martin.p escribiendo…")`);
    await martin.press(`[data-chat="${chat}"] .ci-campo`, 'Enter');
    await demo.waitForSelector(`[data-chat="${chat}"] .ci-burbuja.suya:has-text("hola")`);

    await soltarArchivo(demo, `.ci-g-ventana[data-chat="${chat}"]`, { nombre: 'plano.png', tipo: 'image/png', imagen: { ancho: 800, alto: 600 } });
    await demo.waitForSelector(`[data-chat="${chat}"] [data-adjunto-previa]`);
    await demo.click(`[data-chat="${chat}"] .ci-enviar`);
    const img = `[data-chat="${chat}"] .ci-burbuja.suya .ci-adjunto-imagen img`;
    await martin.waitForSelector(img);
    await martin.waitForFunction((s) => {
      const i = document.querySelector<HTMLImageElement>(s);
      return !!i && i.complete && i.naturalWidth > 0;
    }, img, SIN_PRISA);
    // The bubble shows the small WebP thumbnail, not the full picture.
    expect(await martin.evaluate((s) => document.querySelector<HTMLImageElement>(s)!.naturalWidth, img)).toBe(480);
    await capturar(martin, 'grupos-ventana');
  });

  it('reads in English', async () => {
    await entrar(demo, 'demo@tarvelan.test', 'en');
    await abrirGrupos(demo);
    await demo.click('.ci-g-fila[data-grupo="g-asado"]');
    await demo.waitForSelector('[data-chat="g:g-asado"] .ci-burbuja');
    expect(await demo.getAttribute('[data-chat="g:g-asado"] .ci-campo', 'placeholder')).toBe('Message the group…');
    await capturar(demo, 'grupos-ventana-en');
  });
});
