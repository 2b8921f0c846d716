import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { apiBase, capturar, control, ingresar, paginaUrl, SIN_PRISA, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

interface Falso {
  __puenteFalso: {
    disparar(evento: string, payload: unknown): void;
    llamadasDe(cmd: string): unknown[];
    capturas: { lista: { id: string; juego: string; tipo: string; bytes: number; miniaturaBytes: number; subido: string | null }[] };
  };
}

const falso = <T>(f: (p: Falso['__puenteFalso']) => T) =>
  pagina.evaluate(`(${f.toString()})(window.__puenteFalso)`) as Promise<T>;

/** Signs in as demo over the fake bridge; a saved-screenshot event's "Ver" opens "Mis capturas". */
async function abrirCapturas(idioma?: string) {
  if (idioma) {
    await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  }
  await pagina.goto(`${paginaUrl()}/?puente=falso`);
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
  await falso((p) => p.disparar('capturas', { tipo: 'captura', datos: p.capturas.lista[0] }));
  const aviso = pagina.locator('.aviso', { hasText: idioma === 'en' ? 'Screenshot saved' : 'Captura guardada' });
  await aviso.locator('button', { hasText: idioma === 'en' ? 'View' : 'Ver' }).click();
  await pagina.waitForSelector('[data-capturas] .cap-card');
}

const tarjeta = (id: string) => pagina.locator(`.cap-card[data-captura="${id}"]`);
const bytesDe = (n: number) => Buffer.from(Uint8Array.from({ length: n }, (_, i) => i % 251));
const sha = (b: Buffer) => createHash('sha256').update(b).digest('hex');

describe('"Mis capturas" over the fake bridge', () => {
  it('lists the captures newest first with thumbnails, filters by game and shows the community space', async () => {
    await abrirCapturas();
    expect(await pagina.locator('.cap-card').count()).toBe(4);
    expect(await pagina.locator('.cap-card').first().getAttribute('data-captura')).toBe('a1f3c2d4-0001');
    await pagina.waitForFunction(() => document.querySelectorAll('.cap-card img.cap-mini').length === 4, undefined, SIN_PRISA);
    expect(await pagina.locator('.cap-card').nth(1).locator('.cap-linea').textContent()).toBe('Clip · Glaciar Eterno · 17.5 MB');
    expect(await pagina.locator('.cap-card').nth(1).locator('.cap-dur').textContent()).toBe('0:42');
    await pagina.waitForSelector('.cap-espacio');
    expect(await pagina.textContent('.cap-espacio')).toMatch(/^Espacio en la comunidad: .* de 2\.00 GB$/);
    await capturar(pagina, 'capturas-galeria');

    await pagina.click('.cap-chips .chip:has-text("Brasas del Sur")');
    expect(await pagina.locator('.cap-card').count()).toBe(1);
    await pagina.click('.cap-chips .chip:has-text("Todos")');
    expect(await pagina.locator('.cap-card').count()).toBe(4);
  });

  it('uploads one: progress shows, storage receives both files whole, the card reads uploaded', async () => {
    await abrirCapturas();
    const id = 'b2e4d6f8-0003';
    await tarjeta(id).locator('.cap-subir').click();
    await pagina.waitForSelector('.modal[aria-label="Subir: Captura"]');
    await capturar(pagina, 'capturas-subir');
    await pagina.fill('.cap-subir-dialogo input.field', '  Jefe sin daño ');
    await pagina.click('.cap-subir-dialogo .chip:has-text("Solo amigos")');
    await pagina.click('.cap-enviar');
    // The fake upload lasts about a second: on busy cores the dialog could be gone between two reads
    // from here, so the card's progress and the button's text are read together in the page.
    await pagina.waitForFunction(
      (id) =>
        !!document.querySelector(`.cap-card[data-captura="${id}"] .cap-progreso`) &&
        document.querySelector('.cap-enviar')?.textContent === 'Subiendo…',
      id,
    );
    await pagina.waitForSelector('.aviso:has-text("Subido a la comunidad de Brasas del Sur.")');
    await tarjeta(id).locator('.cap-subido').waitFor();
    expect(await tarjeta(id).locator('.cap-progreso').count()).toBe(0);

    const c = (await falso((p) => p.capturas.lista)).find((x) => x.id === id)!;
    expect(c.subido).toMatch(/^m-/);
    const almacen = (await (await control('almacen', undefined, 'GET')).json()) as { bytes: number; sha256: string; tipo: string }[];
    expect(almacen).toEqual(
      expect.arrayContaining([
        expect.objectContaining({ bytes: c.bytes, sha256: sha(bytesDe(c.bytes)), tipo: 'image/jpeg' }),
        expect.objectContaining({ bytes: c.miniaturaBytes, sha256: sha(bytesDe(c.miniaturaBytes)) }),
      ]),
    );
    expect(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.settings')!).capturaVisibilidad)).toBe('amigos');
  });

  it('a refused upload shows the server text and leaves the capture unmarked', async () => {
    await abrirCapturas();
    await control('fallas', { ruta: '/medios/subida', estado: 409, cuerpo: { message: 'No te queda espacio en la comunidad.' } });
    await tarjeta('c3d5e7f9-0004').locator('.cap-subir').click();
    await pagina.click('.cap-enviar');
    await pagina.waitForSelector('.cap-subir-dialogo .cap-error:has-text("No te queda espacio en la comunidad.")');
    expect(await pagina.isEnabled('.cap-enviar')).toBe(true);
    await pagina.click('.modal-acciones button:has-text("Cancelar")');
    expect(await tarjeta('c3d5e7f9-0004').locator('.cap-subir').count()).toBe(1);
  });

  it('deletes after confirmation', async () => {
    await abrirCapturas();
    await tarjeta('c3d5e7f9-0004').locator('.cap-borrar').click();
    await pagina.waitForSelector('.modal[aria-label^="¿Borrar este archivo de tu PC?"]');
    await pagina.click('.modal-acciones button:has-text("Sí")');
    await tarjeta('c3d5e7f9-0004').waitFor({ state: 'detached' });
    expect(await falso((p) => p.llamadasDe('captura_borrar'))).toEqual([{ juego: 'tormenta-pampa', id: 'c3d5e7f9-0004' }]);
  });

  it('the vertical export screen shows what Linux answers: the Windows notice and no export', async () => {
    await abrirCapturas();
    await tarjeta('a1f3c2d4-0002').locator('.cap-916').click();
    await pagina.waitForSelector('.modal[aria-label="Exportar vertical (9:16)"]');
    await pagina.waitForSelector('.vx-windows');
    expect(await pagina.textContent('.vx-windows')).toBe('Exportar en vertical funciona en Windows.');
    expect(await pagina.textContent('.vx-notas')).toContain('La primera vez se baja la herramienta de video (67.2 MB).');
    expect(await pagina.isDisabled('.vx-exportar')).toBe(true);
    expect(await pagina.textContent('.vx-duracion')).toBe('Duración: 0:42 (máx. 60 s)');
    await pagina.locator('.vx-deslizador input').first().fill('41.5');
    expect(await pagina.textContent('.vx-duracion')).toBe('Duración: 0:01 (máx. 60 s)');
    await pagina.waitForSelector('.vx-textos');
    // The footer names the same portal host as the rest of the page.
    expect(await pagina.textContent('.vx-check')).toContain(`“Jugado en Tarvelan Games · ${new URL(apiBase()).host}”`);
    await capturar(pagina, 'capturas-vertical');
  });

  it('reads in English', async () => {
    await abrirCapturas('en');
    await pagina.waitForFunction(() => document.querySelectorAll('.cap-card img.cap-mini').length === 4, undefined, SIN_PRISA);
    expect(await pagina.locator('.cap-card').nth(1).locator('.cap-linea').textContent()).toBe('Clip · Glaciar Eterno · 17.5 MB');
    expect(await pagina.textContent('.cap-card:first-child .cap-subir')).toBe(' Upload');
    await capturar(pagina, 'capturas-galeria-en');
    await tarjeta('a1f3c2d4-0002').locator('.cap-916').click();
    await pagina.waitForSelector('.vx-windows:has-text("Exporting vertical works on Windows.")');
    expect(await pagina.textContent('.vx-check')).toContain(`“Played on Tarvelan Games · ${new URL(apiBase()).host}”`);
    await capturar(pagina, 'capturas-vertical-en');
  });
});
