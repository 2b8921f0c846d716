import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, ingresar, paginaUrl, registro, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

interface Falso {
  __puenteFalso: { llamadasDe(cmd: string): unknown[]; llamadas: { cmd: string; args: unknown }[] };
}
const llamadas = () =>
  pagina.evaluate(() =>
    (window as unknown as Falso).__puenteFalso.llamadas.map((l) => [l.cmd, l.args] as [string, unknown]),
  );

async function abrirAjustes({ puente = true, idioma }: { puente?: boolean; idioma?: string } = {}) {
  if (idioma) {
    await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  }
  await pagina.goto(puente ? `${paginaUrl()}/?puente=falso` : paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
  await pagina.click('.nav-item[data-vista="ajustes"]');
  await pagina.waitForSelector('.vista-ajustes #acerca');
}

const titulos = () => pagina.$$eval('.vista-ajustes .set-card > h3', (h) => h.map((x) => x.textContent));
const tarjeta = (id: string) => `.vista-ajustes .set-card[data-tarjeta="${id}"]`;

describe('settings screen', () => {
  it('shows the cards in order, without the Windows-only ones, and switches language as a whole', async () => {
    await abrirAjustes();
    // The friends card joins once the community profile has loaded.
    await pagina.waitForSelector(tarjeta('amigos'));
    const es = await titulos();
    expect(es).toEqual([
      'Carpeta de instalación',
      'Límite de descarga',
      'Idioma',
      'Control parental',
      'General',
      'Instalaciones desde el celular',
      'Perfil',
      'Cuenta',
      'Seguridad',
      'Amigos y chat',
      'Notificaciones',
      'Acerca de',
    ]);
    expect(await pagina.$(tarjeta('en-juego'))).toBeNull();
    expect(await pagina.$(tarjeta('capturas'))).toBeNull();
    expect(await pagina.inputValue(`${tarjeta('carpeta')} input`)).toBe('/home/demo/.local/share/Tarvelan Games/Juegos');
    expect(await pagina.textContent(`${tarjeta('limite')} .chip.on`)).toBe('Sin límite');
    expect(await pagina.$$eval(`${tarjeta('limite')} .chip`, (c) => c.map((x) => x.textContent))).toEqual([
      'Sin límite',
      '1 MB/s',
      '2 MB/s',
      '5 MB/s',
      '10 MB/s',
      '25 MB/s',
      '50 MB/s',
    ]);
    expect(await pagina.textContent('#acerca dd')).toBe('Tarvelan Launcher v1.26.0');
    expect(await pagina.textContent('#acerca dd:nth-of-type(2)')).toMatch(/^01\/12\/2026, \d\d:55$/);
    await capturar(pagina, 'ajustes-es');
    const textoEs = await pagina.textContent('.vista-ajustes');

    await pagina.click(`${tarjeta('idioma')} .chip:has-text("English")`);
    await pagina.waitForSelector('.section-head h2:has-text("Settings")');
    const en = await titulos();
    expect(en).toEqual([
      'Install folder',
      'Download limit',
      'Language',
      'Parental control',
      'General',
      'Installs from your phone',
      'Profile',
      'Account',
      'Security',
      'Friends and chat',
      'Notifications',
      'About',
    ]);
    // No Spanish sentence of the cards is left on screen.
    const textoEn = (await pagina.textContent('.vista-ajustes')) ?? '';
    for (const frase of ['Los juegos nuevos se instalan', 'Al cerrar la ventana', 'Celulares vinculados', 'Cerrar sesión', 'Buscar actualizaciones', 'Novedades de esta versión']) {
      expect(textoEs).toContain(frase);
      expect(textoEn).not.toContain(frase);
    }
    expect(await pagina.textContent('#acerca dd:nth-of-type(2)')).toMatch(/^12\/01\/2026, \d{1,2}:55 [AP]M$/);
    await capturar(pagina, 'ajustes-en');
    expect(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.settings')!).language)).toBe('en');
    await pagina.click(`${tarjeta('idioma')} .chip:has-text("Español")`);
    await pagina.waitForSelector('.section-head h2:has-text("Ajustes")');
  });

  it('close to the tray, auto-start and the start-minimised box drive the shell', async () => {
    await abrirAjustes();
    const general = tarjeta('general');
    const auto = pagina.locator(`${general} label:has-text("Iniciar Tarvelan al iniciar sesión en la computadora") input`);
    const minimizado = pagina.locator(`${general} label:has-text("Iniciar minimizado") input`);
    await expect.poll(() => auto.isDisabled()).toBe(false);
    expect(await auto.isChecked()).toBe(false);
    expect(await minimizado.isDisabled()).toBe(true);
    expect(await minimizado.isChecked()).toBe(true);

    const bandeja = async () => (await llamadas()).filter(([c]) => c === 'preferencias_bandeja').map(([, a]) => a);
    // The frame sends it once at start; each choice sends it again.
    await expect.poll(bandeja).toEqual([{ cerrarABandeja: true }]);
    await pagina.click(`${general} .chip:has-text("Salir")`);
    await expect.poll(bandeja).toEqual([{ cerrarABandeja: true }, { cerrarABandeja: false }]);
    await pagina.click(`${general} .chip:has-text("Minimizar a la bandeja")`);
    await expect.poll(async () => (await bandeja()).at(-1)).toEqual({ cerrarABandeja: true });

    await auto.check();
    await expect.poll(() => minimizado.isDisabled()).toBe(false);
    const orden = (await llamadas()).map(([c]) => c).filter((c) => c.startsWith('marco:autoarranque'));
    expect(orden).toEqual(['marco:autoarranque|activo', 'marco:autoarranque|activar', 'marco:autoarranque|activo']);
    await minimizado.uncheck();
    expect(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.settings')!).iniciarMinimizado)).toBe(false);

    // Turning auto-start off disables the box but keeps its stored value.
    await auto.uncheck();
    await expect.poll(() => minimizado.isDisabled()).toBe(true);
    expect(await minimizado.isChecked()).toBe(false);
    expect((await llamadas()).some(([c]) => c === 'marco:autoarranque|desactivar')).toBe(true);
  });

  it('outside the shell the folder picker and auto-start are disabled with their hint', async () => {
    await abrirAjustes({ puente: false });
    expect(await pagina.isDisabled(`${tarjeta('carpeta')} button`)).toBe(true);
    // Users are told where it works, not a developer's command.
    expect(await pagina.textContent(`${tarjeta('carpeta')} .hint`)).toBe('Elegir la carpeta funciona solo en la app de escritorio de Tarvelan.');
    expect(await pagina.isDisabled(`${tarjeta('general')} label:has-text("Iniciar Tarvelan") input`)).toBe(true);
    await pagina.click('#acerca button:has-text("Buscar actualizaciones")');
    await pagina.waitForSelector('#acerca .about-resultado:has-text("Estás en la última versión.")');
  });

  it('a games folder the shell refuses shows why beside the empty box', async () => {
    const motivo = 'El nombre «/home/ana/Jos\uFFFD» no es texto UTF-8 válido y no se puede usar tal cual: cambiale el nombre y volvé a intentar';
    await pagina.goto(`${paginaUrl()}/?puente=falso`);
    await pagina.waitForSelector('form.auth-card');
    await pagina.evaluate((m) => {
      (window as unknown as { __puenteFalso: { comandos: Record<string, () => never> } }).__puenteFalso.comandos.default_install_dir = () => {
        throw m;
      };
    }, motivo);
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.click('.nav-item[data-vista="ajustes"]');
    await pagina.waitForSelector(`${tarjeta('carpeta')} .set-error`);
    expect(await pagina.inputValue(`${tarjeta('carpeta')} input`)).toBe('');
    expect(await pagina.textContent(`${tarjeta('carpeta')} .set-error`)).toBe(motivo);
    await capturar(pagina, 'ajustes-carpeta-no-utf8');
  });

  it('download limit, phone installs and bell kinds are stored as chosen', async () => {
    await abrirAjustes();
    await pagina.click(`${tarjeta('limite')} .chip:has-text("5 MB/s")`);
    await pagina.click(`${tarjeta('celulares')} .chip:has-text("Preguntar siempre")`);
    expect(await pagina.textContent(`${tarjeta('celulares')} .muted-note`)).toBe(
      'Cada instalación pedida desde el celular se confirma en esta PC.',
    );
    expect(await pagina.textContent(`${tarjeta('celulares')} .hint:last-child`)).toBe('Ninguno todavía.');
    await pagina.click(`${tarjeta('notificaciones')} .chip:has-text("Noticias de mis juegos")`);
    const guardado = await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.settings')!));
    expect(guardado).toMatchObject({ speedLimitMBs: 5, instalacionesCelular: 'preguntar', notifTipos: { noticias: false } });
    expect(Object.keys(guardado.notifTipos)).toEqual(['noticias']);

    // Privacy: each change sends only its key.
    await pagina.waitForSelector(tarjeta('amigos'));
    const jugando = pagina.locator(`${tarjeta('amigos')} label:has-text("a qué estoy jugando") input`);
    expect(await jugando.isChecked()).toBe(true);
    // The box follows the server's answer, not the click.
    await jugando.click();
    await expect
      .poll(async () => (await registro()).filter((r) => r.ruta === '/comunidad/privacidad').map((r) => [r.metodo, r.cuerpo]))
      .toEqual([['PATCH', { mostrarJugando: false }]]);
    await expect.poll(() => jugando.isChecked()).toBe(false);
  });
});
