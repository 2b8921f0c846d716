import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  alInicio,
  cambiarIdioma,
  capturar,
  control,
  entrarComoDemo,
  ingresar,
  paginaUrl,
  registro,
  SIN_PRISA,
  usarNavegador,
  usarSesion,
} from './navegador';

let pagina: Page;
const tomar = (p: Page) => {
  pagina = p;
};

/** Signs in as demo, who lands on the community news. */
async function entrar({ puente = false, idioma, email = 'demo@tarvelan.test' }: { puente?: boolean; idioma?: 'en'; email?: string } = {}) {
  if (idioma) {
    await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  }
  await pagina.goto(puente ? `${paginaUrl()}/?puente=falso` : paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, email, email.startsWith('admin') ? 'admin1234' : 'demo1234');
  await pagina.waitForSelector('.comunidad[data-pestana="noticias"]');
}

const pestana = (p: string) => pagina.click(`.comunidad-tab[data-pestana="${p}"]`);
const enviados = async (metodo: string, ruta: string | RegExp) =>
  (await registro()).filter((r) => r.metodo === metodo && (typeof ruta === 'string' ? r.ruta === ruta : ruta.test(r.ruta)));

describe('forums', () => {
  usarNavegador(tomar);

  it('reads a thread across pages, replies, lands on the reply and marks it helpful', async () => {
    // A reply in demo's own thread before he signs in: one unread notice.
    await control('foros/responder', { hiloId: 'h-demo' });
    await entrar();
    await pagina.waitForSelector('.comunidad-tab[data-pestana="foros"] .comunidad-insignia:has-text("1")');
    await pestana('foros');
    await pagina.waitForSelector('.fo-foro[data-foro="tarvelan"]');
    expect(await pagina.textContent('.fo-foro[data-foro="tarvelan"] .fo-foro-nombre')).toBe('Foro de Tarvelan');
    expect(await pagina.textContent('.fo-foro[data-foro="brasas-del-sur"] .fo-foro-linea')).toMatch(/^1 hilo · /);

    await pagina.click('.fo-foro[data-foro="tarvelan"]');
    await pagina.waitForSelector('.fo-fila[data-hilo]');
    // Pinned first, 20 a page.
    expect(await pagina.getAttribute('.fo-fila >> nth=0', 'data-hilo')).toBe('h-bienvenida');
    expect(await pagina.locator('.fo-fila').count()).toBe(20);
    expect(await pagina.textContent('.fo-paginador .fo-pagina')).toBe('1 / 2');

    await pagina.fill('.fo-busqueda .field', 'secuela');
    await pagina.click('.fo-busqueda button');
    await pagina.waitForSelector('.fo-busqueda-activa');
    await pagina.waitForFunction(() => document.querySelectorAll('.fo-fila').length === 1, undefined, SIN_PRISA);
    expect(await enviados('GET', '/foros/tarvelan/hilos')).toContainEqual(
      expect.objectContaining({ consulta: '?orden=recientes&pagina=1&q=secuela' }),
    );
    await pagina.click('.fo-fila[data-hilo="h-mods"]');
    await pagina.waitForSelector('.fo-hilo[data-hilo="h-mods"] .fo-post');
    expect(await pagina.textContent('.fo-hilo-linea')).toContain('26 respuestas');
    expect(await pagina.textContent('.fo-paginador .fo-pagina >> nth=0')).toBe('1 / 3');
    expect(await pagina.textContent('.fo-post[data-publicacion="p-3"]')).toContain('Esta publicación fue ocultada por la moderación.');
    await pagina.click('.fo-paginador >> nth=0 >> text=Siguiente');
    await pagina.waitForSelector('.fo-post[data-publicacion="p-12"]');
    expect(await pagina.textContent('.fo-paginador .fo-pagina >> nth=0')).toBe('2 / 3');

    // Quote a post of page 2 and reply: the reply is on page 3, which is shown.
    await pagina.click('.fo-post[data-publicacion="p-12"] .fo-accion:has-text("Citar")');
    expect(await pagina.textContent('.fo-citando')).toContain('Citando a');
    const publicar = pagina.locator('.fo-publicar-respuesta');
    await pagina.fill('.fo-responder textarea', 'x');
    expect(await publicar.isDisabled()).toBe(true);
    await pagina.fill('.fo-responder textarea', 'Yo voto por **Sintonía**.');
    await publicar.click();
    await pagina.waitForSelector('.fo-post:has-text("Yo voto por Sintonía.")');
    expect(await pagina.textContent('.fo-paginador .fo-pagina >> nth=0')).toBe('3 / 3');
    const mia = pagina.locator('.fo-post:has-text("Yo voto por Sintonía.")');
    expect(await mia.locator('.fo-cita').textContent()).toContain('escribió:');
    expect(await mia.locator('.fo-texto strong').textContent()).toBe('Sintonía');
    expect(await enviados('POST', '/hilos/h-mods/respuestas')).toEqual([
      expect.objectContaining({ cuerpo: { texto: 'Yo voto por **Sintonía**.', citaId: 'p-12' } }),
    ]);

    await mia.locator('.fo-me-sirve').click();
    await pagina.waitForSelector('.fo-post:has-text("Yo voto por Sintonía.") .fo-me-sirve.on strong:has-text("1")');
    await capturar(pagina, 'foros-hilo');

    // Reading demo's own thread reads its notice: the badge goes.
    await pagina.click('.fo-cabecera .fo-atras');
    await pagina.click('.fo-fila[data-hilo="h-demo"]');
    await pagina.waitForSelector('.fo-hilo[data-hilo="h-demo"]');
    await pagina.waitForSelector('.comunidad-insignia', { state: 'detached' });
  });

  it.each(['es', 'en'] as const)('a moderation that fails shows its error even without a reply card (%s)', async (idioma) => {
    // A suspended administrator may moderate but not reply.
    expect((await control('comunidad/cuenta', { usuario: 'u-admin', suspension: { motivo: 'prueba' } })).ok).toBe(true);
    await control('fallas', { ruta: '/hilos/h-mods', metodo: 'PATCH', estado: 500, cuerpo: { message: 'No se pudo moderar el hilo.' } });
    await entrar({ email: 'admin@tarvelan.test', idioma: idioma === 'en' ? 'en' : undefined });
    await pestana('foros');
    await pagina.click('.fo-foro[data-foro="tarvelan"]');
    await pagina.click('.fo-fila[data-hilo="h-mods"]');
    await pagina.waitForSelector('.fo-moderar');
    expect(await pagina.$('.fo-responder')).toBeNull();
    await pagina.click(`.fo-moderar button:has-text("${idioma === 'en' ? 'Pin' : 'Fijar'}")`);
    await pagina.waitForSelector('.fo-hilo .fo-error[role="alert"]:has-text("No se pudo moderar el hilo.")');
    await capturar(pagina, `foros-moderar-error-${idioma}`);
  });

  it('opens a new thread and lands in it', async () => {
    await entrar();
    await pestana('foros');
    await pagina.click('.fo-foro[data-foro="glaciar-eterno"]');
    await pagina.click('.fo-nuevo');
    const publicar = pagina.locator('.fo-formulario button[type=submit]');
    await pagina.fill('.fo-formulario input[name=titulo]', 'Hi');
    await pagina.fill('.fo-formulario textarea', 'Texto del hilo');
    expect(await publicar.isDisabled()).toBe(true);
    await pagina.fill('.fo-formulario input[name=titulo]', 'Atajo en la cara sur');
    await pagina.click('.fo-formulario .fo-tab:has-text("Vista previa")');
    expect((await pagina.textContent('.fo-formulario .fo-vista-previa'))?.trim()).toBe('Texto del hilo');
    await publicar.click();
    await pagina.waitForSelector('.fo-hilo-titulo:has-text("Atajo en la cara sur")');
    expect((await enviados('POST', '/foros/glaciar-eterno/hilos'))[0].cuerpo).toEqual({
      seccion: 'general',
      titulo: 'Atajo en la cara sur',
      texto: 'Texto del hilo',
    });
  });

  it.each(['es', 'en'] as const)('the leave dialog of a link inside a post sits above the posts after it and its buttons take real clicks (%s)', async (idioma) => {
    await control('foros/responder', { hiloId: 'h-demo', texto: 'Lo explican en [la guía](https://tarvelan.test/guia).' });
    for (const texto of ['A mí me pasó lo mismo.', 'Gracias, ya la encontré.']) await control('foros/responder', { hiloId: 'h-demo', texto });
    await entrar({ idioma: idioma === 'en' ? 'en' : undefined });
    await pagina.evaluate(() => {
      window.open = (u?: string | URL) => {
        (window as unknown as { __abierto?: string }).__abierto = String(u);
        return null;
      };
    });
    await pestana('foros');
    await pagina.click('.fo-foro[data-foro="tarvelan"]');
    await pagina.click('.fo-fila[data-hilo="h-demo"]');
    const enlace = pagina.locator('.fo-post .fo-texto a[href="https://tarvelan.test/guia"]');
    const titulo = idioma === 'en' ? 'You are leaving Tarvelan' : 'Vas a salir de Tarvelan';
    // Centre of a button, and whether a click there reaches it (not the post drawn after it).
    const boton = (sel: string) =>
      pagina.evaluate((sel) => {
        const b = document.querySelector(sel)!.getBoundingClientRect();
        const x = b.left + b.width / 2;
        const y = b.top + b.height / 2;
        return { arriba: !!document.elementFromPoint(x, y)?.closest(sel), x, y };
      }, sel);
    for (const sel of ['.modal-acciones .btn-no', '.modal-acciones .btn-play:not(.btn-no)']) {
      await enlace.click();
      await pagina.waitForSelector(`.modal[aria-label="${titulo}"]`);
      const { arriba, x, y } = await boton(sel);
      expect(arriba).toBe(true);
      if (sel.includes('btn-no')) await capturar(pagina, `foros-salir-${idioma}`);
      await pagina.mouse.click(x, y);
      await pagina.waitForSelector('.modal', { state: 'detached' });
    }
    expect(await pagina.evaluate(() => (window as unknown as { __abierto?: string }).__abierto)).toBe('https://tarvelan.test/guia');
  });
});

describe('a link of several kilobytes', () => {
  usarNavegador(tomar);

  // The window's first size and its floor: the buttons must be reachable at both.
  it.each([
    [1280, 800, 'es'],
    [900, 700, 'en'],
  ] as const)('at %i × %i the leave dialog and the opener\'s refusal keep every button on screen (%s)', async (ancho, alto, idioma) => {
    const url = `https://tarvelan.test/buscar?q=${'glaciar-'.repeat(460)}fin`;
    expect(url.length).toBeGreaterThan(3700);
    await control('foros/responder', { hiloId: 'h-demo', texto: `Mirá [esto](${url}).` });
    await pagina.setViewportSize({ width: ancho, height: alto });
    await entrar({ puente: true, idioma: idioma === 'en' ? 'en' : undefined });
    // The opener refuses with a reason that repeats the whole address, as a desktop's opener may.
    await pagina.evaluate(() => {
      (window as unknown as { __puenteFalso: { comandos: Record<string, (a: unknown) => never> } }).__puenteFalso.comandos[
        'marco:abridor|abrir_url'
      ] = (a) => {
        throw `Operation not supported for ${(a as { url: string }).url}`;
      };
    });
    await pestana('foros');
    await pagina.click('.fo-foro[data-foro="tarvelan"]');
    await pagina.click('.fo-fila[data-hilo="h-demo"]');
    const enVista = (sel: string) =>
      pagina.evaluate((sel) => {
        return [...document.querySelectorAll(sel)].map((el) => {
          const b = el.getBoundingClientRect();
          const x = b.left + b.width / 2;
          const y = b.top + b.height / 2;
          const dentro = b.top >= 0 && b.left >= 0 && b.bottom <= innerHeight && b.right <= innerWidth;
          return dentro && !!document.elementFromPoint(x, y)?.closest(sel);
        });
      }, sel);
    await pagina.locator(`.fo-post .fo-texto a[href="${url}"]`).click();
    await pagina.waitForSelector('.modal .fo-salir-url');
    await capturar(pagina, `foros-salir-largo-${ancho}-${idioma}`);
    expect(await pagina.textContent('.modal .fo-salir-url')).toBe(url);
    expect(await enVista('.modal-acciones button')).toEqual([true, true]);
    expect(await enVista('.modal-titulo')).toEqual([true]);
    // Three refusals in a row: each notice stays short and the frame's buttons stay reachable.
    for (let i = 0; i < 3; i++) {
      if (i > 0) {
        await pagina.locator(`.fo-post .fo-texto a[href="${url}"]`).click();
        await pagina.waitForSelector('.modal .fo-salir-url');
      }
      await pagina.click('.modal-acciones .btn-play:not(.btn-no)');
      await pagina.waitForSelector('.modal', { state: 'detached' });
    }
    // Notices leave after a while: on a loaded machine the first may already be gone.
    await pagina.waitForSelector('.aviso');
    await capturar(pagina, `foros-abrir-fallo-${ancho}-${idioma}`);
    const avisos = await pagina.$$eval('.aviso', (as) => as.map((a) => ({ texto: a.textContent ?? '', alto: a.getBoundingClientRect().height })));
    for (const a of avisos) {
      expect(a.texto).toMatch(idioma === 'en' ? /^Could not open https:\/\/tarvelan\.test\/buscar\?q=glaciar-.*….*fin: Operation not supported for https/ : /^No se pudo abrir https:\/\/tarvelan\.test\/buscar/);
      expect(a.texto.length).toBeLessThan(300);
      expect(a.alto).toBeLessThan(160);
    }
    const abajo = await pagina.evaluate(() => Math.max(...[...document.querySelectorAll('.aviso')].map((a) => a.getBoundingClientRect().bottom)));
    expect(abajo).toBeLessThan(alto - 120);
  });
});

describe('news', () => {
  usarNavegador(tomar);

  it('opens a story from the front page, likes it and comments', async () => {
    await entrar();
    await pagina.waitForSelector('.dr-primera .nt-principal');
    expect(await pagina.textContent('.dr-nombre')).toBe('Crónica de Tarvelan');
    expect(await pagina.locator('.dr-lateral .nt-nota').count()).toBe(2);
    expect(await enviados('GET', '/noticias')).toContainEqual(expect.objectContaining({ consulta: '?limite=60' }));
    await pagina.waitForFunction(() =>
      [...document.querySelectorAll<HTMLImageElement>('.nt-principal .nt-foto-img')].every((i) => i.complete && i.naturalWidth > 0),
      undefined,
      SIN_PRISA,
    );
    await capturar(pagina, 'noticias-portada');

    await pagina.click('.dr-seccion:has-text("Actualizaciones")');
    const ids = await pagina.$$eval('.nt-nota', (ns) => ns.map((n) => n.getAttribute('data-noticia')));
    expect(ids).not.toContain('n-brasas-231'); // an update that is also a release is listed under launches
    expect(ids).toContain('n-glaciar-111');

    await pagina.click('.nt-nota[data-noticia="n-glaciar-111"]');
    await pagina.waitForSelector('.nt-articulo[data-noticia="n-glaciar-111"] .nt-comentario');
    expect(await pagina.textContent('.nt-firma')).toMatch(/^Por el equipo de Estudio Cumbre · /);
    expect(await pagina.textContent('.nt-comentario:has-text("lucia_rg") .mencion')).toBe('@Mateo');
    expect(await pagina.textContent('.nt-lista')).toContain('Comentario quitado por la moderación.');

    await pagina.click('.nt-me-gusta:not([disabled])');
    await pagina.waitForSelector('.nt-me-gusta.on');
    await pagina.fill('.nt-escribir .field', 'Qué bueno @lucia_rg');
    await pagina.press('.nt-escribir .field', 'Enter');
    await pagina.waitForSelector('.nt-comentario:has-text("Qué bueno") .mencion:has-text("@lucia_rg")');
    expect(await pagina.inputValue('.nt-escribir .field')).toBe('');
    expect(await pagina.textContent('.nt-comentarios h3')).toBe('Comentarios (3)');
    expect((await enviados('POST', '/noticias/n-glaciar-111/comentarios'))[0].cuerpo).toEqual({ texto: 'Qué bueno @lucia_rg' });

    // Report someone else's comment.
    await pagina.click('.nt-comentario:has-text("Buenísimo") .link-btn:has-text("Reportar")');
    await pagina.fill('.fo-reporte .field', 'Spam');
    await pagina.click('.fo-reporte button');
    await pagina.waitForSelector('.nt-resultado:has-text("Gracias: el equipo de Tarvelan lo va a revisar.")');

    // Back to the front page: the counts were written back.
    await pagina.click('.nt-volver');
    await pagina.click('.dr-seccion:has-text("Portada")');
    expect(await pagina.textContent('.nt-nota[data-noticia="n-glaciar-111"] .nt-pie')).toMatch(/3$/);
  });

  it.each(['es', 'en'] as const)('a story opened while the front page failed loads on its own (%s)', async (idioma) => {
    await control('notificar', {
      usuario: 'demo@tarvelan.test',
      notificacion: { id: 'n-prueba', tipo: 'noticia_comentario', datos: { de: 'dospasos', noticiaId: 'n-glaciar-111', titulo: 'Grieta Azul' } },
    });
    await control('fallas', { ruta: '/noticias', exacta: true, metodo: 'GET', estado: 500, cuerpo: { message: 'Diario caído.' } });
    await entrar({ idioma: idioma === 'en' ? 'en' : undefined });
    await pagina.waitForSelector('.diario >> text=Diario caído.');
    // A notice about a comment opens the story.
    await pagina.click('.campana-boton');
    await pagina.click('.campana-item[data-id="n-prueba"]');
    const titulo = idioma === 'en' ? 'Eternal Glacier 1.1: the Blue Rift' : 'Glaciar Eterno 1.1: la Grieta Azul';
    await pagina.waitForSelector(`.nt-articulo-titulo:has-text("${titulo}")`);
    expect(await enviados('GET', '/noticias/n-glaciar-111')).toHaveLength(1);
    await capturar(pagina, `noticia-sin-portada-${idioma}`);
  });

});

describe('jams', () => {
  usarNavegador(tomar);

  it('shows the jams by phase, counts down and takes a vote', async () => {
    await entrar();
    await pestana('jams');
    await pagina.waitForSelector('.jm-tarjeta');
    const orden = await pagina.$$eval('.jm-tarjeta', (ts) => ts.map((t) => t.getAttribute('data-jam')));
    expect(orden).toEqual(['jam-verano', 'jam-primavera', 'jam-pampa', 'jam-otono', 'jam-invierno', 'jam-2025']);

    await pagina.click('.jm-tarjeta[data-jam="jam-verano"]');
    await pagina.waitForSelector('.jm-reloj');
    const antes = await pagina.textContent('.jm-reloj');
    expect(antes).toMatch(/^3 d 04:0\d:\d\d$/);
    await pagina.waitForFunction((a) => document.querySelector('.jm-reloj')?.textContent !== a, antes, SIN_PRISA);
    expect(await pagina.textContent('.jm-tema')).toContain('Se revela al empezar');
    expect(await pagina.textContent('.jm-pagina')).toContain('Las entradas se muestran cuando cierran las entregas.');

    await pagina.click('.jm-volver');
    await pagina.click('.jm-tarjeta[data-jam="jam-otono"]');
    await pagina.waitForSelector('.jm-entrada[data-entrada="e-glaciar"]');
    // Five minutes of the fifteen needed: the bar is a third full.
    expect(await pagina.textContent('.jm-entrada[data-entrada="e-mate"] .jm-progreso')).toContain('5 / 15 min');
    await pagina.click('.jm-entrada[data-entrada="e-glaciar"] .jm-votar');
    const guardar = pagina.locator('.jm-guardar-voto');
    for (const [c, n] of [['diversion', 5], ['arte', 4], ['sonido', 3], ['tema', 5]] as const) {
      await pagina.click(`.jm-voto-fila[data-categoria="${c}"] .jm-estrella >> nth=${n - 1}`);
    }
    expect(await guardar.isDisabled()).toBe(true);
    await pagina.click('.jm-voto-fila[data-categoria="general"] .jm-estrella >> nth=3');
    await guardar.click();
    await pagina.waitForSelector('.jm-entrada[data-entrada="e-glaciar"] .jm-mi-voto');
    expect(await pagina.textContent('.jm-entrada[data-entrada="e-glaciar"] .jm-mi-voto')).toBe(
      'Tu voto: Diversión 5 · Arte 4 · Sonido 3 · Tema 5 · General 4',
    );
    expect(await pagina.textContent('.jm-entrada[data-entrada="e-glaciar"] .jm-votar')).toBe('Cambiar mi voto');
    expect((await enviados('PUT', '/jams/jam-otono/entradas/e-glaciar/voto'))[0].cuerpo).toEqual({
      diversion: 5,
      arte: 4,
      sonido: 3,
      tema: 5,
      general: 4,
    });
    await pagina.evaluate(() => document.querySelector('.comunidad-cuerpo')?.scrollTo(0, 0));
    await capturar(pagina, 'jam-votacion');

    await pagina.click('.jm-volver');
    await pagina.click('.jm-tarjeta[data-jam="jam-2025"]');
    await pagina.waitForSelector('.jm-entrada.podio');
    expect(await pagina.textContent('.jm-entrada[data-entrada="e-tormenta"] .jm-puesto')).toBe('🥈 2.º puesto');
    expect(await pagina.textContent('.jm-entrada[data-entrada="e-brasas"] .jm-puntaje:first-child dd')).toBe('4,50');
  });

  it('a phase boundary reloads the page once', async () => {
    // The page's clock reaches the boundary when the test moves it, once the server is in the next
    // phase: a boundary in real time passed while a busy machine signed in, and the reload it made
    // a moment later could come before the server's change.
    await control('jams/ajustar', { slug: 'jam-pampa', inicioVotacion: 600_000 });
    await pagina.clock.install();
    await entrar();
    await pestana('jams');
    await pagina.click('.jm-tarjeta[data-jam="jam-pampa"]');
    await pagina.waitForSelector('.jm-reloj');
    await control('jams/ajustar', { slug: 'jam-pampa', fase: 'votacion' });
    expect((await enviados('GET', '/jams/jam-pampa')).length).toBe(1);
    await pagina.clock.fastForward('10:01');
    await pagina.waitForSelector('.jm-pagina[data-fase="votacion"]');
    await pagina.waitForTimeout(1000);
    expect((await enviados('GET', '/jams/jam-pampa')).length).toBe(2);
  });

  it('installs a jam entry’s version from the library over the fake bridge, pinned', async () => {
    await entrar({ puente: true });
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.click('.grid .tile[data-juego="glaciar-eterno"]');
    await pagina.waitForSelector('.jm-paneles .jm-instalar-version');
    expect(await pagina.textContent('.jm-paneles .jm-etiqueta')).toBe('Entrada de la Tarvelan Jam de Otoño');
    expect(await pagina.textContent('.jm-instalar-version')).toBe('Instalar la versión de la jam (1.0.0)');
    await pagina.click('.jm-instalar-version');
    await pagina.waitForSelector('.jm-version:has-text("Tenés instalada la versión de la jam (1.0.0)")');
    const instalados = (await pagina.evaluate(() =>
      (window as unknown as { __puenteFalso: { llamadasDe(c: string): unknown[] } }).__puenteFalso.llamadasDe('save_installed'),
    )) as { entry: { version: string; versionFija?: string; exePath: string } }[];
    expect(instalados.at(-1)?.entry).toMatchObject({ version: '1.0.0', versionFija: '1.0.0' });
    expect(instalados.at(-1)?.entry.exePath).toMatch(/glaciar-eterno\/bin\/glaciar-eterno\.sh$/);
    expect(await enviados('POST', /^\/games\/glaciar-eterno\/versions\/1\.0\.0\//)).not.toEqual([]);
  });

  it.each(['es', 'en'] as const)('the jam-version button says it downloads only while the jam version downloads (%s)', async (idioma) => {
    await entrar({ puente: true, idioma: idioma === 'en' ? 'en' : undefined });
    await pagina.evaluate(() => void ((window as unknown as { __puenteFalso: { instalador: { duracionMs: number } } }).__puenteFalso.instalador.duracionMs = 60_000));
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.click('.grid .tile[data-juego="glaciar-eterno"]');
    const boton = pagina.locator('.jm-instalar-version');
    const instalarJam = idioma === 'en' ? 'Install the jam version (1.0.0)' : 'Instalar la versión de la jam (1.0.0)';
    expect(await boton.textContent()).toBe(instalarJam);
    // The normal version downloading: the jam button is disabled, not downloading.
    await pagina.click('.hero-bar .lib-accion');
    await pagina.waitForSelector('.dl-etiqueta-estado');
    expect(await boton.isDisabled()).toBe(true);
    expect(await boton.textContent()).toBe(instalarJam);
    await capturar(pagina, `jam-boton-otra-descarga-${idioma}`);
    await pagina.click('.dl-resumen');
    await pagina.click('.dl-item button.peligro');
    await pagina.waitForSelector('.dl-item', { state: 'detached' });
    await expect.poll(() => boton.isDisabled()).toBe(false);
    // Its own download does.
    await boton.click();
    await expect.poll(() => boton.textContent()).toBe(idioma === 'en' ? 'Downloading…' : 'Descargando…');
  });
});

describe('reading, on one signed-in page', () => {
  // These cases only look: one sign-in, and before each the forum and jam tabs go back to their
  // lists (the community keeps where each tab was), the language to Spanish, the view to the news.
  usarSesion(
    (p) => entrarComoDemo(p, '.comunidad[data-pestana="noticias"]'),
    async (p) => {
      if (await p.$('.modal')) await p.click('.modal-acciones .btn-no');
      await cambiarIdioma(p, 'es');
      await p.click('.tabs .tab[data-vista="comunidad"]');
      await p.click('.comunidad-tab[data-pestana="foros"]');
      await p.waitForSelector('.fo-foro, .fo-hilo .fo-atras, .fo-hilos-vista .fo-cabecera');
      if (await p.$('.fo-hilo .fo-atras')) await p.click('.fo-hilo .fo-atras');
      await p.waitForSelector('.fo-foro, .fo-hilos-vista .fo-cabecera');
      if (await p.$('.fo-hilos-vista')) await p.click('.fo-hilos-vista .fo-cabecera > button >> nth=0');
      await p.waitForSelector('.fo-foro');
      await p.click('.comunidad-tab[data-pestana="jams"]');
      await p.waitForSelector('.jm-tarjeta, .jm-volver');
      if (await p.$('.jm-volver')) await p.click('.jm-volver');
      await p.waitForSelector('.jm-tarjeta');
      await alInicio(p);
    },
    tomar,
  );
  /** The page switched to English from the settings, back on the community's news. */
  const enIngles = async () => {
    await cambiarIdioma(pagina, 'en');
    await alInicio(pagina);
  };

  it('a hostile post renders inert and links ask before leaving', async () => {
    await pestana('foros');
    await pagina.click('.fo-foro[data-foro="tarvelan"]');
    await pagina.click('.fo-fila[data-hilo="h-hostil"]');
    await pagina.waitForSelector('.fo-post .fo-texto');
    await pagina.waitForTimeout(300);
    expect(await pagina.evaluate(() => (window as unknown as { __hostil?: number }).__hostil)).toBeUndefined();
    const activos = await pagina.$$eval('.fo-post .fo-texto *', (els) =>
      els.flatMap((el) => [
        ...(['SCRIPT', 'A', 'IFRAME'].includes(el.tagName) ? [el.tagName] : []),
        ...[...el.attributes].filter((a) => /^on|^style$/.test(a.name) || /^(href|src)$/.test(a.name)).map((a) => `${a.name}=${a.value}`),
      ]),
    );
    expect(activos).toEqual([]);
    expect(await pagina.textContent('.fo-post .fo-texto')).toContain('<script>window.__hostil = 1</script>');

    await pagina.click('.fo-cabecera .fo-atras');
    await pagina.click('.fo-fila[data-hilo="h-bienvenida"]');
    await pagina.waitForSelector('.fo-post .fo-texto table th[align="left"]');
    expect(await pagina.textContent('.fo-aviso')).toBe('Este hilo está cerrado: ya no se puede responder.');
    await pagina.click('.fo-post .fo-texto a');
    await pagina.waitForSelector('.modal[aria-label="Vas a salir de Tarvelan"]');
    expect(await pagina.textContent('.modal .fo-salir-url')).toBe('https://tarvelan.test/reglas');
    expect(await pagina.textContent('.modal-acciones')).toContain('Abrir tarvelan.test');
    await pagina.click('.modal-acciones .btn-no');
    expect(await pagina.locator('.modal').count()).toBe(0);
  });

  it('a thread in English', async () => {
    await enIngles();
    await pestana('foros');
    await pagina.click('.fo-foro[data-foro="tarvelan"]');
    await pagina.click('.fo-fila[data-hilo="h-bienvenida"]');
    await pagina.waitForSelector('.fo-post .fo-texto table');
    expect(await pagina.textContent('.fo-aviso')).toBe('This thread is closed: replies are no longer allowed.');
    expect(await pagina.textContent('.fo-atras')).toBe('Tarvelan forum');
    await capturar(pagina, 'foros-hilo-en');
  });

  it('the front page in English', async () => {
    await enIngles();
    await pagina.waitForSelector('.dr-primera .nt-principal');
    expect(await pagina.textContent('.dr-nombre')).toBe('The Tarvelan Chronicle');
    await pagina.waitForFunction(() =>
      [...document.querySelectorAll<HTMLImageElement>('.nt-principal .nt-foto-img')].every((i) => i.complete && i.naturalWidth > 0),
      undefined,
      SIN_PRISA,
    );
    await capturar(pagina, 'noticias-portada-en');
  });

  it('the jam page in English', async () => {
    await enIngles();
    await pestana('jams');
    await pagina.click('.jm-tarjeta[data-jam="jam-2025"]');
    await pagina.waitForSelector('.jm-entrada.podio');
    expect(await pagina.textContent('.jm-entrada[data-entrada="e-tormenta"] .jm-puesto')).toBe('🥈 #2');
    expect(await pagina.textContent('.jm-entrada[data-entrada="e-brasas"] .jm-puntaje:first-child dd')).toBe('4.50');
    await capturar(pagina, 'jam-resultados-en');
  });
});
