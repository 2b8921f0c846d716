import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { codigoTotp } from '../../tools/standin/totp.mjs';
import { DOSPASOS_SECRETO } from '../../tools/standin/datos.mjs';
import { capturar, control, ingresar, paginaUrl, registro, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador(async (p) => {
  pagina = p;
  await pagina.goto(paginaUrl());
  await pagina.waitForSelector('form.auth-card');
});

describe('sign-in', () => {
  it('signs in and lands on the community news in the signed-in frame', async () => {
    await capturar(pagina, 'ingreso');
    // Every view the frame shows, from its first drawing on.
    await pagina.evaluate(() => {
      const vistas: string[] = [];
      (window as unknown as { vistas: string[] }).vistas = vistas;
      new MutationObserver(() => {
        const v = document.querySelector('[data-vista-actual]')?.getAttribute('data-vista-actual');
        if (v && v !== vistas.at(-1)) vistas.push(v);
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    await ingresar(pagina, '  Demo@Tarvelan.test ', 'demo1234');
    await pagina.waitForSelector('.sidebar');
    // The first view drawn, not the current one: on a starved machine the start's health probe can
    // time out by the time this is read, and the offline page then rightly moves to the library.
    await expect
      .poll(() => pagina.evaluate(() => (window as unknown as { vistas: string[] }).vistas[0]))
      .toBe('comunidad');
    expect(await pagina.textContent('.user-nombre')).toBe('demo');
    const login = (await registro()).find((e) => e.ruta === '/auth/login')!;
    expect(login.cuerpo.email).toBe('demo@tarvelan.test');
    await capturar(pagina, 'marco-con-sesion');
  });

  it('with two-step: the challenge screen, a digits-only code and then the frame', async () => {
    await ingresar(pagina, 'dospasos@tarvelan.test', 'demo1234');
    await pagina.waitForSelector('input[name=codigo]');
    expect(await pagina.textContent('.auth-title')).toBe('Verificación en dos pasos');
    await pagina.fill('input[name=codigo]', '12 3-4');
    expect(await pagina.inputValue('input[name=codigo]')).toBe('1234');
    expect(await pagina.isDisabled('button.auth-submit')).toBe(true);
    await capturar(pagina, 'dos-pasos');
    await pagina.fill('input[name=codigo]', codigoTotp(DOSPASOS_SECRETO));
    await pagina.click('button.auth-submit');
    await pagina.waitForSelector('.sidebar');
    expect(await pagina.textContent('.user-nombre')).toBe('dospasos');
  });

  it('a wrong password shows the server message and stays on the sign-in screen', async () => {
    await ingresar(pagina, 'demo@tarvelan.test', 'equivocada');
    await pagina.waitForSelector('.auth-error');
    expect(await pagina.textContent('.auth-error')).toBe('Correo o contraseña incorrectos.');
    expect(await pagina.$('.sidebar')).toBeNull();
  });

  it('registration rules are checked before any request', async () => {
    await pagina.click('.auth-tabs .tab:nth-child(2)');
    await pagina.fill('input[name=username]', 'ab');
    await pagina.fill('input[name=email]', 'nuevo@tarvelan.test');
    await pagina.fill('input[name=password]', 'clave1234');
    expect(await pagina.isDisabled('button.auth-submit')).toBe(true);
    await pagina.check('input[name=acepto]');
    await pagina.click('button.auth-submit');
    await pagina.waitForSelector('.auth-error');
    expect(await pagina.textContent('.auth-error')).toBe('El usuario debe tener de 3 a 32 letras, números o _.');
    expect((await registro()).some((e) => e.ruta === '/auth/register')).toBe(false);
    await pagina.fill('input[name=username]', 'nuevo_1');
    await pagina.click('button.auth-submit');
    await pagina.waitForSelector('.sidebar');
  });
});

describe('signed in', () => {
  it('offline: the bar appears when the server stops answering and the view switches to the library', async () => {
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.waitForSelector('.sidebar');
    // A server that answers any call is online whatever /health says: the outage is the whole server.
    await control('fallas', { ruta: '/', cerrar: true });
    // The browser's "online" event probes the server.
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pagina.waitForSelector('.barra-sin-conexion');
    await pagina.waitForSelector('[data-vista-actual="biblioteca"]');
    expect(await pagina.textContent('.barra-sin-conexion b')).toBe('Modo sin conexión');
    expect(await pagina.isDisabled('.tabs .tab[data-vista="comunidad"]')).toBe(true);
    expect(await pagina.getAttribute('.tabs .tab[data-vista="tienda"]', 'title')).toBe('No disponible sin conexión');
    await capturar(pagina, 'sin-conexion');
    await control('fallas', undefined, 'DELETE');
    await pagina.click('.barra-sin-conexion button');
    await pagina.waitForSelector('.barra-sin-conexion', { state: 'detached' });
    expect(await pagina.isDisabled('.tabs .tab[data-vista="comunidad"]')).toBe(false);
  });

  it('the language switch re-renders every view without a reload', async () => {
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.waitForSelector('.sidebar');
    await pagina.evaluate(() => ((window as unknown as { sinRecarga: boolean }).sinRecarga = true));
    await pagina.click('.nav-item[data-vista="ajustes"]');
    await pagina.click('.chip:has-text("English")');
    await pagina.waitForSelector('.tabs .tab[data-vista="tienda"]:has-text("Store")');
    expect(await pagina.textContent('.section-head h2')).toBe('Settings');
    expect(await pagina.textContent('.seg-card h3')).toBe('Security');
    expect(await pagina.evaluate(() => (window as unknown as { sinRecarga?: boolean }).sinRecarga)).toBe(true);
    await pagina.click('.chip:has-text("Español")');
    await pagina.waitForSelector('.tabs .tab[data-vista="tienda"]:has-text("Tienda")');
  });

  it('sign-out returns to the sign-in screen', async () => {
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.click('.nav-item[data-vista="ajustes"]');
    await pagina.click('.account-row button');
    await pagina.waitForSelector('form.auth-card');
    expect((await registro()).some((e) => e.ruta === '/auth/logout')).toBe(true);
  });
});

describe('security card', () => {
  it('turns two-step on with the QR, shows the recovery codes and then the management block', async () => {
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.click('.nav-item[data-vista="ajustes"]');
    await pagina.click('.seg-card button:has-text("Activar la verificación en dos pasos")');
    await pagina.fill('.seg-card input[type=password]', 'demo1234');
    await pagina.click('.seg-card button:has-text("Continuar")');
    await pagina.waitForSelector('.seg-qr svg');
    const colores = await pagina.$$eval('.seg-qr svg path', (ps) => ps.map((p) => p.getAttribute('fill') ?? p.getAttribute('stroke')));
    expect(colores).toEqual(expect.arrayContaining(['#ffffff', '#0b1220']));
    const secreto = (await pagina.textContent('.seg-secreto'))!;
    expect(secreto).toMatch(/^([A-Z2-7]{4} )+[A-Z2-7]{1,4}$/);
    await pagina.fill('.seg-card input[inputmode=numeric]', codigoTotp(secreto.replace(/ /g, '')));
    await pagina.click('.seg-card button:has-text("Activar")');
    await pagina.waitForSelector('.seg-codigos-lista li');
    expect(await pagina.$$eval('.seg-codigos-lista li', (l) => l.length)).toBe(10);
    await capturar(pagina, 'codigos-recuperacion');
    expect(await pagina.isDisabled('.seg-card button:has-text("Terminar")')).toBe(true);
    await pagina.check('.seg-codigos input[type=checkbox]');
    await pagina.click('.seg-card button:has-text("Terminar")');
    await pagina.waitForSelector('.seg-gestion');
    expect(await pagina.textContent('.seg-gestion')).toContain('Te quedan 10 códigos de recuperación.');
  });
});

describe('in-shell paths over the fake bridge (browser mode)', () => {
  type ConPuente = { __puenteFalso: { llamadas: { cmd: string; args: unknown }[] } };
  const llamadas = () =>
    pagina.evaluate(() => (window as unknown as ConPuente).__puenteFalso.llamadas.map((l) => l.cmd));

  it('keeps the session in the secure store, survives a reload and drives the window', async () => {
    await pagina.goto(`${paginaUrl()}/?puente=falso`);
    await pagina.waitForSelector('form.auth-card');
    expect(await pagina.evaluate(() => document.documentElement.classList.contains('modo-escritorio'))).toBe(true);
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.waitForSelector('.sidebar');
    expect(await llamadas()).toEqual(expect.arrayContaining(['seguro_leer', 'seguro_guardar', 'emit:sesion-cambio', 'sistema_actual']));
    expect(await pagina.evaluate(() => localStorage.getItem('tarvelan.session'))).toBeNull();

    await pagina.reload();
    await pagina.waitForSelector('.sidebar');
    await pagina.click('.winbar .winbtn[title="Minimizar"]');
    await pagina.dispatchEvent('.topbar-espacio', 'mousedown', { button: 0, detail: 1 });
    expect(await llamadas()).toEqual(expect.arrayContaining(['marco:ventana|minimizar', 'marco:ventana|arrastrar']));
    expect(await llamadas()).not.toContain('marco:ventana|alternar_maximizado');
  });
});
