import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, control, ingresar, paginaUrl, registro, SIN_PRISA, usarNavegador } from './navegador';

// Installing through the page first takes a while on a busy machine.

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

interface Falso {
  __puenteFalso: {
    llamadasDe(cmd: string): unknown[];
    comandos: Record<string, (a: unknown) => unknown>;
    disparar(evento: string, payload?: unknown): void;
    instalador: { duracionMs: number };
  };
}

const llamadasDe = (cmd: string) =>
  pagina.evaluate((c) => (window as unknown as Falso).__puenteFalso.llamadasDe(c), cmd) as Promise<Record<string, unknown>[]>;
const disparar = (evento: string, payload: unknown) =>
  pagina.evaluate(([e, p]) => (window as unknown as Falso).__puenteFalso.disparar(e as string, p), [evento, payload] as const);
const botonPrincipal = () => pagina.locator('.hero-bar .lib-accion');
const textosAvisos = () => pagina.$$eval('.avisos .aviso', (as) => as.map((a) => a.textContent ?? ''));

/** Demo over the fake bridge, with the play commands the shell answers, and glaciar-eterno installed. */
async function conJuegoInstalado(idioma?: string) {
  if (idioma) await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  await pagina.goto(`${paginaUrl()}/?puente=falso`);
  await pagina.evaluate(() => {
    const f = (window as unknown as Falso).__puenteFalso;
    f.instalador.duracionMs = 300;
    Object.assign(f.comandos, {
      launch_game: () => 4242,
      overlay_juego_iniciado: () => null,
      overlay_juego_cerrado: () => null,
      canal_responder: () => null,
      pedido_jugar: () => null,
    });
  });
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
  await pagina.click('.tabs .tab[data-vista="biblioteca"]');
  await pagina.click('.grid .tile[data-juego="glaciar-eterno"]');
  await pagina.waitForSelector('.detail[data-juego="glaciar-eterno"]');
  await botonPrincipal().click();
  await pagina.waitForFunction(
    (texto) => document.querySelector('.hero-bar .lib-accion')?.textContent === texto,
    idioma === 'en' ? 'Play' : 'Jugar',
    SIN_PRISA,
  );
}

describe('playing from the library', () => {
  it('press play: the game starts online, shows as running, and its exit reports the session', async () => {
    await conJuegoInstalado();
    await botonPrincipal().click();
    await pagina.waitForFunction(() => document.querySelector('.hero-bar .lib-accion')?.textContent === 'Jugando');
    expect(await botonPrincipal().isDisabled()).toBe(true);

    const [lanzado] = await llamadasDe('launch_game');
    const env = lanzado.env as Record<string, string>;
    expect(lanzado).toMatchObject({ gameId: 'glaciar-eterno', path: expect.stringMatching(/glaciar-eterno\/bin\/glaciar-eterno\.sh$/), args: [] });
    expect(env.TARVELAN_GAME_ID).toBe('glaciar-eterno');
    expect(env.TARVELAN_LAUNCH_TOKEN).toMatch(/^[0-9a-f]{48}$/);
    expect(env.TARVELAN_OFFLINE).toBeUndefined();
    expect((await registro()).filter((r) => r.ruta === '/games/glaciar-eterno/launch-token')).toHaveLength(1);
    expect(await pagina.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('tarvelan.ultimoUso')!)))).toEqual(['glaciar-eterno']);
    await capturar(pagina, 'jugar-en-marcha');

    await disparar('game-exited', { gameId: 'glaciar-eterno', code: 0, seconds: 1800 });
    await pagina.waitForFunction(() => document.querySelector('.hero-bar .lib-accion')?.textContent === 'Jugar', undefined, SIN_PRISA);
    await pagina.waitForFunction(() =>
      [...document.querySelectorAll('.avisos .aviso')].some((a) => a.textContent?.includes('Cumbre helada')),
      undefined,
      SIN_PRISA,
    );
    const fin = (await registro()).filter((r) => r.ruta === '/games/glaciar-eterno/sesion/fin');
    expect(fin).toHaveLength(1);
    const jugar = await (await control('jugar', undefined, 'GET')).json();
    expect(jugar.sesiones.map((s: { slug: string; origen: string }) => [s.slug, s.origen])).toEqual([['glaciar-eterno', 'fin']]);
    expect(await llamadasDe('overlay_juego_cerrado')).toEqual([{ gameId: 'glaciar-eterno' }]);
    await capturar(pagina, 'jugar-sesion-informada');
  });

  it('offline: plays with TARVELAN_OFFLINE, keeps the achievement and the session, and back online tells what was added', async () => {
    await conJuegoInstalado();
    // The server stops answering anything.
    await control('fallas', { ruta: '/', cerrar: true });
    await botonPrincipal().click();
    await pagina.waitForFunction(() => document.querySelector('.hero-bar .lib-accion')?.textContent === 'Jugando');
    const [lanzado] = await llamadasDe('launch_game');
    expect(lanzado.env).toMatchObject({ TARVELAN_OFFLINE: '1' });
    expect((lanzado.env as Record<string, string>).TARVELAN_LAUNCH_TOKEN).toBeUndefined();
    await pagina.waitForSelector('.barra-sin-conexion');

    await disparar('canal-logro', { id: 'q-1', gameId: 'glaciar-eterno', codigo: 'cartografo' });
    await pagina.waitForFunction(async () =>
      ((window as unknown as Falso).__puenteFalso.llamadasDe('canal_responder') as unknown[]).length === 1,
      undefined,
      SIN_PRISA,
    );
    expect(await llamadasDe('canal_responder')).toEqual([
      { id: 'q-1', estado: 201, cuerpo: JSON.stringify({ ok: true, nuevo: true, encolado: true }) },
    ]);
    expect(await textosAvisos()).toContain('Logro guardado: se suma a tu cuenta al volver la conexión.');

    await disparar('game-exited', { gameId: 'glaciar-eterno', code: 0, seconds: 5400 });
    await pagina.waitForFunction(() => document.querySelector('.hero-bar .lib-accion')?.textContent === 'Jugar', undefined, SIN_PRISA);
    const cola = await pagina.evaluate(() => JSON.parse(sessionStorage.getItem('tarvelan-falso.seguro')!));
    const eventos = JSON.parse(new Map<string, string>(cola).get('cola-sin-conexion')!);
    expect(eventos.map((e: { tipo: string }) => e.tipo)).toEqual(['logro', 'sesion']);

    // The server is back; the page hears it.
    await control('fallas', undefined, 'DELETE');
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pagina.waitForFunction(
      () =>
        [...document.querySelectorAll('.avisos .aviso')].some((a) =>
          a.textContent?.includes('Conexión recuperada: se sumaron 1 logro(s) y 1,5 h jugadas sin conexión.'),
        ),
      undefined,
      SIN_PRISA,
    );
    await capturar(pagina, 'jugar-sin-conexion-sincronizado');
    const sync = (await registro()).filter((r) => r.ruta === '/sincronizar/sin-conexion');
    expect(sync.length).toBeGreaterThan(0);
    const jugar = await (await control('jugar', undefined, 'GET')).json();
    expect(jugar.sesiones).toEqual([expect.objectContaining({ slug: 'glaciar-eterno', segundos: 5400, origen: 'sin-conexion' })]);
    const restantes = await pagina.evaluate(() => new Map<string, string>(JSON.parse(sessionStorage.getItem('tarvelan-falso.seguro')!)).get('cola-sin-conexion'));
    expect(JSON.parse(restantes!)).toEqual([]);
  });

  it('play requests: one for another game selects it, opens the library and starts it; an unknown one only warns (English)', async () => {
    await conJuegoInstalado('en');
    await pagina.click('.tabs .tab[data-vista="tienda"]');
    await disparar('jugar-pedido', 'no-instalado');
    await pagina.waitForFunction(() =>
      [...document.querySelectorAll('.avisos .aviso')].some((a) => a.textContent?.includes('That game is not installed on this PC.')),
      undefined,
      SIN_PRISA,
    );
    expect(await pagina.getAttribute('.tabs .tab[data-vista="tienda"]', 'class')).toContain('active');
    await capturar(pagina, 'jugar-pedido-no-instalado-en');

    // What the player saw when the game started, noted then: read afterwards, a loaded machine may
    // have started it already.
    await pagina.evaluate(() => {
      const w = window as unknown as Falso & { __alLanzar: unknown[] };
      w.__alLanzar = [];
      w.__puenteFalso.comandos.launch_game = () => {
        w.__alLanzar.push({
          detalle: !!document.querySelector('.detail[data-juego="glaciar-eterno"]'),
          biblioteca: !!document.querySelector('.tabs .tab[data-vista="biblioteca"].active'),
        });
        return 4242;
      };
    });
    await disparar('jugar-pedido', 'glaciar-eterno');
    await pagina.waitForFunction(() => document.querySelector('.hero-bar .lib-accion')?.textContent === 'Playing');
    expect(await llamadasDe('launch_game')).toHaveLength(1);
    expect(await pagina.evaluate(() => (window as unknown as { __alLanzar: unknown[] }).__alLanzar)).toEqual([
      { detalle: true, biblioteca: true },
    ]);
  });
});
