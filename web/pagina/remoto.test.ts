import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, control, ingresar, paginaUrl, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

interface Falso {
  __puenteFalso: { llamadasDe(cmd: string): unknown[]; instalador: { duracionMs: number } };
}
const llamadasDe = (cmd: string) =>
  pagina.evaluate((c) => (window as unknown as Falso).__puenteFalso.llamadasDe(c), cmd) as Promise<Record<string, unknown>[]>;

interface Mensaje {
  usuarioId: string;
  tipo: string;
  datos: Record<string, unknown>;
}
const delaPc = async (tipo: string): Promise<Record<string, unknown>[]> =>
  ((await (await control('remoto', undefined, 'GET')).json()) as Mensaje[]).filter((m) => m.tipo === tipo).map((m) => m.datos);

/** Signs in over the fake bridge and waits until the computer greeted the phone's server. */
async function entrar(idioma?: string) {
  await pagina.clock.install();
  if (idioma) {
    await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  }
  await pagina.goto(`${paginaUrl()}/?puente=falso`);
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
  await expect.poll(() => delaPc('remoto_hola'), { timeout: 45_000 }).toContainEqual({
    nombre: 'pc-de-prueba',
    version: '1.26.0',
    sistema: 'linux-x64',
  });
}

const pedir = (cuerpo: Record<string, unknown>) =>
  control('remoto/pedir', { usuario: 'demo@tarvelan.test', slug: 'glaciar-eterno', ...cuerpo });

describe('installs asked from the phone', () => {
  it('a new phone asks for trust; accepting links it, answers the phone and installs, reporting progress', async () => {
    await control('publicar', { slug: 'glaciar-eterno', version: '1.0.0' });
    await entrar();
    await pedir({ id: 'p-1', celular: { id: 'tel-9', nombre: 'Moto G' } });
    const dialogo = await pagina.waitForSelector('.modal[role="dialog"]');
    expect(await pagina.textContent('.modal-titulo')).toBe('¿Confiar en este celular para instalar juegos?');
    expect(await pagina.textContent('.pedido-celular')).toMatch(/^Moto G quiere instalar Glaciar Eterno \(.+ [KMG]B\) en esta PC\.$/);
    expect(await pagina.$$eval('.modal-acciones button', (b) => b.map((x) => x.textContent))).toEqual(['Rechazar', 'Confiar']);
    await pagina.waitForTimeout(250);
    await capturar(pagina, 'celular-confiar-es');
    await dialogo.$('button:has-text("Confiar")').then((b) => b!.click());

    await pagina.waitForSelector('.celular-aviso[data-juego="glaciar-eterno"]');
    expect(await pagina.textContent('.celular-aviso b')).toBe('Instalando Glaciar Eterno');
    expect(await pagina.textContent('.celular-aviso small')).toBe('pedido desde tu celular Moto G');
    await capturar(pagina, 'celular-instalando-es');
    await expect.poll(() => delaPc('remoto_respuesta')).toEqual([{ pedido: 'p-1', resultado: 'aceptado' }]);
    await expect.poll(async () => (await llamadasDe('install_files')).map((a) => a.id)).toEqual(['glaciar-eterno']);
    await expect
      .poll(async () => (await delaPc('remoto_estado')).some((m) => (m.descargas as { juego: string }[]).some((d) => d.juego === 'glaciar-eterno')))
      .toBe(true);
    await expect.poll(() => delaPc('remoto_aviso'), { timeout: 30_000 }).toContainEqual({ aviso: 'terminada', juego: 'glaciar-eterno' });
    expect(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.celulares.u-demo')!))).toMatchObject([
      { id: 'tel-9', nombre: 'Moto G' },
    ]);

    // Installed now: the phone hears so; an unknown action cancels nothing and answers an error.
    await pedir({ id: 'p-2' });
    await pedir({ id: 'p-3', accion: 'formatear' });
    await expect.poll(() => delaPc('remoto_respuesta')).toEqual([
      { pedido: 'p-1', resultado: 'aceptado' },
      { pedido: 'p-2', resultado: 'ya_instalado' },
      { pedido: 'p-3', resultado: 'error', mensaje: 'Acción desconocida.' },
    ]);

    // A newer version appears: the 30-minute check finds it, tells the phone and applies it alone.
    await control('publicar', { slug: 'glaciar-eterno', version: '1.1.0' });
    // The page's clock jumps 30 minutes ahead: file addresses must outlive the jump.
    await control('urls', { duracionMs: 7_200_000 });
    await pagina.clock.fastForward(1_800_000);
    await expect.poll(() => delaPc('remoto_aviso'), { timeout: 30_000 }).toContainEqual({ aviso: 'actualizacion', juego: 'glaciar-eterno', version: '1.1.0' });
    // The toast lives 15 s: look for it before the update runs.
    await pagina.waitForSelector('.avisos .aviso:has-text("Hay actualizaciones para 1 juego")', { state: 'attached' });
    await expect
      .poll(async () => (await llamadasDe('install_files')).length, { timeout: 30_000 })
      .toBe(2);
    await expect
      .poll(async () => ((await llamadasDe('save_installed')).at(-1)?.entry as { version?: string } | undefined)?.version, { timeout: 30_000 })
      .toBe('1.1.0');
  });

  it('declining in English answers rechazado; the question speaks English', async () => {
    await entrar('en');
    await pedir({ id: 'p-9', celular: null });
    await pagina.waitForSelector('.modal[role="dialog"]');
    expect(await pagina.textContent('.modal-titulo')).toBe('Request from your phone');
    expect(await pagina.textContent('.pedido-celular')).toMatch(/^Install Glaciar Eterno \(.+\) on this PC\?$/);
    await pagina.waitForTimeout(250);
    await capturar(pagina, 'celular-confirmar-en');
    await pagina.click('.modal-acciones button:has-text("No")');
    await pagina.waitForSelector('.modal[role="dialog"]', { state: 'detached' });
    await expect.poll(() => delaPc('remoto_respuesta')).toEqual([{ pedido: 'p-9', resultado: 'rechazado' }]);
    expect(await llamadasDe('install_files')).toEqual([]);
  });
});
