import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { codigoTotp } from '../../tools/standin/totp.mjs';
import { DOSPASOS_SECRETO } from '../../tools/standin/datos.mjs';
import { capturar, control, ingresar, lanzar, paginaUrl, registro } from './navegador';

let navegador: Browser;
let contexto: BrowserContext;
let pagina: Page;

beforeAll(async () => {
  navegador = await lanzar();
});
afterAll(() => navegador?.close());

beforeEach(async () => {
  await control('reiniciar');
  await contexto?.close();
  contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
  pagina = await contexto.newPage();
  await pagina.goto(paginaUrl());
  await pagina.waitForSelector('form.auth-card');
});

const vistaActual = () => pagina.getAttribute('[data-vista-actual]', 'data-vista-actual');

describe('sign-in', () => {
  it('signs in and lands on the community news in the signed-in frame', async () => {
    await capturar(pagina, 'ingreso');
    await ingresar(pagina, '  Demo@Tarvelan.test ', 'demo1234');
    await pagina.waitForSelector('.sidebar');
    expect(await vistaActual()).toBe('comunidad');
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
  it('offline: the bar appears when /health fails and the view switches to the library', async () => {
    await control('fallas', { ruta: '/health', estado: 503 });
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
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
