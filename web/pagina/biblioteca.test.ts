import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, ingresar, paginaUrl, registro, SIN_PRISA, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

interface Falso {
  __puenteFalso: {
    llamadasDe(cmd: string): unknown[];
    instalador: { duracionMs: number; danar(dir: string, path: string): void; instalados: { gameId: string }[] };
    comandos: Record<string, (a: unknown) => unknown>;
  };
}

const llamadasDe = (cmd: string) =>
  pagina.evaluate((c) => (window as unknown as Falso).__puenteFalso.llamadasDe(c), cmd) as Promise<
    Record<string, unknown>[]
  >;

const CARPETA = '/home/demo/.local/share/Tarvelan Games/Juegos';

/** Signs in as demo (over the fake bridge unless told otherwise) and opens the library. */
async function abrirBiblioteca({ puente = true, idioma }: { puente?: boolean; idioma?: string } = {}) {
  if (idioma) {
    await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  }
  await pagina.goto(puente ? `${paginaUrl()}/?puente=falso` : paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
  await pagina.click('.tabs .tab[data-vista="biblioteca"]');
  await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego]');
}

const titulos = () => pagina.$$eval('.grid .tile', (ts) => ts.map((t) => t.getAttribute('title')));
const elegir = (id: string) => pagina.click(`.grid .tile[data-juego="${id}"]`);
const botonPrincipal = () => pagina.locator('.hero-bar .lib-accion');

describe('browsing the library', () => {
  it('lists owned games by title, filters by type and shows each game in the detail panel', async () => {
    await abrirBiblioteca();
    expect(await titulos()).toEqual([
      'Brasas del Sur',
      'Ciudad Sumergida',
      'Forja de Titanes',
      'Glaciar Eterno',
      'Paleta Viva',
      'Refugio Austral',
      'Tormenta en la Pampa',
    ]);
    expect(await pagina.getAttribute('.grid .tile:first-child', 'aria-pressed')).toBe('true');

    await pagina.click('.lib-chips .chip:has-text("Software")');
    expect(await titulos()).toEqual(['Paleta Viva']);
    await pagina.click('.lib-chips .chip:has-text("Juegos")');
    expect(await titulos()).not.toContain('Paleta Viva');
    expect(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.biblioteca.opciones')!))).toEqual({
      tipo: 'juego',
    });
    await pagina.click('.lib-chips .chip:has-text("Todo")');

    await elegir('glaciar-eterno');
    await pagina.waitForSelector('.detail[data-juego="glaciar-eterno"]');
    expect(await botonPrincipal().textContent()).toBe('Instalar');
    expect(await pagina.textContent('.hero-datos')).toContain('Versión: 1.1.0');
    await pagina.waitForSelector('.ach-lista .ach-item');
    expect(await pagina.textContent('.ach-lista h4')).toMatch(/^Logros · \d+ de 7$/);
    expect(await pagina.$$eval('.news-item', (n) => n.length)).toBeGreaterThan(0);

    await elegir('forja-de-titanes');
    expect(await botonPrincipal().textContent()).toBe('No disponible para tu sistema');
    expect(await botonPrincipal().isDisabled()).toBe(true);
    expect(await botonPrincipal().getAttribute('title')).toBe('Este juego todavía no tiene versión para Linux.');

    await elegir('refugio-austral');
    expect(await pagina.textContent('.lib-fuera.eliminado strong')).toBe('Eliminado de Tarvelan');
    expect(await botonPrincipal().textContent()).toBe('ELIMINADO');
    await capturar(pagina, 'biblioteca-eliminado');
    await elegir('ciudad-sumergida');
    expect(await pagina.textContent('.lib-fuera.oculto strong')).toBe('No publicado');
    expect(await pagina.textContent('.tile[data-juego="ciudad-sumergida"] .tile-fuera')).toBe('No publicado');
  });

  it('sorts with favourites first and keeps the sort choice', async () => {
    await abrirBiblioteca();
    await elegir('tormenta-pampa');
    await pagina.click('.lib-fav');
    expect((await titulos())[0]).toBe('Tormenta en la Pampa');
    expect(await pagina.getAttribute('.lib-fav', 'title')).toBe('Quitar de favoritos');
    expect(await pagina.evaluate(() => localStorage.getItem('tarvelan.favorites'))).toBe('["tormenta-pampa"]');

    await pagina.click('.lib-orden');
    await pagina.waitForSelector('.menu-ctx');
    expect(await pagina.textContent('.menu-ctx-titulo')).toBe('Ordenar por');
    await pagina.click('.menu-ctx-item:has-text("Solo instalados")');
    await pagina.waitForSelector('.lib-vacia');
    expect(await pagina.textContent('.lib-vacia .empty')).toBe('No tenés juegos instalados.');
    await pagina.click('.lib-vacia button:has-text("Ver todos")');
    expect(await titulos()).toHaveLength(7);

    await pagina.click('.lib-orden');
    await pagina.keyboard.press('Escape');
    await pagina.waitForSelector('.menu-ctx', { state: 'detached' });
  });
});

describe('installing over the fake bridge', () => {
  it.each(['es', 'en'])('a pause the shell refuses shows why and the job keeps downloading (%s)', async (idioma) => {
    {
      await abrirBiblioteca({ idioma });
      await pagina.evaluate(() => {
        const f = (window as unknown as Falso).__puenteFalso;
        f.instalador.duracionMs = 20_000;
        f.comandos.pause_download = () => {
          throw new Error('No se pudo pausar la descarga');
        };
      });
      await elegir('glaciar-eterno');
      await botonPrincipal().click();
      await pagina.click('.dl-resumen');
      await pagina.waitForSelector('.dl-list .dl-item[data-juego="glaciar-eterno"] .dl-state.downloading');
      await pagina.click(`.dl-item button[title="${idioma === 'en' ? 'Pause' : 'Pausar'}"]`);
      await pagina.waitForSelector('.avisos .aviso:has-text("No se pudo pausar la descarga")');
      expect(await pagina.$('.dl-state.paused')).toBeNull();
      expect(await pagina.getAttribute('.dl-item .dl-state', 'class')).toContain('downloading');
      await capturar(pagina, `biblioteca-pausa-fallida-${idioma}`);
    }
  });

  it('installs with the exact commands, shows progress in the downloads bar, pauses and resumes', async () => {
    await abrirBiblioteca();
    await pagina.evaluate(() => ((window as unknown as Falso).__puenteFalso.instalador.duracionMs = 8_000));
    await elegir('glaciar-eterno');
    await botonPrincipal().click();
    await pagina.waitForFunction(() => /^Glaciar Eterno · [1-9]\d?%$/.test(document.querySelector('.dl-etiqueta')?.textContent ?? ''));
    expect(await pagina.getAttribute('.main-bar', 'class')).toContain('live');
    expect(await pagina.textContent('.dl-velocidad')).toMatch(/MB\/s$/);
    await pagina.waitForSelector('.tile[data-juego="glaciar-eterno"] .tile-progreso');

    await pagina.click('.dl-resumen');
    await pagina.waitForSelector('.dl-list .dl-item[data-juego="glaciar-eterno"]');
    await capturar(pagina, 'biblioteca-descargando');
    await pagina.click('.dl-item button[title="Pausar"]');
    await pagina.waitForSelector('.dl-state.paused');
    // One job: the label says it is paused, the speed's place does not say it again.
    expect(await pagina.textContent('.dl-etiqueta')).toBe('Glaciar Eterno · En pausa');
    expect(await pagina.textContent('.dl-velocidad')).toBe('');
    expect(await botonPrincipal().textContent()).toBe('Reanudar');
    expect(await llamadasDe('pause_download')).toEqual([{ id: 'glaciar-eterno' }]);

    // A press outside the list closes it; the top bar's toggle opens it again.
    await pagina.mouse.click(600, 300);
    await pagina.waitForSelector('.dl-list', { state: 'detached' });
    await pagina.click('.round-btns [data-fuera-descargas]');
    await pagina.waitForSelector('.dl-list');
    await pagina.click('.dl-item button[title="Reanudar"]');
    await pagina.waitForFunction(() => document.querySelector('.hero-bar .lib-accion')?.textContent === 'Jugar' ||
      document.querySelector('.dl-state')?.textContent === 'Completado', undefined, SIN_PRISA);
    await pagina.waitForSelector('.dl-item', { state: 'detached' });
    expect(await pagina.textContent('.dl-list .empty')).toBe('Sin descargas activas');
    await pagina.keyboard.press('Escape');
    await pagina.waitForSelector('.dl-list', { state: 'detached' });

    const destino = `${CARPETA}/glaciar-eterno`;
    const instalaciones = await llamadasDe('install_files');
    expect(instalaciones.length).toBe(2);
    for (const a of instalaciones) {
      expect(a).toMatchObject({ id: 'glaciar-eterno', dest: destino, limitBps: 0 });
      expect((a.files as { path: string }[]).length).toBeGreaterThan(0);
    }
    const [fin] = await llamadasDe('finalizar_instalacion');
    expect(fin).toMatchObject({ dest: destino });
    expect(Array.isArray(fin.enlaces) && Array.isArray(fin.ejecutables)).toBe(true);
    const [guardado] = await llamadasDe('save_installed');
    expect(guardado.entry).toMatchObject({
      gameId: 'glaciar-eterno',
      version: '1.1.0',
      installDir: destino,
      title: 'Glaciar Eterno',
    });
    expect((guardado.entry as { exePath: string }).exePath.startsWith(`${destino}/`)).toBe(true);
    expect((guardado.entry as { savesDir: string }).savesDir).toBe(
      '/home/demo/.local/share/Tarvelan/glaciar-eterno/partidas',
    );
  });

  it('cancels a running install from the list', async () => {
    await abrirBiblioteca();
    await pagina.evaluate(() => ((window as unknown as Falso).__puenteFalso.instalador.duracionMs = 30_000));
    await elegir('tormenta-pampa');
    await botonPrincipal().click();
    await pagina.click('.dl-resumen');
    await pagina.waitForSelector('.dl-item[data-juego="tormenta-pampa"] .dl-state.downloading');
    await pagina.click('.dl-item button[title="Cancelar"]');
    await pagina.waitForSelector('.dl-item', { state: 'detached' });
    expect(await llamadasDe('cancel_download')).toEqual([{ id: 'tormenta-pampa', dest: `${CARPETA}/tormenta-pampa` }]);
    expect(await llamadasDe('save_installed')).toEqual([]);
    expect(await botonPrincipal().textContent()).toBe('Instalar');
    expect(await pagina.textContent('.dl-etiqueta')).toBe('Sin descargas activas');
  });
});

describe('failures and the menu of a game that is not installed', () => {
  it('a failed install shows its error in the hero and the list, and Retry runs it again', async () => {
    await abrirBiblioteca();
    await pagina.evaluate(() =>
      (window as unknown as Falso & { __puenteFalso: { instalador: { fallar(c: string, t: string): void } } }).__puenteFalso.instalador.fallar(
        'install_files',
        'No queda espacio en el disco',
      ),
    );
    await elegir('brasas-del-sur');
    await botonPrincipal().click();
    await pagina.waitForSelector('.hero-error');
    expect(await pagina.textContent('.hero-error')).toBe('No queda espacio en el disco');
    expect(await botonPrincipal().textContent()).toBe('Reintentar');
    await pagina.click('.dl-resumen');
    expect(await pagina.textContent('.dl-state.error')).toBe('Error');
    expect(await pagina.textContent('.dl-error')).toBe('No queda espacio en el disco');
    expect(await pagina.getAttribute('.dl-item button:not(.peligro)', 'title')).toBe('Reintentar');
    await capturar(pagina, 'biblioteca-error');
    // The press on the hero closes the list and runs the job again.
    await botonPrincipal().click();
    await pagina.waitForSelector('.dl-list', { state: 'detached' });
    await pagina.waitForFunction(() => !document.querySelector('.dl-etiqueta')?.textContent?.endsWith('Error'), undefined, SIN_PRISA);
    expect(await pagina.$('.hero-error')).toBeNull();
    // The job leaves its error before it asks for its plan, and only then installs.
    await expect.poll(() => llamadasDe('install_files')).toHaveLength(2);
  });

  it('a game for another system can only be removed from the library', async () => {
    await abrirBiblioteca();
    await pagina.click('.tile[data-juego="forja-de-titanes"]', { button: 'right' });
    await pagina.waitForSelector('.menu-ctx');
    expect(await pagina.getAttribute('.tile[data-juego="forja-de-titanes"]', 'aria-pressed')).toBe('true');
    expect(await pagina.isDisabled('.menu-ctx-item:has-text("Instalar")')).toBe(true);
    await pagina.click('.menu-ctx-item.peligro:has-text("Quitar de la biblioteca")');
    await pagina.waitForSelector('.tile[data-juego="forja-de-titanes"]', { state: 'detached' });
    expect((await registro()).some((e) => e.metodo === 'DELETE' && e.ruta === '/library/forja-de-titanes')).toBe(true);
  });

  it('an empty library sends the user to the store', async () => {
    await pagina.goto(paginaUrl());
    await pagina.waitForSelector('form.auth-card');
    await pagina.click('.auth-tabs .tab:nth-child(2)');
    await pagina.fill('input[name=username]', 'vacio_1');
    await pagina.fill('input[name=email]', 'vacio@tarvelan.test');
    await pagina.fill('input[name=password]', 'clave1234');
    await pagina.check('input[name=acepto]');
    await pagina.click('button.auth-submit');
    await pagina.waitForSelector('.sidebar');
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.waitForSelector('.lib-vacia');
    expect(await pagina.textContent('.lib-vacia .empty')).toBe('Tu biblioteca está vacía. Agregá juegos desde la Tienda.');
    expect(await pagina.$('.lib-chips')).toBeNull();
    await pagina.click('.lib-vacia button:has-text("Ir a la Tienda")');
    await pagina.waitForSelector('[data-vista-actual="tienda"]');
  });
});

describe('managing an installed game', () => {
  async function instalar(id: string) {
    await pagina.evaluate(() => ((window as unknown as Falso).__puenteFalso.instalador.duracionMs = 600));
    await elegir(id);
    await botonPrincipal().click();
    await pagina.waitForFunction(() => document.querySelector('.hero-bar .lib-accion')?.textContent === 'Jugar' ||
      !!document.querySelector('.hero-bar') && !document.querySelector('.hero-bar .lib-accion'), undefined, SIN_PRISA);
    await pagina.waitForFunction(
      (i) => (window as unknown as Falso).__puenteFalso.instalador.instalados.some((e) => e.gameId === i),
      id,
      SIN_PRISA,
    );
  }

  it('verifies and repairs damaged files, shows properties and uninstalls with the saves', async () => {
    await abrirBiblioteca();
    await instalar('glaciar-eterno');
    const destino = `${CARPETA}/glaciar-eterno`;

    await pagina.click('.tile[data-juego="glaciar-eterno"]', { button: 'right' });
    await pagina.waitForSelector('.menu-ctx');
    expect(await pagina.$$eval('.menu-ctx-item', (b) => b.map((x) => x.textContent))).toEqual([
      'Verificar archivos',
      'Abrir carpeta',
      'Propiedades',
      'Desinstalar',
    ]);
    await pagina.click('.menu-ctx-item:has-text("Propiedades")');
    await pagina.waitForSelector('.modal .lib-props');
    expect(await pagina.textContent('.modal-titulo')).toBe('Propiedades: Glaciar Eterno');
    expect(await pagina.textContent('.lib-props')).toContain('Versión instalada1.1.0');
    await pagina.waitForFunction(() => !document.querySelector('.lib-props')?.textContent?.includes('calculando'), undefined, SIN_PRISA);
    await capturar(pagina, 'biblioteca-propiedades');
    await pagina.click('.modal-acciones button');

    // One damaged file: verification finds it and fetches only that one again.
    const [guardado] = await llamadasDe('save_installed');
    await pagina.evaluate(
      ([dir, ruta]) => (window as unknown as Falso).__puenteFalso.instalador.danar(dir, ruta),
      [destino, ((await llamadasDe('install_files'))[0].files as { path: string }[])[0].path] as [string, string],
    );
    await pagina.click('.hero-opciones');
    await pagina.click('.menu-ctx-item:has-text("Verificar archivos")');
    await pagina.waitForSelector('.lib-verif[data-fase="listo"]');
    expect(await pagina.textContent('.lib-verif')).toBe('Listo: se repararon 1 archivo(s).');
    const reparaciones = await llamadasDe('install_files');
    expect((reparaciones.at(-1)!.files as unknown[]).length).toBe(1);
    await capturar(pagina, 'biblioteca-verificacion');
    await pagina.click('.modal-acciones button');
    await pagina.waitForSelector('.modal', { state: 'detached' });

    await pagina.click('.hero-opciones');
    await pagina.click('.menu-ctx-item:has-text("Desinstalar")');
    await pagina.waitForSelector('.modal .lib-check');
    expect(await pagina.textContent('.modal-titulo')).toBe('Desinstalar Glaciar Eterno');
    await pagina.waitForFunction(() => !document.querySelector('.modal-cuerpo p')?.textContent?.includes('calculando'), undefined, SIN_PRISA);
    expect(await pagina.textContent('.modal-cuerpo p')).toMatch(/^Se borrarán [\d,]+ (KB|MB) de esta carpeta:$/);
    await pagina.check('.lib-check input');
    await capturar(pagina, 'biblioteca-desinstalar');
    await pagina.click('.lib-desinstalar');
    await pagina.waitForSelector('.modal', { state: 'detached' });
    expect(await llamadasDe('delete_partial_install')).toEqual([{ dir: destino }]);
    expect(await llamadasDe('borrar_partidas')).toEqual([{ dir: (guardado.entry as { savesDir: string }).savesDir }]);
    expect(await llamadasDe('remove_installed')).toEqual([{ gameId: 'glaciar-eterno' }]);
    expect(await botonPrincipal().textContent()).toBe('Instalar');
  });
});

describe('a game for another system', () => {
  it.each([
    ['es', 1280],
    ['en', 1280],
    ['es', 980],
    ['en', 980],
  ] as const)('keeps every part of the hero bar inside it (%s, %i px)', async (idioma, ancho) => {
    await pagina.setViewportSize({ width: ancho, height: 800 });
    await abrirBiblioteca({ idioma });
    await elegir('forja-de-titanes');
    expect(await botonPrincipal().textContent()).toBe(idioma === 'en' ? 'Not available for your system' : 'No disponible para tu sistema');
    const fuera = await pagina.$eval('.hero-bar', (barra) => {
      const b = barra.getBoundingClientRect();
      const malos = [...barra.querySelectorAll('*')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && (r.left < b.left - 0.5 || r.right > b.right + 0.5 || el.scrollWidth > el.clientWidth + 1);
      });
      const d = barra.closest('.detail')!.getBoundingClientRect();
      if (b.right > d.right + 0.5) malos.push(barra);
      return malos.map((el) => el.getAttribute('class') || el.tagName);
    });
    expect(fuera).toEqual([]);
    // The size and version keep a readable width.
    expect(await pagina.$eval('.hero-datos', (el) => el.getBoundingClientRect().width)).toBeGreaterThan(100);
    await capturar(pagina, `biblioteca-otro-sistema-${idioma}-${ancho}`);
  });
});

describe('English', () => {
  it('shows the library and the downloads bar in English', async () => {
    await abrirBiblioteca({ idioma: 'en' });
    expect(await pagina.textContent('.lib-cabeza h2')).toBe('My games');
    expect(await titulos()).toContain('Eternal Glacier');
    await elegir('refugio-austral');
    expect(await pagina.textContent('.lib-fuera strong')).toBe('Removed from Tarvelan');
    expect(await pagina.textContent('.dl-etiqueta')).toBe('No active downloads');
    await elegir('glaciar-eterno');
    await pagina.waitForSelector('.ach-lista h4');
    expect(await pagina.textContent('.ach-lista h4')).toMatch(/^Achievements · \d+ of 7$/);
    await capturar(pagina, 'biblioteca-en');
  });
});
