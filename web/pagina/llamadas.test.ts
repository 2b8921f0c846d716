import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, control, registro, tokenDe, apiBase } from './navegador';
import { entrantes, entrarComo, usarDosNavegadores } from './medios';

let a: Page;
let b: Page;
usarDosNavegadores(([x, y]) => {
  a = x;
  b = y;
});

/** The stand-in build's handle on the call store (what the chat headers' call button calls). */
const llamar = (p: Page, para: string) =>
  p.evaluate((para) => (window as unknown as { __llamadas: { llamadas: { llamar(d: object): Promise<void> } } }).__llamadas.llamadas.llamar({ para }), para);

const crece = async (p: Page, medida: 'audioBytes' | 'videoFrames') => {
  const antes = (await entrantes(p))[medida];
  await expect.poll(async () => (await entrantes(p))[medida], { timeout: 30_000 }).toBeGreaterThan(antes);
};

async function enLlamada(idioma: 'es' | 'en' = 'es', desdeElChat = false) {
  await Promise.all([entrarComo(a, 'demo@tarvelan.test', 'demo1234', idioma), entrarComo(b, 'martinp@tarvelan.test', 'demo1234', idioma)]);
  // Both sockets are up before the call starts; two pages signing in on a starved machine can
  // take longer than the usual wait.
  for (const u of ['u-demo', 'u-martin']) {
    await expect
      .poll(async () => (await (await control('llamadas/conectado', { usuario: u })).json()).conectado, { timeout: 60_000 })
      .toBe(true);
  }
  if (desdeElChat) {
    // The call button in the friend's chat window.
    await a.click('.btn-amigos');
    await a.click('.ci-fila[data-amigo="u-martin"]');
    const boton = '.ci-ventana[data-ventana="u-martin"] [data-llamar]';
    await a.waitForSelector(boton);
    expect(await a.getAttribute(boton, 'title')).toBe('Llamar');
    await a.click(boton);
  } else {
    await llamar(a, 'u-martin');
  }
  await a.waitForSelector('.topbar .ll-barra.en-cabecera');
  await b.waitForSelector('.ll-entrante');
}

describe('voice call between two browsers', () => {
  it('A calls B, B answers, audio flows both ways, mute shows on the other side, B leaves and A’s call ends', async () => {
    await enLlamada('es', true);
    // In the call the chat's button is marked on.
    expect(await a.getAttribute('.ci-ventana[data-ventana="u-martin"] [data-llamar]', 'aria-pressed')).toBe('true');
    expect(await a.textContent('.ll-barra .ll-estado')).toBe('Llamando…');
    expect(await a.textContent('.ll-barra .ll-titulo')).toBe('martin.p');
    expect(await b.textContent('.ll-entrante-titulo')).toBe('demo te está llamando');
    await capturar(a, 'llamada-llamando');
    await capturar(b, 'llamada-entrante');

    await b.click('.ll-entrante [data-accion="atender"]');
    await b.waitForSelector('.topbar .ll-barra.en-cabecera');
    await expect.poll(() => a.textContent('.ll-barra .ll-estado')).toMatch(/^En llamada · 0:\d\d$/);
    await expect.poll(() => b.$$eval('.ll-persona.conectando', (l) => l.length), { timeout: 30_000 }).toBe(0);
    await Promise.all([crece(a, 'audioBytes'), crece(b, 'audioBytes')]);
    expect((await entrantes(a)).conexiones).toBe(1);
    expect((await entrantes(b)).conexiones).toBe(1);

    // Mute: B's badge on A's side carries the mark.
    await b.click('.ll-barra [data-accion="silenciar"]');
    await a.waitForSelector('.ll-persona[data-usuario="u-martin"] .ll-mudo');
    expect(await b.getAttribute('.ll-barra [data-accion="silenciar"]', 'title')).toBe('Activar micrófono');
    await b.click('.ll-barra [data-accion="silenciar"]');
    await a.waitForSelector('.ll-persona[data-usuario="u-martin"] .ll-mudo', { state: 'detached' });

    // B leaves: the server ends the direct call and A's bar goes with its connection.
    await b.click('.ll-barra [data-accion="colgar"]');
    await a.waitForSelector('.ll-barra', { state: 'detached' });
    await b.waitForSelector('.ll-barra', { state: 'detached' });
    expect((await entrantes(a)).abiertas).toBe(0);
    expect((await control('llamadas', undefined, 'GET').then((r) => r.json())).length).toBe(0);
  }, 180_000);

  it('B shares its screen: A receives frames in the viewer, which closes, reopens and goes when B stops', async () => {
    await enLlamada();
    await b.click('.ll-entrante [data-accion="atender"]');
    await crece(a, 'audioBytes');
    await b.click('.ll-barra [data-accion="compartir"]');
    await b.waitForSelector('.menu-ctx');
    expect(await b.$$eval('.menu-ctx-item', (l) => l.map((x) => x.textContent))).toEqual([
      'El juego',
      'Una aplicación',
      'Toda la pantalla',
      'Calidad automática según tu conexión: hasta 1080p a 60 cuadros.',
    ]);
    await b.click('.menu-ctx-item:has-text("Toda la pantalla")');
    await b.waitForSelector('.ll-barra [data-accion="dejar-de-compartir"]');
    await a.waitForSelector('.ll-visor video:not([hidden])');
    await crece(a, 'videoFrames');
    expect(await a.textContent('.ll-visor-titulo')).toBe('martin.p está compartiendo su pantalla');
    expect(await a.getAttribute('.ll-barra [data-accion="ver"]', 'title')).toBe('Ver la pantalla de \u2068martin.p\u2069');
    // Sharing is taken: A's share button is disabled with the sharer's name.
    expect(await a.isDisabled('.ll-barra [data-accion="compartir"]')).toBe(true);
    expect(await a.getAttribute('.ll-barra [data-accion="compartir"]', 'title')).toBe('\u2068martin.p\u2069 está compartiendo su pantalla');
    await capturar(a, 'llamada-visor');
    await a.click('.ll-visor [title="Agrandar"]');
    await capturar(a, 'llamada-visor-grande');
    await a.click('.ll-visor [title="Achicar"]');
    // Closed, it comes back through the bar's watch button.
    await a.click('.ll-visor [title="Cerrar"]');
    await a.waitForSelector('.ll-visor', { state: 'detached' });
    await a.click('.ll-barra [data-accion="ver"]');
    await a.waitForSelector('.ll-visor');

    await a.click('.ll-barra [data-accion="ajustes"]');
    await a.waitForSelector('.ll-panel select');
    await capturar(a, 'llamada-ajustes');
    await a.click('.ll-barra [data-accion="ajustes"]');

    // B stops sharing: the viewer goes.
    await b.click('.ll-barra [data-accion="dejar-de-compartir"]');
    await a.waitForSelector('.ll-visor', { state: 'detached' });
    expect(await a.isDisabled('.ll-barra [data-accion="compartir"]')).toBe(false);
  }, 180_000);

  it('a signal from a user outside the call is ignored', async () => {
    await enLlamada();
    await b.click('.ll-entrante [data-accion="atender"]');
    await crece(a, 'audioBytes');
    const [llamada] = await control('llamadas', undefined, 'GET').then((r) => r.json());
    const oferta = { tipo: 'oferta', sdp: 'v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n' };
    const enviar = async (de: string, datos: object, id = llamada.id) =>
      (await control('llamadas/senal', { para: 'u-demo', de, llamada: id, datos }).then((r) => r.json())).enviadas;
    expect(await enviar('u-lucia', oferta)).toBe(1);
    expect(await enviar('u-lucia', { tipo: 'pantalla', activa: true })).toBe(1);
    expect(await enviar('u-martin', oferta, 'll-otra')).toBe(1);
    expect(await enviar('u-demo', oferta)).toBe(1);
    await a.waitForTimeout(500);
    const despues = await entrantes(a);
    expect(despues.conexiones).toBe(1);
    expect(despues.abiertas).toBe(1);
    expect(await a.$('.ll-visor')).toBeNull();
    // The call goes on.
    await crece(a, 'audioBytes');
    expect(await a.textContent('.ll-barra .ll-estado')).toMatch(/^En llamada/);
  }, 120_000);

  it('in English: the incoming card, the bar and the viewer', async () => {
    await enLlamada('en');
    expect(await b.textContent('.ll-entrante-titulo')).toBe('demo is calling you');
    expect(await b.getAttribute('.ll-entrante [data-accion="rechazar"]', 'title')).toBe('Decline');
    await capturar(b, 'llamada-entrante-en');
    await b.click('.ll-entrante [data-accion="atender"]');
    await crece(a, 'audioBytes');
    await b.click('.ll-barra [data-accion="compartir"]');
    await b.click('.menu-ctx-item:has-text("Entire screen")');
    await a.waitForSelector('.ll-visor video:not([hidden])');
    await crece(a, 'videoFrames');
    expect(await a.textContent('.ll-visor-titulo')).toBe('martin.p is sharing their screen');
    expect(await b.getAttribute('.ll-barra [data-accion="dejar-de-compartir"]', 'title')).toBe('You are sharing your screen · Stop sharing');
    await capturar(a, 'llamada-visor-en');
    await capturar(b, 'llamada-compartiendo-en');
  }, 180_000);

  it.each(['es', 'en'] as const)('an incoming call stays on top of the friends panel and an open chat, and its answer button takes a real click (%s)', async (idioma) => {
    await entrarComo(a, 'demo@tarvelan.test', 'demo1234', idioma);
    await expect.poll(async () => (await (await control('llamadas/conectado', { usuario: 'u-demo' })).json()).conectado, { timeout: 60_000 }).toBe(true);
    // Everything that lives in the lower right corner is open: the friends panel and a chat.
    await a.click('.btn-amigos');
    await a.click('.ci-fila[data-amigo="u-martin"]');
    await a.waitForSelector('.ci-ventana[data-ventana="u-martin"]');
    await a.waitForSelector('.ci-panel');
    // martin.p calls over the REST road; his page is not needed to ring.
    const r = await fetch(`${apiBase()}/comunidad/llamadas`, {
      method: 'POST',
      headers: { authorization: `Bearer ${await tokenDe('martinp@tarvelan.test')}` },
      body: JSON.stringify({ para: 'u-demo' }),
    });
    expect(r.ok).toBe(true);
    const atender = a.locator('.ll-entrante [data-accion="atender"]');
    await atender.waitFor();
    expect(await a.textContent('.ll-entrante-titulo')).toBe(idioma === 'en' ? 'martin.p is calling you' : 'martin.p te está llamando');
    const encima = () =>
      a.evaluate(() => {
        const b = document.querySelector('.ll-entrante [data-accion="atender"]')!.getBoundingClientRect();
        const x = b.left + b.width / 2;
        const y = b.top + b.height / 2;
        return { topmost: !!document.elementFromPoint(x, y)?.closest('[data-accion="atender"]'), x, y };
      });
    expect((await encima()).topmost).toBe(true);
    await capturar(a, `llamada-entrante-sobre-chat-${idioma}`);
    // Folded, the dock still leaves it alone.
    await a.click('.ci-muelle [title="Minimizar"], .ci-muelle [title="Minimize"]');
    const { topmost, x, y } = await encima();
    expect(topmost).toBe(true);
    await a.mouse.click(x, y);
    await expect.poll(async () => (await registro()).some((q) => q.metodo === 'POST' && /^\/comunidad\/llamadas\/[^/]+\/unirse$/.test(q.ruta))).toBe(true);
    await a.waitForSelector('.topbar .ll-barra.en-cabecera');
  }, 180_000);
});
