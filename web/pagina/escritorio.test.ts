import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { apiBase, capturar, control, ingresar, paginaUrl, registro, SIN_PRISA, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

interface Falso {
  __puenteFalso: {
    llamadasDe(cmd: string): unknown[];
    disparar(evento: string, payload?: unknown): void;
    instalador: { duracionMs: number };
    actualizador: { duracionMs: number; fallo: string | null; retenida: boolean; soltar(): void; reinicios: number };
  };
  __escritorio: { marcar(id: string, titulo: string): void; desmarcar(id: string): void };
}

const llamadasDe = (cmd: string) =>
  pagina.evaluate((c) => (window as unknown as Falso).__puenteFalso.llamadasDe(c), cmd) as Promise<Record<string, unknown>[]>;
const disparar = (evento: string, payload: unknown = null) =>
  pagina.evaluate(([e, p]) => (window as unknown as Falso).__puenteFalso.disparar(e as string, p), [evento, payload] as const);
const marcarJuego = (id: string, titulo: string) =>
  pagina.evaluate(([i, t]) => (window as unknown as Falso).__escritorio.marcar(i, t), [id, titulo] as const);
const desmarcarJuego = (id: string) => pagina.evaluate((i) => (window as unknown as Falso).__escritorio.desmarcar(i), id);
const pedidosA = async (ruta: string) => (await registro()).filter((e) => e.ruta === ruta);
const avisos = () => pagina.$$eval('.avisos .aviso-texto', (l) => l.map((x) => x.textContent));

async function abrir({ idioma, puente = true }: { idioma?: string; puente?: boolean } = {}) {
  if (idioma) {
    await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  }
  await pagina.goto(puente ? `${paginaUrl()}/?puente=falso` : paginaUrl());
  await pagina.waitForSelector('form.auth-card');
}

async function entrar(opciones: { idioma?: string; puente?: boolean; admin?: boolean } = {}) {
  await abrir(opciones);
  if (opciones.admin) await ingresar(pagina, 'admin@tarvelan.test', 'admin1234');
  else await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar .side-version');
}

describe('self-update', () => {
  it('a mandatory update blocks the page before sign-in: no "later", no close, install waits for open games', async () => {
    await control('lanzador', { modo: 'obligatoria', notas: 'Cambia el protocolo de la comunidad.' });
    await abrir();
    const dialogo = pagina.locator('[role="alertdialog"][aria-label="Actualización obligatoria"]');
    await dialogo.waitFor();
    expect(await dialogo.locator('.upd-versiones').textContent()).toBe('Versión 1.26.0 → 1.27.0');
    expect(await dialogo.locator('.upd-notas').textContent()).toBe('Cambia el protocolo de la comunidad.');
    expect(await dialogo.locator('button').allTextContents()).toEqual(['Actualizar']);
    // Nothing closes it, and the sign-in form underneath cannot be reached.
    await pagina.keyboard.press('Escape');
    await pagina.mouse.click(40, 40);
    expect(await dialogo.isVisible()).toBe(true);
    await expect(pagina.click('button.auth-submit', { timeout: 500 })).rejects.toThrow();
    expect(await pagina.getAttribute('.app', 'inert')).toBe('');
    await pagina.keyboard.press('Tab');
    expect(await pagina.evaluate(() => !!document.activeElement?.closest('.upd-bloqueo'))).toBe(true);
    // The frameless window keeps its frame over the lock: window buttons and the drag region.
    await pagina.click('.upd-marco .winbtn[title="Minimizar"]');
    await pagina.click('.upd-marco .winbtn[title="Cerrar"]');
    expect(await llamadasDe('marco:ventana|minimizar')).toHaveLength(1);
    expect(await llamadasDe('marco:ventana|cerrar')).toHaveLength(1);
    // One press on the drag region, one drag: counted across the press itself, since on a loaded
    // machine a button press above may have met the frame while the dialog was still settling.
    const marco = (await pagina.locator('.upd-marco').boundingBox())!;
    const antes = (await llamadasDe('marco:ventana|arrastrar')).length;
    await pagina.mouse.click(marco.x + 300, marco.y + marco.height / 2);
    expect(await llamadasDe('marco:ventana|arrastrar')).toHaveLength(antes + 1);

    await marcarJuego('glaciar-eterno', 'Glaciar Eterno');
    const boton = dialogo.locator('.upd-principal');
    expect(await boton.isDisabled()).toBe(true);
    expect(await boton.getAttribute('title')).toBe('Cerrá los juegos abiertos para actualizar.');
    expect(await dialogo.locator('.upd-pista').textContent()).toBe('Cerrá los juegos abiertos para actualizar.');
    await capturar(pagina, 'escritorio-actualizacion-obligatoria-es');

    // The download is held after its first report, so the progress is looked at while it is shown
    // (a fixed-length download may be over before a loaded machine gets to look).
    await pagina.evaluate(() => ((window as unknown as Falso).__puenteFalso.actualizador.retenida = true));
    await desmarcarJuego('glaciar-eterno');
    await boton.click();
    await expect.poll(() => dialogo.locator('.upd-progreso .hint').textContent()).toBe('— / 3 MB');
    expect(await dialogo.locator('.upd-principal').count()).toBe(0);
    await pagina.evaluate(() => (window as unknown as Falso).__puenteFalso.actualizador.soltar());
    await dialogo.locator('.upd-estado').waitFor();
    expect(await dialogo.locator('.upd-estado').textContent()).toBe('Instalando: el launcher se va a reiniciar solo.');
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.actualizador.reinicios === 1, undefined, SIN_PRISA);
  });

  it('"obligatoriaEn" listing this target is mandatory too; a failed install offers a retry', async () => {
    await control('lanzador', { modo: 'obligatoriaEn' });
    await abrir({ idioma: 'en' });
    const dialogo = pagina.locator('[role="alertdialog"]');
    await dialogo.waitFor();
    expect(await dialogo.locator('.upd-titulo').textContent()).toBe('Required update');
    await capturar(pagina, 'escritorio-actualizacion-obligatoria-en');
    await pagina.evaluate(() => ((window as unknown as Falso).__puenteFalso.actualizador.fallo = 'la firma no es válida'));
    await dialogo.locator('.upd-principal').click();
    await dialogo.locator('.upd-error').waitFor();
    expect(await dialogo.locator('.upd-error').textContent()).toBe('Could not update: la firma no es válida');
    expect(await dialogo.locator('.upd-principal').textContent()).toBe('Retry');
    expect(await dialogo.locator('button:has-text("Later")').count()).toBe(0);
  });

  it('an optional update is a box; "later" hides it and the version button brings it back without asking again', async () => {
    await control('lanzador', { modo: 'opcional' });
    await entrar();
    const caja = pagina.locator('.upd-caja [role="status"]');
    await caja.waitFor();
    expect(await caja.locator('.upd-titulo').textContent()).toBe('Hay una actualización');
    expect(await caja.locator('.upd-acciones button').allTextContents()).toEqual(['Más tarde', 'Instalar y reiniciar']);
    expect(await caja.locator('.upd-cerrar').getAttribute('title')).toBe('Más tarde');
    await capturar(pagina, 'escritorio-actualizacion-es');
    await caja.locator('.upd-cerrar').click();
    await caja.waitFor({ state: 'detached' });

    const version = pagina.locator('.side-version');
    expect(await version.textContent()).toBe('Tarvelan Launcher v1.26.0');
    expect(await version.getAttribute('title')).toBe('Buscar actualizaciones');
    await version.click();
    await caja.waitFor();
    expect(await pedidosA('/launcher/latest.json')).toHaveLength(1);
    expect(await avisos()).toEqual([]);
    // The bell keeps a notice of it.
    await pagina.click('.campana-boton');
    await pagina.waitForSelector('.campana-item:has-text("Tarvelan 1.27.0 está disponible")');
  });

  it('the version button tells the latest version (also with no build for this target) and a failed check', async () => {
    await entrar({ idioma: 'en' });
    await pagina.waitForSelector('.upd-caja', { state: 'detached' });
    const version = pagina.locator('.side-version');
    await version.click();
    await pagina.waitForFunction(() => document.querySelectorAll('.avisos .aviso.ok').length === 1, undefined, SIN_PRISA);
    await control('lanzador', { modo: 'sinDestino' });
    await version.click();
    await pagina.waitForFunction(() => document.querySelectorAll('.avisos .aviso.ok').length === 2, undefined, SIN_PRISA);
    await control('fallas', { ruta: '/launcher/latest.json', estado: 502 });
    await version.click();
    await pagina.waitForSelector('.avisos .aviso.alerta');
    expect(await avisos()).toEqual([
      'You are on the latest version.',
      'You are on the latest version.',
      'Could not check for updates (offline?). Try again.',
    ]);
    expect(await pagina.locator('.upd-caja').count()).toBe(0);
  });

  it('the first start after an update tells it once; its action opens the settings', async () => {
    await pagina.addInitScript(() => {
      if (!sessionStorage.getItem('visto')) localStorage.setItem('tarvelan.versionVista', JSON.stringify('1.25.0'));
      sessionStorage.setItem('visto', '1');
    });
    await entrar();
    const aviso = pagina.locator('.avisos .aviso.ok:has-text("Tarvelan se actualizó a la versión 1.26.0.")');
    await aviso.waitFor();
    await aviso.locator('button:has-text("Ver las novedades")').click();
    await pagina.waitForSelector('.nav-item.active[data-vista="ajustes"]');
    expect(await pagina.evaluate(() => localStorage.getItem('tarvelan.versionVista'))).toBe('"1.26.0"');
    // The next start has nothing to tell.
    await pagina.reload();
    await pagina.waitForSelector('.sidebar .side-version');
    await pagina.waitForTimeout(500);
    expect(await pagina.locator('.aviso:has-text("se actualizó")').count()).toBe(0);
  });

  it('english optional box', async () => {
    await control('lanzador', { modo: 'opcional' });
    await entrar({ idioma: 'en' });
    await pagina.waitForSelector('.upd-caja');
    expect(await pagina.textContent('.upd-caja .upd-versiones')).toBe('Version 1.26.0 → 1.27.0');
    await capturar(pagina, 'escritorio-actualizacion-en');
  });
});

describe('tray and quitting', () => {
  it('at start the native settings go out in order, then the badge and the presence tick; the badge follows the friend lists', async () => {
    // What the friend lists hold for demo: unread direct messages plus received requests.
    const login = await fetch(`${apiBase()}/auth/login`, {
      method: 'POST',
      body: JSON.stringify({ email: 'demo@tarvelan.test', password: 'demo1234', dispositivoId: 'disp-pagina-escritorio' }),
    });
    const { token } = await login.json();
    const listas = await (await fetch(`${apiBase()}/comunidad/amigos`, { headers: { Authorization: `Bearer ${token}` } })).json();
    const esperado = listas.amigos.reduce((n: number, a: { noLeidos: number }) => n + a.noLeidos, 0) + listas.recibidas.length;
    expect(esperado).toBeGreaterThan(0);

    await entrar();
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.llamadasDe('bandeja_estado').length > 0, undefined, SIN_PRISA);
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.llamadasDe('bandeja_no_leidos').length === 2, undefined, SIN_PRISA);
    const orden = await pagina.evaluate(() =>
      (window as unknown as { __puenteFalso: { llamadas: { cmd: string }[] } }).__puenteFalso.llamadas
        .map((l) => l.cmd)
        .filter((c) => /^(preferencias_bandeja|overlay_configurar|capturas_configurar|fue_arranque_minimizado|bandeja_)/.test(c)),
    );
    expect(orden.slice(0, 6)).toEqual([
      'preferencias_bandeja',
      'overlay_configurar',
      'capturas_configurar',
      'fue_arranque_minimizado',
      'bandeja_no_leidos',
      'bandeja_estado',
    ]);
    expect(await llamadasDe('preferencias_bandeja')).toEqual([{ cerrarABandeja: true }]);
    expect(await llamadasDe('bandeja_no_leidos')).toEqual([{ n: 0 }, { n: esperado }]);
    expect(await llamadasDe('bandeja_estado')).toEqual([{ estado: 'conectado' }]);
  });

  it('tray menu entries navigate; the tray presence is stored and ticked back', async () => {
    await entrar();
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.llamadasDe('bandeja_estado').length > 0, undefined, SIN_PRISA);
    await pagina.click('.nav-item[data-vista="ajustes"]');
    await disparar('bandeja', 'biblioteca');
    await pagina.waitForSelector('[data-vista-actual="biblioteca"]');
    await disparar('bandeja', 'amigos');
    await pagina.waitForSelector('[data-vista-actual="comunidad"]');
    await pagina.waitForSelector('.ci-panel[role="dialog"]');
    await disparar('bandeja-estado', 'ausente');
    await pagina.waitForFunction(() => JSON.parse(localStorage.getItem('tarvelan.settings') ?? '{}').estadoManual === 'ausente', undefined, SIN_PRISA);
    expect(await llamadasDe('bandeja_estado')).toEqual([{ estado: 'conectado' }, { estado: 'ausente' }]);
  });

  it('"salir" with nothing open quits at once', async () => {
    await entrar();
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.llamadasDe('bandeja_estado').length > 0, undefined, SIN_PRISA);
    await disparar('bandeja', 'salir');
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.llamadasDe('salir_del_todo').length === 1, undefined, SIN_PRISA);
    expect(await pagina.locator('.modal').count()).toBe(0);
  });

  it('"salir" with a running game and a download shows the window and the dialog with both paragraphs', async () => {
    await entrar();
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.llamadasDe('bandeja_estado').length > 0, undefined, SIN_PRISA);
    await marcarJuego('brasas-del-sur', 'Brasas del Sur');
    await disparar('bandeja', 'salir');
    const dialogo = pagina.locator('.modal[role="dialog"]');
    await dialogo.waitFor();
    expect(await dialogo.locator('.modal-titulo').textContent()).toBe('Hay un juego abierto');
    expect(await dialogo.locator('.modal-cuerpo p').allTextContents()).toEqual([
      'Brasas del Sur está abierto. El juego funciona junto con Tarvelan: si salís, el juego se cierra.',
    ]);
    expect(await llamadasDe('mostrar_ventana')).toHaveLength(1);
    await dialogo.locator('button:has-text("Seguir jugando")').click();
    await dialogo.waitFor({ state: 'detached' });
    expect(await llamadasDe('salir_del_todo')).toEqual([]);

    // A manual download as well.
    await pagina.click('.nav-item[data-vista="biblioteca"]');
    await pagina.waitForSelector('.grid .tile[data-juego]');
    await pagina.evaluate(() => ((window as unknown as Falso).__puenteFalso.instalador.duracionMs = 60_000));
    await pagina.click('.grid .tile[data-juego="glaciar-eterno"]');
    await pagina.locator('.hero-bar .lib-accion').click();
    await pagina.waitForSelector('.tile[data-juego="glaciar-eterno"] .tile-progreso');
    await disparar('bandeja', 'salir');
    await dialogo.waitFor();
    expect(await dialogo.locator('.modal-cuerpo p').count()).toBe(2);
    expect(await dialogo.locator('.modal-cuerpo p').nth(1).textContent()).toBe(
      'Si salís ahora, la descarga se pausa. La próxima vez que abras Tarvelan sigue desde donde quedó.',
    );
    await capturar(pagina, 'escritorio-salir-es');
    await dialogo.locator('button:has-text("Salir y cerrar el juego")').click();
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.llamadasDe('salir_del_todo').length === 1, undefined, SIN_PRISA);
  });

  it('english: a download alone names the download', async () => {
    await entrar({ idioma: 'en' });
    await pagina.click('.nav-item[data-vista="biblioteca"]');
    await pagina.waitForSelector('.grid .tile[data-juego]');
    await pagina.evaluate(() => ((window as unknown as Falso).__puenteFalso.instalador.duracionMs = 60_000));
    await pagina.click('.grid .tile[data-juego="glaciar-eterno"]');
    await pagina.locator('.hero-bar .lib-accion').click();
    await pagina.waitForSelector('.tile[data-juego="glaciar-eterno"] .tile-progreso');
    await disparar('bandeja', 'salir');
    const dialogo = pagina.locator('.modal[role="dialog"]');
    await dialogo.waitFor();
    expect(await dialogo.locator('.modal-titulo').textContent()).toBe('A download is in progress');
    expect(await dialogo.locator('.modal-acciones button').allTextContents()).toEqual(['Keep downloading', 'Quit anyway']);
    await capturar(pagina, 'escritorio-salir-en');
  });
});

describe('sidebar', () => {
  it('an administrator opens the portal windows with one-use codes; the balance and version are shown', async () => {
    await entrar({ admin: true });
    // The balance arrives after the frame.
    await expect.poll(() => pagina.textContent('.side-monedas')).toBe('50.000 TVC');
    expect(await pagina.getAttribute('.side-monedas', 'title')).toBe('Tarvelan Coins');
    expect(await pagina.isDisabled('.side-comprar')).toBe(true);
    await capturar(pagina, 'escritorio-barra-es');
    const casos: [string, { admin: boolean; ir: string | null }][] = [
      ['panel', { admin: true, ir: null }],
      ['estadisticas', { admin: false, ir: 'estadisticas' }],
      ['todos', { admin: true, ir: 'estadisticas' }],
    ];
    for (const [i, [entrada]] of casos.entries()) {
      await pagina.click(`[data-portal="${entrada}"]`);
      await pagina.waitForFunction((n) => (window as unknown as Falso).__puenteFalso.llamadasDe('panel_abrir').length === n, i + 1, SIN_PRISA);
    }
    const codigos = (await pedidosA('/auth/panel/codigo')).map((p) => p.metodo);
    expect(codigos).toEqual(['POST', 'POST', 'POST']);
    const aperturas = await llamadasDe('panel_abrir');
    expect(aperturas.map(({ admin, ir }) => ({ admin, ir }))).toEqual(casos.map(([, c]) => c));
    expect(new Set(aperturas.map((a) => a.codigo)).size).toBe(3);
    aperturas.forEach((a) => expect(a.codigo).toMatch(/^[0-9a-f]{32}$/));

    // Offline: the portal needs the server.
    await pagina.click('.side-offline');
    await pagina.waitForSelector('[data-portal="panel"]:disabled');
    expect(await pagina.getAttribute('[data-portal="panel"]', 'title')).toBe('No disponible sin conexión');
  });

  it('outside the shell the portal opens in a browser tab; a failure is told', async () => {
    await entrar({ admin: true, puente: false });
    const [pestana] = await Promise.all([pagina.context().waitForEvent('page'), pagina.click('[data-portal="estadisticas"]')]);
    expect(pestana.url()).toMatch(/\/portal#panel=[0-9a-f]{32}&ir=estadisticas$/);
    await control('fallas', { ruta: '/auth/panel/codigo', estado: 500, cuerpo: { message: 'El panel está en mantenimiento.' } });
    await pagina.click('[data-portal="panel"]');
    await pagina.waitForSelector('.avisos .aviso.alerta');
    expect(await avisos()).toEqual(['El panel está en mantenimiento.']);
  });

  it('a player has no portal entries; english sidebar', async () => {
    await entrar({ idioma: 'en' });
    expect(await pagina.locator('[data-portal]').count()).toBe(0);
    // The amount in the page's own number format, not the server's Spanish text.
    await expect.poll(() => pagina.textContent('.side-monedas')).toBe('1,250 TVC');
    expect(await pagina.getAttribute('.user-avatar', 'title')).toBe('Change photo');
    await capturar(pagina, 'escritorio-barra-en');
  });
});

describe('overlay page', () => {
  type Avisos = { __avisos: { toastsLogro: { recibido(d: unknown): void } } };
  const abrirOverlay = async (ajustes: object = {}) => {
    await pagina.addInitScript((a) => localStorage.setItem('tarvelan.settings', JSON.stringify(a)), ajustes);
    await pagina.goto(`${paginaUrl()}/?puente=falso#overlay`);
    await pagina.waitForSelector('.ov-raiz');
    expect(await pagina.evaluate(() => document.documentElement.classList.contains('modo-overlay'))).toBe(true);
  };
  const pedidos = () => llamadasDe('overlay_aviso');

  it('closed, it shows only notices and asks the shell for the window; open, it shows the game, friends, captures and achievements', async () => {
    await abrirOverlay();
    expect(await pagina.locator('.ov-fondo').count()).toBe(0);
    expect(await pagina.locator('.sidebar, form.auth-card').count()).toBe(0);
    await disparar('capturas', { tipo: 'captura', datos: null });
    await pagina.waitForSelector('.ov-avisos.ov-arriba-derecha .aviso.ok');
    await pagina.waitForFunction(() => (window as unknown as Falso).__puenteFalso.llamadasDe('overlay_aviso').length === 1, undefined, SIN_PRISA);
    expect(await pedidos()).toEqual([{ ms: 4_500 }]);

    const inicio = Date.now() - 3_900_000;
    await disparar('overlay-abierto', { gameId: 'glaciar-eterno', titulo: 'Glaciar Eterno', inicio });
    await pagina.waitForSelector('.ov-fondo');
    expect(await pagina.textContent('.ov-marca')).toBe('TARVELAN');
    expect(await pagina.textContent('.ov-juego-titulo')).toBe('Glaciar Eterno');
    expect(await pagina.textContent('.ov-juego-tiempo')).toBe(' 1 h 05 min en esta sesión');
    expect(await pagina.textContent('.ov-reloj')).toMatch(/^\d\d:\d\d$/);
    expect(await pagina.textContent('.ov-volver')).toBe('Volver al juego Shift+F7');
    expect(await pagina.textContent('.ov-amigos h3')).toBe(' Amigos0 conectados');
    expect(await pagina.textContent('.ov-logros .hint')).toBe('Los logros de este juego aparecen acá cuando el juego use el SDK de Tarvelan.');
    await pagina.waitForSelector('.ov-capturas');
    // A toast while open asks nothing.
    await disparar('capturas', { tipo: 'error', datos: 'Las capturas funcionan en Windows.' });
    await pagina.waitForSelector('.aviso.alerta');
    await capturar(pagina, 'escritorio-overlay-es');
    expect(await pedidos()).toHaveLength(1);

    await pagina.click('.ov-volver');
    await pagina.click('button:has-text("Abrir el launcher completo")');
    await pagina.keyboard.press('Escape');
    expect(await llamadasDe('overlay_cerrar')).toHaveLength(2);
    expect(await llamadasDe('overlay_abrir_launcher')).toHaveLength(1);
    // Only the shell's event closes it.
    expect(await pagina.locator('.ov-fondo').count()).toBe(1);
    await disparar('overlay-cerrado');
    await pagina.waitForSelector('.ov-fondo', { state: 'detached' });
    await disparar('overlay-abierto', null);
    await pagina.waitForSelector('.ov-juego-titulo:has-text("Glaciar Eterno")');
  });

  it.each(['es', 'en'])('open, it lists the friends by section and their chats open in its own chat layer (%s)', async (idioma) => {
    await entrar({ idioma });
    // The overlay window loads the same page with the session the main window keeps.
    await pagina.goto(`${paginaUrl()}/?puente=falso&ventana=overlay#overlay`);
    await pagina.waitForSelector('.ov-raiz');
    await disparar('overlay-abierto', { gameId: 'glaciar-eterno', titulo: 'Glaciar Eterno', inicio: Date.now() - 600_000 });
    const fila = pagina.locator('.ov-amigos .ci-fila[data-amigo="u-martin"]');
    await fila.waitFor();
    const secciones = await pagina.$$eval('.ov-amigos .ci-seccion', (l) => l.map((x) => x.firstChild?.textContent?.trim()));
    expect(secciones.length).toBeGreaterThan(0);
    expect(secciones.every((x) => (idioma === 'es' ? ['Jugando', 'Conectados', 'Desconectados'] : ['Playing', 'Online', 'Offline']).includes(x!))).toBe(true);
    await fila.click();
    await pagina.waitForSelector('.ov-raiz .ci-muelle .ci-ventana[data-ventana="u-martin"] .ci-burbuja');
    await pagina.fill('.ci-muelle .ci-campo', idioma === 'es' ? 'hola desde el juego' : 'hello from the game');
    await pagina.press('.ci-muelle .ci-campo', 'Enter');
    await pagina.waitForSelector(`.ci-burbuja.mia:not(.pendiente) >> text=${idioma === 'es' ? 'hola desde el juego' : 'hello from the game'}`);
    expect(await pagina.textContent('.ci-muelle .ci-tab.on')).toBe('martin.p');
    await capturar(pagina, `escritorio-overlay-chat-${idioma}`);
    // Escape with the chat open asks the shell to close the overlay, which closes the chat layer.
    await pagina.keyboard.press('Escape');
    expect(await llamadasDe('overlay_cerrar')).toHaveLength(1);
    await disparar('overlay-cerrado');
    await pagina.waitForSelector('.ci-muelle', { state: 'detached' });
  });

  it('with notices off only achievement toasts show while closed; english texts', async () => {
    await abrirOverlay({ overlayAvisos: false, overlayPosicion: 'abajo-izquierda', overlayAtajo: 'Ctrl+F9', language: 'en' });
    await disparar('capturas', { tipo: 'captura', datos: null });
    await pagina.evaluate(() =>
      (window as unknown as Avisos).__avisos.toastsLogro.recibido({ nombre: 'Primer paso', juego: 'Glaciar Eterno', rareza: 'epico' }),
    );
    await pagina.waitForSelector('.logro-toast');
    expect(await pagina.locator('.aviso').count()).toBe(0);
    expect(await pedidos()).toEqual([{ ms: 7_300 }]);
    await disparar('overlay-abierto', { gameId: 'brasas-del-sur', titulo: 'Brasas del Sur', inicio: Date.now() - 300_000 });
    await pagina.waitForSelector('.ov-fondo');
    // A toast lasts 4 s over the game, which a busy machine can spend before the look: the look
    // starts first, then a toast is raised with the overlay open.
    const enLaEsquina = pagina.waitForSelector('.ov-avisos.ov-abajo-izquierda .aviso');
    await disparar('capturas', { tipo: 'captura', datos: null });
    await enLaEsquina;
    expect(await pagina.textContent('.ov-juego-tiempo')).toBe(' 5 min this session');
    expect(await pagina.textContent('.ov-volver')).toBe('Back to the game Ctrl+F9');
    expect(await pagina.locator('button:has-text("Open the full launcher")').count()).toBe(1);
    await capturar(pagina, 'escritorio-overlay-en');
  });
});
