import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { apiBase, capturar, control, ingresar, paginaUrl, registro, SIN_PRISA, usarNavegador } from './navegador';

// Each case signs in and walks several screens.

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

interface Falso {
  __puenteFalso: { llamadasDe(cmd: string): unknown[] };
}

/** Signs in as demo and opens the store (over the fake bridge unless told otherwise). */
async function abrirTienda({ idioma, puente = true }: { idioma?: string; puente?: boolean } = {}) {
  if (idioma) {
    await pagina.addInitScript((l) => {
      if (!localStorage.getItem('tarvelan.settings')) localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l }));
    }, idioma);
  }
  await pagina.goto(puente ? `${paginaUrl()}/?puente=falso` : paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
  await pagina.click('.tabs .tab[data-vista="tienda"]');
  await pagina.waitForSelector('.vista-tienda .store-grid .store-card[data-juego]');
}

const tarjetas = () => pagina.$$eval('.store-grid .store-card', (ts) => ts.map((t) => t.getAttribute('data-juego')));

describe('store front', () => {
  it('lists the games tab, filters by the stored record and keeps the order when clearing', async () => {
    // The banner's turn is moved on by the test, not waited for.
    await pagina.clock.install();
    await abrirTienda();
    // Compatible with Linux: the Windows-only game is out, phone and web entries stay.
    let ids = await tarjetas();
    expect(ids).not.toContain('forja-de-titanes');
    expect(ids).toContain('mate-y-dados');
    expect(ids).not.toContain('paleta-viva');
    await pagina.uncheck('.store-compat input');
    expect(await tarjetas()).toContain('forja-de-titanes');
    await pagina.check('.store-compat input');

    // Banner turns on its own: two featured games. The page's clock still runs in real time until
    // moved on, so a starved run may have turned it already: start from the first.
    await pagina.click('.feature-punto:first-child');
    const primero = await pagina.getAttribute('.feature', 'data-juego');
    await pagina.clock.fastForward(6_000);
    await pagina.waitForFunction((p) => document.querySelector('.feature')?.getAttribute('data-juego') !== p, primero, SIN_PRISA);
    await pagina.click('.feature-punto:first-child');
    expect(await pagina.getAttribute('.feature', 'data-juego')).toBe(primero);

    await pagina.fill('.store-buscar input', 'GLACIAR');
    expect(await tarjetas()).toEqual(['glaciar-eterno']);
    await pagina.fill('.store-buscar input', '');
    await pagina.click('.store-grupo[data-grupo="precio"] [data-precio="gratis"]');
    ids = await tarjetas();
    expect(ids).toContain('leyenda-del-nandu'); // coming soon counts as free
    expect(ids).not.toContain('brasas-del-sur');
    await pagina.selectOption('select[name=edad]', '7');
    await pagina.selectOption('select[name=orden]', 'nombre');
    ids = await tarjetas();
    expect(ids).toEqual(['farol-perdido', 'glaciar-eterno', 'mate-y-dados']);
    expect(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.tienda.filtros.juego')!))).toMatchObject({
      precio: 'gratis',
      edad: 7,
      orden: 'nombre',
    });
    await capturar(pagina, 'tienda-filtros');
    await pagina.click('.store-limpiar');
    expect(await pagina.$('.store-limpiar')).toBeNull();
    expect(await pagina.inputValue('select[name=orden]')).toBe('nombre');
    expect(await pagina.inputValue('select[name=edad]')).toBe('0');
  });

  it('a broken stored record reads as the defaults; the software tab has its own filters and open-source chip', async () => {
    await pagina.addInitScript(() => {
      localStorage.setItem('tarvelan.tienda.filtros.juego', JSON.stringify({ orden: 'raro', edad: 10, plataformas: ['xbox'] }));
    });
    await abrirTienda();
    expect(await pagina.inputValue('select[name=orden]')).toBe('novedades');
    expect(await pagina.inputValue('select[name=edad]')).toBe('0');
    expect(await pagina.$('.store-limpiar')).toBeNull();
    expect(await pagina.$('[data-coleccion="codigo-abierto"]')).not.toBeNull();

    await pagina.click('.store-tab[data-tipo="software"]');
    await pagina.waitForSelector('.vista-tienda[data-tipo="software"]');
    expect(await pagina.textContent('.store-fila h3')).toBe('Todo el software');
    expect(await pagina.getAttribute('.store-buscar input', 'placeholder')).toBe('Buscar programas…');
    expect((await tarjetas()).sort()).toEqual(['brujula', 'cuaderno-tactico', 'paleta-viva', 'sintonia']);
    await pagina.click('[data-coleccion="codigo-abierto"]');
    expect(await tarjetas()).toEqual(['brujula']);
    expect(await pagina.evaluate(() => localStorage.getItem('tarvelan.tienda.tipo'))).toBe('"software"');
    // The category select lists the software categories in use, in their fixed order.
    const opciones = await pagina.$$eval('select[name=categoria] option', (o) => o.map((x) => x.textContent));
    expect(opciones).toEqual([
      'Categorías: Todas',
      'Utilidades',
      'Creación: Arte y diseño',
      'Creación: Audio y música',
      'Productividad',
      'Educación',
    ]);
    await capturar(pagina, 'tienda-software');
  });
});

describe('game page', () => {
  it('shows gallery, trailer, Markdown description, requirements and facts; adds to the library', async () => {
    await abrirTienda();
    await pagina.click('.store-card[data-juego="glaciar-eterno"]');
    await pagina.waitForSelector('.sd[data-juego="glaciar-eterno"]');
    expect(await pagina.textContent('.sd-cabeza h2')).toBe('Glaciar Eterno');
    expect(await pagina.$$eval('.sd-mini', (m) => m.length)).toBe(4);
    expect(await pagina.$eval('.sd-markdown strong', (e) => e.textContent)).toBe('Glaciar Eterno');
    expect(await pagina.textContent('.sd-caracteristicas')).toContain('Español (interfaz, audio, subtítulos)');
    expect(await pagina.textContent('.sd-requisitos')).toContain('Versión mínima: Ubuntu 22.04 o equivalente');
    expect(await pagina.textContent('.sd-requisitos tbody')).toContain('API gráfica');
    await pagina.waitForSelector('.sd-noticias .sd-noticia');
    expect(await pagina.textContent('.sd-lado .sd-biblioteca')).toBe('Ir a biblioteca');

    // Viewer: counts, wraps around, Escape closes.
    await pagina.click('.sd-captura');
    expect(await pagina.textContent('.sd-visor-cuenta')).toBe('1 / 3');
    await pagina.keyboard.press('ArrowLeft');
    expect(await pagina.textContent('.sd-visor-cuenta')).toBe('3 / 3');
    await pagina.keyboard.press('Escape');
    expect(await pagina.$('.sd-visor')).toBeNull();

    // The trailer tile is YouTube's still of the video, last among the thumbnails.
    await pagina.click('.sd-mini-video');
    expect(await pagina.getAttribute('.sd-trailer img', 'src')).toBe('https://i.ytimg.com/vi/Gl4c1arEt3r/hqdefault.jpg');
    await capturar(pagina, 'ficha-glaciar');

    // Back to the store moves back in the history.
    await pagina.click('.sd-atras');
    await pagina.waitForSelector('.store-grid');
    await pagina.click('.store-card[data-juego="mate-y-dados"]');
    await pagina.waitForSelector('.sd[data-juego="mate-y-dados"]');
    expect(await pagina.textContent('.sd-lado .sd-biblioteca')).toBe('Agregar a biblioteca');
    await pagina.click('.sd-lado .sd-biblioteca');
    await pagina.waitForSelector('.sd-lado .sd-propio');
    expect((await registro()).some((e) => e.metodo === 'POST' && e.ruta === '/library/mate-y-dados')).toBe(true);
    await pagina.click('.sd-lado .sd-biblioteca');
    await pagina.waitForSelector('.vista-biblioteca .detail[data-juego="mate-y-dados"]');
  });

  it('phone code and share menu', async () => {
    await abrirTienda();
    await pagina.click('.store-card[data-juego="mate-y-dados"]');
    await pagina.waitForSelector('.sd-celular');
    // Not phone-only: the code shows on demand.
    await pagina.click('.sd-ver-qr');
    await pagina.waitForSelector('.sd-qr svg');
    expect(await pagina.getAttribute('.sd-qr', 'data-direccion')).toBe(`${apiBase()}/juegos/mate-y-dados`);
    expect(await pagina.textContent('.sd-permisos')).toContain('• Acceso a Internet');

    await pagina.click('.sd-lado .btn-compartir');
    await pagina.waitForSelector('.sc-menu');
    const menu = await pagina.$eval('.sc-menu', (m) => {
      const r = m.getBoundingClientRect();
      return { ancho: r.width, izq: r.left, der: r.right };
    });
    const boton = await pagina.$eval('.sd-lado .btn-compartir', (b) => b.getBoundingClientRect().right);
    expect(menu.ancho).toBe(250);
    expect(Math.round(menu.der)).toBe(Math.round(boton));
    await pagina.click('.sc-item[data-red="copiar"]');
    await pagina.waitForSelector('.sc-item[data-red="copiar"]:has-text("¡Copiado!")');
    const copias = (await pagina.evaluate(() =>
      (window as unknown as Falso).__puenteFalso.llamadasDe('marco:portapapeles|escribir'),
    )) as { texto: string }[];
    expect(copias.at(-1)?.texto).toBe(`${apiBase()}/juegos/mate-y-dados`);
    expect(await pagina.textContent('.avisos')).toContain(`Link copiado: ${apiBase()}/juegos/mate-y-dados`);
    await capturar(pagina, 'ficha-compartir');
    await pagina.keyboard.press('Escape');
    expect(await pagina.$('.sc-menu')).toBeNull();
  });

  it('reads in English: texts, categories, message of the share link', async () => {
    await abrirTienda({ idioma: 'en' });
    expect(await pagina.textContent('.store-fila h3')).toBe('All games');
    await pagina.click('.store-card[data-juego="brasas-del-sur"]');
    await pagina.waitForSelector('.sd-acerca');
    expect(await pagina.textContent('.sd-acerca h3')).toBe('About this game');
    expect(await pagina.textContent('.sd-cabeza h2')).toBe('Southern Embers');
    await capturar(pagina, 'ficha-en');
    await pagina.click('.sd-atras');
    await pagina.click('.store-tab[data-tipo="software"]');
    await pagina.waitForSelector('.vista-tienda[data-tipo="software"] .store-card');
    expect(await pagina.textContent('.store-card[data-juego="paleta-viva"] .store-card-meta')).toContain('Creation: Art & design');
    await capturar(pagina, 'tienda-en');
  });
});

describe('in the library', () => {
  it('the detail tab embeds the product page without its store parts; the share button is compact', async () => {
    await abrirTienda();
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.click('.grid .tile[data-juego="glaciar-eterno"]');
    await pagina.waitForSelector('.hero-bar .btn-compartir.compacto');
    await pagina.click('.lib-pestana:has-text("Ver ficha")');
    await pagina.waitForSelector('.detail .sd-embebida[data-juego="glaciar-eterno"]');
    expect(await pagina.$('.detail .sd-embebida .sd-banner')).toBeNull();
    expect(await pagina.$('.detail .sd-embebida .sd-biblioteca')).toBeNull();
    expect(await pagina.$('.detail .sd-embebida .sd-atras')).toBeNull();
    expect(await pagina.textContent('.detail .sd-embebida .sd-acerca h3')).toBe('Acerca de este juego');
    await capturar(pagina, 'biblioteca-ficha');
  });
});

describe('parental control', () => {
  it('hides games from store and library with a count; the PIN guards disabling', async () => {
    await abrirTienda();
    await pagina.click('.sidebar [data-vista="ajustes"]');
    await pagina.waitForSelector('.parental-card');
    await pagina.click('.parental-edades [data-edad="7"]');
    await pagina.fill('input[name=pin-nuevo]', '12ab34');
    expect(await pagina.inputValue('input[name=pin-nuevo]')).toBe('1234');
    await pagina.fill('input[name=pin-repetido]', '1234');
    await pagina.click('.parental-activar');
    await pagina.waitForSelector('.parental-activo');
    const guardado = await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.settings')!).parental);
    expect(guardado).toMatchObject({ enabled: true, maxAge: 7 });
    expect(guardado.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(JSON.stringify(guardado)).not.toContain('1234');
    await capturar(pagina, 'parental-activo');

    await pagina.click('.tabs .tab[data-vista="tienda"]');
    await pagina.waitForSelector('.store-ocultos');
    const ids = await tarjetas();
    expect(ids).toContain('glaciar-eterno'); // 7
    expect(ids).not.toContain('brasas-del-sur'); // 16
    expect(ids).not.toContain('leyenda-del-nandu'); // not rated
    // Available games rated above 7 or not rated: Brasas (16), Estación (12), Forja (18), Ñandú (none).
    expect(await pagina.textContent('.store-ocultos')).toBe('4 juegos ocultos por el control parental');
    await capturar(pagina, 'tienda-parental');

    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego]');
    const biblio = await pagina.$$eval('.grid .tile[data-juego]', (ts) => ts.map((t) => t.getAttribute('data-juego')));
    expect(biblio).toContain('glaciar-eterno');
    expect(biblio).not.toContain('brasas-del-sur');
    expect(biblio).not.toContain('paleta-viva');

    await pagina.click('.sidebar [data-vista="ajustes"]');
    await pagina.fill('input[name=pin-actual]', '9999');
    await pagina.click('.parental-desactivar');
    await pagina.waitForSelector('.parental-error');
    expect(await pagina.textContent('.parental-error')).toBe('PIN incorrecto (4 intentos más).');
    await pagina.fill('input[name=pin-actual]', '1234');
    await pagina.click('.parental-desactivar');
    await pagina.waitForSelector('.parental-activar');
    expect(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.settings')!).parental)).toEqual({
      enabled: false,
      maxAge: 7,
      pinHash: '',
      salt: '',
    });
    await pagina.click('.tabs .tab[data-vista="tienda"]');
    await pagina.waitForSelector('.store-card[data-juego="brasas-del-sur"]');
    expect(await pagina.$('.store-ocultos')).toBeNull();
  });
});

describe('avatars', () => {
  it('chooses an avatar from the gallery, shows locks and progress, goes back to default', async () => {
    await conAvisoDeAvatar();
    await control('avatares/usuario', { usuario: 'demo', cambiosHechos: 4 });
    await abrirTienda();
    await abrirSelector();
    expect(await pagina.textContent('.av-cambios')).toBe('Cambios disponibles hoy: 1 de 5');
    await pagina.click('.av-item[data-avatar="tv-yaguarete"]');
    await pagina.click('.av-usar');
    await pagina.waitForSelector('.av-item[data-avatar="tv-yaguarete"].actual');
    expect(await pagina.textContent('.av-previa')).toContain('Es tu avatar actual');
    const pedido = (await registro()).find((e) => e.metodo === 'PUT' && e.ruta === '/avatar');
    expect(pedido?.cuerpo).toEqual({ avatarId: 'tv-yaguarete' });
    // No changes left: choosing is off, going back to the default is not.
    expect(await pagina.textContent('.av-cambios')).toBe('Ya hiciste 5 cambios hoy. Probá mañana.');
    await pagina.click('.av-item[data-avatar="tv-huemul"]');
    expect(await pagina.isDisabled('.av-usar')).toBe(true);
    expect(await pagina.isDisabled('.av-predeterminado')).toBe(false);

    await pagina.click('.av-pestana[data-pestana="juegos"]');
    await pagina.click('.av-item[data-avatar="ge-cumbre"]');
    expect(await pagina.textContent('.av-previa')).toContain('Jugá 2,5 horas a Glaciar Eterno');
    expect(await pagina.textContent('.av-progreso')).toContain('1,5 de 2,5 horas');
    expect(await pagina.isDisabled('.av-usar')).toBe(true);
    await capturar(pagina, 'avatares-juegos');

    await pagina.click('.av-predeterminado');
    await pagina.waitForSelector('.av-predeterminado', { state: 'detached' });
    expect((await registro()).some((e) => e.metodo === 'DELETE' && e.ruta === '/avatar')).toBe(true);
    await pagina.keyboard.press('Escape');
    await pagina.waitForSelector('.av-ventana', { state: 'detached' });
  });

  it('an unlocked avatar gets a toast whose action opens the picker', async () => {
    await conAvisoDeAvatar();
    await abrirTienda();
    await pagina.waitForSelector('.aviso:has-text("¡Nuevo avatar desbloqueado!")');
    await pagina.click('.aviso:has-text("«Yaguareté»") .link-btn');
    await pagina.waitForSelector('.av-ventana');
  });

  it('uploads an own picture cropped to 512 × 512 WebP; the bytes reach the storage', async () => {
    await conAvisoDeAvatar();
    await abrirTienda({ puente: false });
    await abrirSelector();
    await pagina.click('.av-pestana[data-pestana="personalizada"]');
    // A GIF is refused before anything is sent.
    await pagina.setInputFiles('.av-archivo', { name: 'a.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
    expect(await pagina.textContent('.av-error')).toBe('Ese archivo no es una imagen PNG, JPG o WebP.');
    const png = await pagina.evaluate(async () => {
      const c = document.createElement('canvas');
      c.width = 900;
      c.height = 600;
      const g = c.getContext('2d')!;
      g.fillStyle = '#2ec5f5';
      g.fillRect(0, 0, 900, 600);
      g.fillStyle = '#f2c14e';
      g.fillRect(300, 100, 300, 400);
      const b = await new Promise<Blob>((ok) => c.toBlob((x) => ok(x!), 'image/png'));
      return Array.from(new Uint8Array(await b.arrayBuffer()));
    });
    await pagina.setInputFiles('.av-archivo', { name: 'yo.png', mimeType: 'image/png', buffer: Buffer.from(png) });
    await pagina.waitForSelector('.av-recorte');
    await pagina.waitForSelector('.av-subir-usar:not([disabled])');
    const img = await pagina.$eval('.av-marco img', (i) => ({ w: i.style.width, t: i.style.transform }));
    expect(img).toEqual({ w: '450px', t: 'translate(-75px, 0px)' });
    await capturar(pagina, 'avatares-recorte');
    await pagina.click('.av-subir-usar');
    await pagina.waitForSelector('.av-recorte', { state: 'detached' });
    await pagina.waitForSelector('.av-propia .av-es-actual');
    const subidas = await (await control('avatares/subidas', undefined, 'GET')).json();
    expect(subidas).toHaveLength(1);
    expect(subidas[0]).toMatchObject({ mime: 'image/webp', usada: true });
    expect(subidas[0].recibidos).toBe(subidas[0].bytes);
    const datos = Buffer.from(subidas[0].base64, 'base64');
    expect(datos.subarray(0, 4).toString()).toBe('RIFF');
    expect(datos.subarray(8, 12).toString()).toBe('WEBP');
    // The picture the server keeps is 512 × 512.
    const lado = await pagina.evaluate(async (url) => {
      const i = new Image();
      i.src = url;
      await i.decode();
      return [i.naturalWidth, i.naturalHeight];
    }, `${apiBase()}/almacen/avatares/${subidas[0].subidaId}`);
    expect(lado).toEqual([512, 512]);
    await capturar(pagina, 'avatares-propia');
  });
});

// A machine that had seen only one unlocked avatar: the start's check announces the others.
const conAvisoDeAvatar = () =>
  pagina.addInitScript(() => localStorage.setItem('tarvelan.avatares.desbloqueados', '["tv-condor"]'));

/** The picker opens from the bell's unlock notice (target "avatares"). */
async function abrirSelector() {
  await pagina.click('.campana-boton');
  await pagina.click('.campana-item[data-id="local:avatar:tv-yaguarete"]');
  await pagina.waitForSelector('.av-ventana .av-item, .av-ventana .av-propia');
}
