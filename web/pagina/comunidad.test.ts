import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  alInicio,
  apiBase,
  cambiarIdioma,
  capturar,
  cerrarChats,
  control,
  entrarComoDemo,
  ingresar,
  nuevoContexto,
  paginaUrl,
  registro,
  SIN_PRISA,
  sinAislar,
  socketAbierto,
  soltarArchivo,
  tokenDe,
  usarNavegador,
  usarSesion,
} from './navegador';

let pagina: Page;
const tomar = (p: Page) => {
  pagina = p;
};

/** Signs in on a page of its own browser context; `idioma` "en" sets English first. */
async function entrar(p: Page, email: string, idioma?: 'en'): Promise<Page> {
  if (idioma) await p.addInitScript(() => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: 'en' })));
  await p.goto(paginaUrl());
  await p.waitForSelector('form.auth-card');
  await ingresar(p, email, 'demo1234');
  await p.waitForSelector('.sidebar');
  await p.waitForSelector('.btn-amigos');
  return p;
}

/** A second signed-in user in a separate browser context. */
async function otro(email: string): Promise<Page> {
  const ctx = await nuevoContexto(pagina.context().browser()!);
  return entrar(await ctx.newPage(), email);
}

const abrirPanel = async (p: Page) => {
  await p.click('.btn-amigos');
  await p.waitForSelector('.ci-panel');
};

const abrirChat = async (p: Page, amigo: string) => {
  if (!(await p.$('.ci-panel'))) await abrirPanel(p);
  await p.click(`.ci-fila[data-amigo="${amigo}"]`);
  await p.waitForSelector(`.ci-ventana[data-ventana="${amigo}"] .ci-burbuja, .ci-ventana[data-ventana="${amigo}"] .ci-vacio`);
};

describe('friends', () => {
  usarNavegador(tomar);

  it('a player finds another by name, sends a request, and it is accepted live', async () => {
    await entrar(pagina, 'demo@tarvelan.test');
    const tomi = await otro('tomi87@tarvelan.test');
    await abrirPanel(tomi);
    await tomi.click('.ci-agregar');
    await tomi.fill('.ci-busqueda input', 'DEMO');
    await tomi.click('.ci-busqueda button[type=submit]');
    await tomi.waitForSelector('.ci-resultado');
    await tomi.click('.ci-resultado button');
    await tomi.waitForSelector('.ci-resultado >> text=Solicitud enviada');

    // The notice reaches demo; the requests tab carries the new request.
    await pagina.waitForSelector('.aviso >> text=tomi_87 te mandó una solicitud de amistad.');
    await abrirPanel(pagina);
    await pagina.click('.ci-pestanas button:has-text("Solicitudes")');
    const fila = pagina.locator('.ci-solicitud', { hasText: 'tomi_87' });
    await fila.locator('.ci-aceptar').click();
    await pagina.waitForSelector('.ci-pestanas button:has-text("Amigos") >> text=5');
    await tomi.click('.ci-pestanas button:has-text("Amigos")');
    await tomi.waitForSelector('.ci-fila[data-amigo="u-demo"]');
    expect(await tomi.textContent('.ci-fila[data-amigo="u-demo"] .ci-estado')).toBe('Conectado');
    await tomi.context().close();
  });

});

describe('direct chat', () => {
  usarNavegador(tomar);

  it('a message that comes before the own profile is counted once the profile is in', async () => {
    // The profile answers late: the socket is up and a message arrives before it.
    await control('fallas', { ruta: '/comunidad/yo', demora: 6_000 });
    await pagina.goto(paginaUrl());
    await pagina.waitForSelector('form.auth-card');
    await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
    await pagina.waitForSelector('.sidebar');
    await socketAbierto();
    const token = await tokenDe('martinp@tarvelan.test');
    const r = await fetch(`${apiBase()}/comunidad/chat/u-demo`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
      body: JSON.stringify({ texto: '¿Jugamos?' }),
    });
    expect(r.status).toBe(201);
    expect(await pagina.$('.ci-panel .ci-mi-estado')).toBeNull();
    await abrirPanel(pagina);
    await pagina.waitForSelector('.ci-fila[data-amigo="u-martin"]');
    expect(await pagina.textContent('.ci-fila[data-amigo="u-martin"] .ci-insignia')).toBe('1');
    await pagina.waitForSelector('.avisos .aviso >> text=martin.p: ¿Jugamos?');
  });

  it('chat both ways with typing and read marks; links ask before leaving', async () => {
    await entrar(pagina, 'demo@tarvelan.test');
    const martin = await otro('martinp@tarvelan.test');
    await abrirChat(pagina, 'u-martin');
    await abrirChat(martin, 'u-demo');

    await pagina.fill('.ci-campo', 'hola martín');
    await martin.waitForSelector('.ci-escribiendo >> text=demo escribiendo…');
    await pagina.press('.ci-campo', 'Enter');
    await martin.waitForSelector('.ci-burbuja.suya >> text=hola martín');
    // Martin's window is open and in front: the message is read at once and demo sees it.
    await pagina.waitForSelector('.ci-burbuja.mia:has-text("hola martín") .ci-hora >> text=Visto');
    expect(await pagina.$$eval('.ci-burbuja.mia', (l) => l.filter((x) => x.textContent?.includes('hola martín')).length)).toBe(1);

    await martin.fill('.ci-campo', 'mirá https://tarvelan.com/foros).');
    await martin.press('.ci-campo', 'Enter');
    await pagina.waitForSelector('.ci-burbuja.suya a[href="https://tarvelan.com/foros"]');
    expect(await pagina.textContent('.ci-burbuja.suya:last-of-type .ci-texto')).toBe('mirá https://tarvelan.com/foros).');
    await pagina.click('.ci-burbuja.suya:last-of-type a');
    await pagina.waitForSelector('.modal >> text=Vas a salir de Tarvelan');
    expect(await pagina.textContent('.modal-acciones .btn-play:not(.btn-no)')).toBe('Abrir tarvelan.com');
    await capturar(pagina, 'amigos-enlace');
    await pagina.click('.modal-acciones .btn-no');

    // Scrolling to the top loads the older page of the seeded history.
    const antes = await pagina.$$eval('.ci-burbuja', (l) => l.length);
    await pagina.$eval('.ci-mensajes', (el) => (el.scrollTop = 0));
    await pagina.waitForFunction((n) => document.querySelectorAll('.ci-burbuja').length > n, antes, SIN_PRISA);
    await pagina.waitForSelector('.ci-dia');
    await capturar(pagina, 'amigos-chat');
    await martin.context().close();
  });

  it('a message sent while the socket is down shows pending, then arrives', async () => {
    await entrar(pagina, 'demo@tarvelan.test');
    const martin = await otro('martinp@tarvelan.test');
    await abrirChat(pagina, 'u-martin');
    await abrirChat(martin, 'u-demo');
    await control('fallas', { ruta: '/comunidad/chat/u-martin', metodo: 'POST', exacta: true, demora: 5000, veces: 1 });
    await control('socket/cerrar', { codigo: 4000 });
    await pagina.waitForSelector('.ci-muelle .ci-conexion.reconectando');
    await pagina.fill('.ci-campo', 'sin conexión');
    await pagina.press('.ci-campo', 'Enter');
    await pagina.waitForSelector('.ci-burbuja.mia.pendiente >> text=sin conexión');
    await pagina.waitForSelector('.ci-burbuja.mia:not(.pendiente) >> text=sin conexión');
    await pagina.waitForSelector('.ci-muelle .ci-conexion', { state: 'detached' });
    // Martin's page reconnects and reloads the open chat.
    await martin.waitForSelector('.ci-burbuja.suya >> text=sin conexión');
    expect(await pagina.$$eval('.ci-burbuja.mia', (l) => l.filter((x) => x.textContent?.includes('sin conexión')).length)).toBe(1);
    await martin.context().close();
  });

  it('a failed send stays with Retry and Discard; Retry sends it', async () => {
    await entrar(pagina, 'demo@tarvelan.test');
    await abrirChat(pagina, 'u-martin');
    await control('fallas', { ruta: '/comunidad/chat/u-martin', metodo: 'POST', exacta: true, estado: 500, veces: 1 });
    await pagina.fill('.ci-campo', 'fallará');
    await pagina.press('.ci-campo', 'Enter');
    await pagina.waitForSelector('.ci-burbuja.fallo .ci-fallo >> text=No se mandó');
    await pagina.click('.ci-fallo button:has-text("Reintentar")');
    await pagina.waitForSelector('.ci-burbuja.mia:not(.fallo):not(.pendiente) >> text=fallará');
  });

});

describe('chat attachments that fail', () => {
  usarNavegador(tomar);

  /** Drops a file on the chat window with that friend and sends it. */
  async function soltar(p: Page, amigo: string, archivo: { nombre: string; tipo: string; imagen?: boolean }) {
    const imagen = archivo.imagen ? { ancho: 64, alto: 48 } : undefined;
    await soltarArchivo(p, `.ci-ventana[data-ventana="${amigo}"]`, { nombre: archivo.nombre, tipo: archivo.tipo, imagen });
    await p.waitForSelector(`.ci-ventana[data-ventana="${amigo}"] [data-adjunto-previa]`);
    await p.click(`.ci-ventana[data-ventana="${amigo}"] .ci-enviar`);
  }

  it.each(['es', 'en'] as const)('a failed picture keeps its preview while it can be retried (%s)', async (idioma) => {
    await pagina.clock.install();
    await entrar(pagina, 'demo@tarvelan.test', idioma === 'en' ? 'en' : undefined);
    await abrirChat(pagina, 'u-martin');
    await control('fallas', { ruta: '/comunidad/adjuntos', metodo: 'POST', estado: 500, cuerpo: { message: 'Almacenamiento caído.' } });
    await soltar(pagina, 'u-martin', { nombre: 'mapa.png', tipo: 'image/png', imagen: true });
    await pagina.waitForSelector('.ci-burbuja.mia .ci-fallo');
    expect(await pagina.textContent('.ci-burbuja.mia .ci-fallo')).toContain(idioma === 'en' ? 'Not sent: Almacenamiento caído.' : 'No se mandó: Almacenamiento caído.');
    // A minute and more later the picture is still there to be retried.
    await pagina.clock.fastForward(61_000);
    const vigente = await pagina.evaluate(async () => {
      const img = document.querySelector<HTMLImageElement>('.ci-burbuja.mia .ci-adjunto-imagen img')!;
      try {
        return (await fetch(img.src)).ok;
      } catch {
        return false;
      }
    });
    expect(vigente).toBe(true);
    await capturar(pagina, `chat-imagen-fallida-${idioma}`);
    await control('fallas', undefined, 'DELETE');
    await pagina.click(`.ci-burbuja.mia .ci-fallo button:has-text("${idioma === 'en' ? 'Retry' : 'Reintentar'}")`);
    await pagina.waitForSelector('.ci-burbuja.mia:not(.pendiente) .ci-adjunto-imagen[data-adjunto]:not([data-adjunto="local"])');
    expect(await pagina.$('.ci-burbuja.mia .ci-fallo')).toBeNull();
  });

  it.each(['es', 'en'] as const)('a download that fails says why (%s)', async (idioma) => {
    await pagina.clock.install();
    await entrar(pagina, 'demo@tarvelan.test', idioma === 'en' ? 'en' : undefined);
    await abrirChat(pagina, 'u-martin');
    await soltar(pagina, 'u-martin', { nombre: 'notas.txt', tipo: 'text/plain' });
    const archivo = '.ci-burbuja.mia .ci-adjunto-archivo:not([data-adjunto="local"])';
    await pagina.waitForSelector(archivo);
    // The cached address lasts ten minutes; after that the next one is refused.
    await pagina.clock.fastForward('11:00');
    await control('fallas', { ruta: '/comunidad/adjuntos/', metodo: 'GET', estado: 500, cuerpo: { message: 'No se pudo preparar la descarga.' } });
    await pagina.click(`${archivo} button[title="${idioma === 'en' ? 'Download' : 'Descargar'}"]`);
    await pagina.waitForSelector(`${archivo} .ci-adjunto-error`);
    expect(await pagina.textContent(`${archivo} .ci-adjunto-error`)).toBe('No se pudo preparar la descarga.');
    await capturar(pagina, `chat-descarga-fallida-${idioma}`);
  });
});

describe('connection', () => {
  usarNavegador(tomar);

  it('a 4401 close refreshes the token and the page connects again', async () => {
    await entrar(pagina, 'demo@tarvelan.test');
    await abrirPanel(pagina);
    await pagina.waitForSelector('.ci-mi-estado select');
    await control('tokens/vencer');
    await control('socket/cerrar', { codigo: 4401 });
    await pagina.waitForSelector('.ci-conexion.reconectando');
    await pagina.waitForSelector('.ci-mi-estado select');
    expect((await registro()).some((e) => e.ruta === '/auth/refresh')).toBe(true);
  });

  it('a switched-off community shows its text and comes back by itself', async () => {
    await pagina.clock.install();
    await entrar(pagina, 'demo@tarvelan.test');
    await abrirPanel(pagina);
    await pagina.waitForSelector('.ci-mi-estado select');
    await control('comunidad/apagada', { apagada: true });
    await pagina.waitForSelector('.ci-apagada >> text=El chat no está disponible en este momento');
    expect(await pagina.getAttribute('.btn-amigos', 'title')).toBe('El chat no está disponible en este momento');
    await control('comunidad/apagada', { apagada: false });
    await pagina.clock.fastForward(121_000);
    await pagina.waitForSelector('.ci-mi-estado select');
  });

});

describe('text other users chose', () => {
  usarNavegador(tomar);

  // A name with a right-to-left override, and a file name that would read "fototxt.png".
  const NOMBRE = '\u202Enitram';
  const ARCHIVO = 'foto\u202Egnp.txt';

  it('names are isolated in the panel, chat, typing line, menu, profile and group; file names lose their controls', async () => {
    await control('comunidad/nombre', { usuario: 'u-martin', nombre: NOMBRE });
    await entrar(pagina, 'demo@tarvelan.test');
    const martin = await otro('martinp@tarvelan.test');
    await abrirChat(pagina, 'u-martin');
    await abrirChat(martin, 'u-demo');
    await martin.fill('.ci-campo', 'hola');
    await pagina.waitForSelector('.ci-escribiendo:not(:empty)');
    await pagina.click('.ci-fila[data-amigo="u-martin"]', { button: 'right' });
    await pagina.waitForSelector('.menu-ctx');
    expect(await sinAislar(pagina, NOMBRE)).toEqual([]);
    await pagina.click('.menu-ctx >> text=Ver perfil');
    await pagina.waitForSelector('.pf-tarjeta .pf-nombre');
    expect(await sinAislar(pagina, NOMBRE)).toEqual([]);
    await pagina.keyboard.press('Escape');

    // A file dropped on the chat, and the same file as martin receives it.
    await soltarArchivo(pagina, '.ci-ventana[data-ventana="u-martin"]', { nombre: ARCHIVO, tipo: 'text/plain' });
    await pagina.waitForSelector('[data-adjunto-previa]');
    await pagina.click('.ci-enviar');
    await martin.waitForSelector('.ci-burbuja.suya [data-adjunto]');
    for (const p of [pagina, martin]) {
      const visibles = await p.$$eval('[data-adjunto] strong', (l) => l.map((x) => x.textContent));
      expect(visibles).toContain('foto\uFFFDgnp.txt');
      expect(await p.$$eval('[data-adjunto]', (l) => l.filter((x) => x.outerHTML.includes('\u202E')).length)).toBe(0);
    }
    await capturar(pagina, 'amigos-nombres-aislados');

    // Martin's name in the group window: author, members and typing line.
    if (!(await pagina.$('.ci-panel'))) await abrirPanel(pagina);
    await pagina.click('.ci-pestanas button:has-text("Grupos")');
    await pagina.click('.ci-g-fila[data-grupo="g-asado"]');
    await pagina.waitForSelector('[data-chat="g:g-asado"] .ci-autor');
    expect(await sinAislar(pagina, NOMBRE)).toEqual([]);
    await martin.context().close();
  });
});

describe('chat pictures', () => {
  usarNavegador(tomar);

  // The desktop web view's canvas answers a WebP request with PNG bytes; Chromium's can be made to.
  const lienzoSinWebp = () => {
    const original = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (cb, tipo, calidad) {
      return original.call(this, cb, tipo === 'image/webp' ? 'image/png' : tipo, calidad);
    };
  };
  const almacen = async () => (await (await control('almacen', undefined, 'GET')).json()) as { clave: string; tipo: string; cabecera: string }[];
  const adjuntos = async () => (await (await control('adjuntos', undefined, 'GET')).json()) as { id: string; nombre: string; archivo: string; miniatura: string | null }[];

  async function mandarImagen(nombre: string, tipo: string) {
    // The page's canvas draws the picture; whatever bytes it gives, the file claims the type.
    await soltarArchivo(pagina, '.ci-ventana[data-ventana="u-martin"]', { nombre, tipo, imagen: { ancho: 1000, alto: 700 } });
    await pagina.waitForSelector('[data-adjunto-previa]');
    await pagina.click('.ci-enviar');
    await pagina.waitForSelector('[data-adjunto-previa]', { state: 'detached' });
    let a: Awaited<ReturnType<typeof adjuntos>>[number] | undefined;
    await expect.poll(async () => (a = (await adjuntos()).find((x) => x.nombre === nombre)) && (await almacen()).some((g) => g.clave === a!.archivo)).toBe(true);
    await pagina.waitForSelector(`.ci-burbuja.mia [data-adjunto="${a!.id}"]`);
    const guardados = await almacen();
    return { principal: guardados.find((g) => g.clave === a!.archivo)!, miniatura: guardados.find((g) => g.clave === a!.miniatura) ?? null };
  }
  const esWebp = (cabecera: string) => cabecera.startsWith('RIFF') && cabecera.slice(8, 12) === 'WEBP';

  it('where the canvas cannot make WebP, thumbnails and WebP pictures come from libwebp, loaded then and only then', async () => {
    const pedidos: string[] = [];
    pagina.on('request', (r) => pedidos.push(r.url()));
    await entrar(pagina, 'demo@tarvelan.test');
    await abrirChat(pagina, 'u-martin');
    // Chromium's canvas makes WebP: the encoder is never fetched.
    const normal = await mandarImagen('normal.png', 'image/png');
    expect(normal.miniatura && esWebp(normal.miniatura.cabecera)).toBe(true);
    expect(pedidos.filter((u) => u.includes('webp_enc'))).toEqual([]);

    await pagina.evaluate(lienzoSinWebp);
    const png = await mandarImagen('plano.png', 'image/png');
    expect(png.principal.tipo).toBe('image/png');
    expect(png.principal.cabecera.startsWith('\x89PNG')).toBe(true);
    expect(png.miniatura?.tipo).toBe('image/webp');
    expect(esWebp(png.miniatura!.cabecera)).toBe(true);
    const webp = await mandarImagen('foto.webp', 'image/webp');
    expect(webp.principal.tipo).toBe('image/webp');
    expect(esWebp(webp.principal.cabecera)).toBe(true);
    expect(esWebp(webp.miniatura!.cabecera)).toBe(true);
    expect(new Set(pedidos.filter((u) => /webp_enc.*\.wasm$/.test(u))).size).toBe(1);
  });
});

describe('looked at on one signed-in page', () => {
  // These cases only look (and type a draft they do not send): one sign-in, and before each the
  // profile, menu, draft and chats close, the language goes back to Spanish and the view to the news.
  usarSesion(
    (p) => entrarComoDemo(p, '.btn-amigos'),
    async (p) => {
      if (await p.$('.pf-fondo')) {
        await p.keyboard.press('Escape');
        await p.waitForSelector('.pf-fondo', { state: 'detached' });
      }
      if (await p.$('.menu-ctx')) await p.keyboard.press('Escape');
      for (const campo of await p.$$('.ci-campo')) await campo.fill('');
      await cerrarChats(p);
      await cambiarIdioma(p, 'es');
      await alInicio(p);
    },
    tomar,
  );

  it('the panel lists the seeded friends by section and shows the own code; Spanish and English', async () => {
    await abrirPanel(pagina);
    await pagina.waitForSelector('.ci-mi-estado select');
    const secciones = await pagina.$$eval('.ci-seccion', (l) => l.map((x) => x.textContent));
    expect(secciones).toEqual(['Jugando 1', 'Conectados 1', 'Desconectados 2']);
    expect(await pagina.textContent('.ci-fila[data-amigo="u-martin"] .ci-estado')).toBe('Jugando Tormenta en la Pampa');
    // Two unread from dospasos and lucia_rg's request, plus whatever the seeded group holds.
    const n = Number(await pagina.textContent('.btn-amigos .ci-insignia'));
    expect(n).toBeGreaterThanOrEqual(3);
    expect(await pagina.getAttribute('.btn-amigos', 'title')).toBe(`Amigos · ${n} mensajes nuevos`);
    expect(await pagina.textContent('.ci-codigo code')).toMatch(/^[A-Z2-9]{4}-[A-Z2-9]{4}$/);
    await capturar(pagina, 'amigos-panel');

    // English, switched in the settings as a player does.
    await cambiarIdioma(pagina, 'en');
    if (!(await pagina.$('.ci-panel'))) await abrirPanel(pagina);
    await pagina.waitForSelector('.ci-mi-estado select');
    expect(await pagina.$$eval('.ci-seccion', (l) => l.map((x) => x.textContent))).toEqual(['Playing 1', 'Online 1', 'Offline 2']);
    await abrirChat(pagina, 'u-martin');
    await pagina.waitForSelector('.ci-burbuja a');
    await capturar(pagina, 'amigos-chat-en');
  });

  it('the counter shows above 900 characters and 1001 disables Send', async () => {
    await abrirChat(pagina, 'u-martin');
    await pagina.fill('.ci-campo', 'x'.repeat(900));
    expect(await pagina.$('.ci-contador')).toBeNull();
    await pagina.fill('.ci-campo', 'x'.repeat(1000));
    expect(await pagina.textContent('.ci-contador')).toBe('1000 / 1000 caracteres');
    expect(await pagina.isEnabled('.ci-enviar')).toBe(true);
    await pagina.fill('.ci-campo', 'x'.repeat(1001));
    expect(await pagina.getAttribute('.ci-contador', 'class')).toContain('pasado');
    expect(await pagina.isEnabled('.ci-enviar')).toBe(false);
  });

  it('the profile overlay opens from the friend menu and closes with Escape', async () => {
    await abrirPanel(pagina);
    await pagina.click('.ci-fila[data-amigo="u-martin"]', { button: 'right' });
    await pagina.click('.menu-ctx >> text=Ver perfil');
    await pagina.waitForSelector('.pf-tarjeta .pf-nombre >> text=martin.p');
    await pagina.waitForSelector('.pf-juego');
    expect(await pagina.textContent('.pf-jam-etiqueta')).toBe('🏆 2.º puesto');
    await capturar(pagina, 'amigos-perfil');
    await pagina.keyboard.press('Escape');
    await pagina.waitForSelector('.pf-fondo', { state: 'detached' });
  });
});
