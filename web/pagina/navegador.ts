import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest';
import { crearServidor } from '../../tools/standin/app.mjs';
import { SALIDA, servirEstatico } from './servidor-estatico';

export const CAPTURAS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '.pagina', 'capturas');

/**
 * The system's Chromium as its headless shell, quiet; `extra` adds flags (the call tests' fake
 * media). The same engine and version as `chromium` without the full browser around the page:
 * the page tests cost about half the CPU there.
 */
export function lanzar(extra: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium-headless-shell',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...extra,
    ],
  });
}

/**
 * A browser context of the tests' window size. Its waits are hang guards, not speed targets: a
 * starved two-core machine has taken more than Playwright's 30 s to sign in.
 */
export async function nuevoContexto(navegador: Browser, opciones: BrowserContextOptions = {}): Promise<BrowserContext> {
  const c = await navegador.newContext({ viewport: { width: 1280, height: 800 }, ...opciones });
  c.setDefaultTimeout(90_000);
  return c;
}

let servidores: { apiBase: string; pagina: string } | null = null;

/**
 * Every test file gets its own stand-in server and its own static server for the shared build
 * (registered for each file by the page tests' set-up file), so files can run side by side.
 */
export function servidoresPorArchivo(): void {
  let cerrar: (() => Promise<void>) | null = null;
  beforeAll(async () => {
    const standin = crearServidor();
    await standin.escuchar(0);
    const estatico = await servirEstatico(SALIDA, standin.ctx.base.replace(/^http:\/\//, ''));
    servidores = { apiBase: standin.ctx.base, pagina: estatico.url };
    cerrar = async () => {
      await estatico.cerrar();
      await standin.cerrar();
    };
  });
  afterAll(async () => {
    await delArchivo?.then((n) => n.close());
    delArchivo = null;
    await cerrar?.();
    servidores = null;
  });
}

let delArchivo: Promise<Browser> | null = null;

/**
 * The file's browser, launched by the first group of cases that needs one and closed with the
 * file's servers: each group opens its own contexts in it and closes them when it ends.
 */
function navegadorDelArchivo(): Promise<Browser> {
  return (delArchivo ??= lanzar());
}

function servidor(): { apiBase: string; pagina: string } {
  if (!servidores) throw new Error('los servidores de la prueba todavía no arrancaron');
  return servidores;
}

export const apiBase = () => servidor().apiBase;
export const paginaUrl = () => servidor().pagina;

/** Test control of the stand-in server (fault switches, log, reset). */
export async function control(ruta: string, cuerpo?: unknown, metodo = 'POST'): Promise<Response> {
  return fetch(`${apiBase()}/__standin/${ruta}`, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
  });
}

/**
 * Waits until the server holds an open community socket of `usuario`, so what it pushes reaches
 * the page: the page's lists and the bell load over REST and can be shown before it is up.
 */
export async function socketAbierto(usuario = 'u-demo'): Promise<void> {
  await expect.poll(async () => (await (await control('comunidad/presencia', undefined, 'GET')).json())[usuario]?.conectado).toBe(true);
}

export async function registro(): Promise<{ metodo: string; ruta: string; cuerpo: Record<string, unknown> }[]> {
  return (await control('registro', undefined, 'GET')).json();
}

/**
 * `waitForFunction`'s polling for a state that stays once reached: a look every 100 ms instead of
 * every frame, each of which wakes the renderer (about a quarter of the CPU over a long wait). A
 * wait for a state that passes in a moment (a percentage while it downloads) keeps every frame.
 */
export const SIN_PRISA = { polling: 100 } as const;

/**
 * A picture of the page for a person to look at, only when TARVELAN_CAPTURAS asks for them: no
 * check reads one, and each costs Chromium a whole frame drawn again and encoded.
 */
export async function capturar(pagina: Page, nombre: string): Promise<void> {
  if (!process.env.TARVELAN_CAPTURAS) return;
  mkdirSync(CAPTURAS, { recursive: true });
  // Entrance fades end at once, so a dialog is seen as it settles rather than half drawn.
  await pagina.screenshot({ path: path.join(CAPTURAS, `${nombre}.png`), animations: 'disabled' });
}

export async function ingresar(pagina: Page, email: string, clave: string): Promise<void> {
  await pagina.fill('input[name=email]', email);
  await pagina.fill('input[name=password]', clave);
  await pagina.click('button.auth-submit');
}

/** Opens the page and signs in as demo; answers once `listo` shows. */
export async function entrarComoDemo(p: Page, listo = '.sidebar'): Promise<void> {
  await p.goto(paginaUrl());
  await p.waitForSelector('form.auth-card');
  await ingresar(p, 'demo@tarvelan.test', 'demo1234');
  await p.waitForSelector(listo);
}

/** This file's tests run in the stand-in's large world of `n` (its world switch), the seed again afterwards. */
export function usarMundo(n: number): void {
  beforeAll(async () => {
    expect((await control('mundo', { n })).status).toBe(204);
  });
  afterAll(async () => {
    await control('mundo', { n: 0 });
  });
}

/**
 * A fresh context per test of the group, after the stand-in went back to its seed; `alAbrir`
 * receives each test's page.
 */
export function usarNavegador(alAbrir: (pagina: Page) => void | Promise<void>): void {
  let contexto: BrowserContext | undefined;
  // The group's last page goes with the group: left open, the next group's reset would reach it.
  afterAll(() => contexto?.close());
  beforeEach(async () => {
    // The last test's page goes first: left open across the reset, it would reconnect and ask into
    // the fresh state and the request log the next test reads.
    await contexto?.close();
    await control('reiniciar');
    contexto = await nuevoContexto(await navegadorDelArchivo());
    await alAbrir(await contexto.newPage());
  });
}

/**
 * One signed-in page for the group's cases, for cases that only look: a sign-in is a page load and
 * the whole frame's first drawing, 5 to 20 CPU-seconds of Chromium that each case would pay again.
 * The stand-in is reset and `entrar` signs in once; before every case the stand-in drops the fault
 * switches and the request log a case left, and `vuelta` takes the page back to where a fresh
 * sign-in leaves it (closes what a case opened, leaves the view a case used), so no case depends on
 * another or on their order. After a failed case, or a `vuelta` that could not finish, the next
 * case gets a new page and a new sign-in, not what the failure left.
 */
export function usarSesion(
  entrar: (pagina: Page) => Promise<void>,
  vuelta: (pagina: Page) => Promise<void>,
  alAbrir: (pagina: Page) => void,
): void {
  let contexto: BrowserContext | undefined;
  let pagina: Page | undefined;
  let limpia = false;
  const nueva = async () => {
    await contexto?.close();
    await control('reiniciar');
    contexto = await nuevoContexto(await navegadorDelArchivo());
    pagina = await contexto.newPage();
    await entrar(pagina);
  };
  afterAll(() => contexto?.close());
  beforeEach(async () => {
    if (limpia) {
      try {
        await control('fallas', undefined, 'DELETE');
        await vuelta(pagina!);
        await control('registro', undefined, 'DELETE');
      } catch (e) {
        console.warn(`la página compartida no volvió a su inicio; otra sesión para esta prueba: ${e}`);
        limpia = false;
      }
    }
    if (!limpia) await nueva();
    limpia = true;
    alAbrir(pagina!);
  });
  afterEach(({ task }) => {
    if (task.result?.state === 'fail') limpia = false;
  });
}

/** Closes the chats and the friends panel a case opened. */
export async function cerrarChats(p: Page): Promise<void> {
  while (await p.$('.ci-tab-cerrar')) await p.click('.ci-tab-cerrar >> nth=0');
  if (await p.$('.ci-panel')) await p.click('.btn-amigos');
  await p.waitForSelector('.ci-panel', { state: 'detached' });
}

/** Back to the view a sign-in shows, the community's news, so the views a case used are drawn anew. */
export async function alInicio(p: Page): Promise<void> {
  await p.click('.tabs .tab[data-vista="comunidad"]');
  await p.click('.comunidad-tab[data-pestana="noticias"]');
  await p.waitForSelector('.vista.comunidad[data-pestana="noticias"]');
}

/** Switches a signed-in page's language from the settings' chips, as a player does (no reload). */
export async function cambiarIdioma(p: Page, idioma: 'es' | 'en'): Promise<void> {
  await p.click('.sidebar [data-vista="ajustes"]');
  await p.click(`.chip:has-text("${idioma === 'es' ? 'Español' : 'English'}")`);
  await p.waitForSelector(`.tabs .tab[data-vista="tienda"]:has-text("${idioma === 'es' ? 'Tienda' : 'Store'}")`);
}

/**
 * A file dropped on the element under `selector` as from the desktop: a PNG drawn by the page's own
 * canvas when `imagen` gives its size, else a short text file.
 */
export async function soltarArchivo(
  p: Page,
  selector: string,
  archivo: { nombre: string; tipo: string; imagen?: { ancho: number; alto: number } },
): Promise<void> {
  await p.evaluate(
    async ([sel, a]) => {
      let blob: Blob;
      if (a.imagen) {
        const c = document.createElement('canvas');
        c.width = a.imagen.ancho;
        c.height = a.imagen.alto;
        const g = c.getContext('2d')!;
        g.fillStyle = '#2ec5f5';
        g.fillRect(0, 0, c.width, c.height);
        g.fillStyle = '#0b1620';
        g.fillRect(c.width / 8, c.height / 6, c.width * 0.375, c.height / 3);
        blob = await new Promise((r) => c.toBlob((b) => r(b!), 'image/png'));
      } else {
        blob = new Blob(['notas de la partida'], { type: a.tipo });
      }
      const dt = new DataTransfer();
      dt.items.add(new File([blob], a.nombre, { type: a.tipo }));
      const v = document.querySelector(sel)!;
      for (const tipo of ['dragenter', 'dragover', 'drop']) v.dispatchEvent(new DragEvent(tipo, { dataTransfer: dt, bubbles: true, cancelable: true }));
    },
    [selector, archivo] as const,
  );
}

/** The bearer token of a seeded account, to act as another player over the REST routes. */
export async function tokenDe(email: string, clave = 'demo1234'): Promise<string> {
  const r = await fetch(`${apiBase()}/auth/login`, { method: 'POST', body: JSON.stringify({ email, password: clave }) });
  return ((await r.json()) as { token: string }).token;
}

/**
 * Texts and attributes that hold `nombre` without isolating it from what surrounds it. With `donde`
 * it first waits until an element there shows the name, and looks in the same instant (a notice
 * that leaves on its own is looked at while it is shown).
 */
export async function sinAislar(p: Page, nombre: string, donde?: string): Promise<string[]> {
  const h = await p.waitForFunction(
    ([n, sel]) => {
      if (sel && ![...document.querySelectorAll(sel)].some((el) => el.textContent?.includes(n))) return null;
      const malos: string[] = [];
      const aislante = (el: Element | null) => !!el && ['isolate', 'isolate-override', 'plaintext'].includes(getComputedStyle(el).unicodeBidi);
      const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let t = w.nextNode(); t; t = w.nextNode()) {
        const x = t.textContent ?? '';
        if (x.includes(n) && !x.includes(`\u2068${n}\u2069`) && !(x === n && aislante(t.parentElement))) malos.push(x);
      }
      for (const el of document.querySelectorAll('[title], [placeholder], [aria-label], [alt]'))
        for (const a of ['title', 'placeholder', 'aria-label', 'alt']) {
          const v = el.getAttribute(a);
          if (v && v !== n && v.includes(n) && !v.includes(`\u2068${n}\u2069`)) malos.push(`${a}: ${v}`);
        }
      return malos;
    },
    [nombre, donde ?? null] as const,
    SIN_PRISA,
  );
  return (await h.jsonValue()) as string[];
}
