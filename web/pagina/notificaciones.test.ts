import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  alInicio,
  apiBase,
  capturar,
  control,
  entrarComoDemo,
  ingresar,
  paginaUrl,
  registro,
  SIN_PRISA,
  socketAbierto,
  usarNavegador,
  usarSesion,
} from './navegador';

let pagina: Page;
const tomar = (p: Page) => {
  pagina = p;
};

async function entrar(conReloj = false): Promise<void> {
  if (conReloj) await pagina.clock.install();
  await pagina.goto(paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
}

// Stops the installed clock a second from the page's now; a loaded second between reading that now
// and stopping would put the stop in the past, so it is read again then.
async function pausar(): Promise<void> {
  for (;;) {
    const t = await pagina.evaluate(() => Date.now() + 1_000);
    try {
      await pagina.clock.pauseAt(t);
      return;
    } catch (e) {
      if (!String(e).includes('past')) throw e;
    }
  }
}
const insignia = () => pagina.textContent('.campana-boton .campana-insignia');
const vistaActual = () => pagina.getAttribute('[data-vista-actual]', 'data-vista-actual');
const pedidos = async (metodo: string, prefijo: string) =>
  (await registro()).filter((e) => e.metodo === metodo && e.ruta.startsWith(prefijo));
const abrirCampana = async () => {
  await pagina.click('.campana-boton');
  await pagina.waitForSelector('.campana-panel');
};

describe('bell', () => {
  usarNavegador(tomar);

  it('opening a news notice marks it read and lands on the game page in the store', async () => {
    await entrar();
    await pagina.waitForSelector('.campana-insignia');
    await abrirCampana();
    await pagina.click('.campana-item[data-id="n-demo-06"]');
    await pagina.waitForSelector('.campana-panel', { state: 'detached' });
    await pagina.waitForSelector('[data-vista-actual="tienda"]');
    expect(await vistaActual()).toBe('tienda');
    expect(await insignia()).toBe('6');
    await expect.poll(() => pedidos('POST', '/notificaciones/leer')).toMatchObject([{ cuerpo: { ids: ['n-demo-06'] } }]);
  });

  it('mark all read clears the badge, tells the server and is then disabled', async () => {
    await entrar();
    await pagina.waitForSelector('.campana-insignia');
    await abrirCampana();
    await pagina.click('.campana-marcar');
    await pagina.waitForSelector('.campana-insignia', { state: 'detached' });
    expect(await pagina.$$eval('.campana-item.nueva', (l) => l.length)).toBe(0);
    expect(await pagina.isDisabled('.campana-marcar')).toBe(true);
    await expect.poll(() => pedidos('POST', '/notificaciones/leer')).toMatchObject([{ cuerpo: {} }]);
  });

  it('deleting a notice removes it here and on the server', async () => {
    await entrar();
    await pagina.waitForSelector('.campana-insignia');
    await abrirCampana();
    await pagina.hover('.campana-item[data-id="n-demo-01"]');
    await pagina.click('.campana-item[data-id="n-demo-01"] .campana-borrar');
    await pagina.waitForSelector('.campana-item[data-id="n-demo-01"]', { state: 'detached' });
    expect(await pagina.isVisible('.campana-panel')).toBe(true);
    expect(await insignia()).toBe('6');
    await expect.poll(() => pedidos('DELETE', '/notificaciones/')).toMatchObject([{ ruta: '/notificaciones/n-demo-01' }]);
    await pagina.reload();
    await pagina.waitForSelector('.campana-insignia');
    expect(await insignia()).toBe('6');
  });

  it('a notice sent before sign-in is in the bell; in English the panel speaks English', async () => {
    await control('notificar', {
      usuario: 'demo@tarvelan.test',
      notificacion: { tipo: 'medio_comentario', datos: { de: 'lucia_rg', tipoMedio: 'captura' } },
    });
    await entrar();
    await pagina.click('.nav-item[data-vista="ajustes"]');
    await pagina.click('.chip:has-text("English")');
    await pagina.waitForSelector('.campana-insignia');
    expect(await insignia()).toBe('8');
    await abrirCampana();
    expect(await pagina.textContent('.campana-cabecera h3')).toBe('Notifications');
    expect(await pagina.textContent('.campana-marcar')).toBe('Mark all as read');
    expect(await pagina.$$eval('.campana-dia h4', (h) => h.slice(0, 2).map((x) => x.textContent))).toEqual(['Today', 'Yesterday']);
    expect(await pagina.textContent('.campana-item .campana-texto')).toBe('lucia_rg commented on your screenshot');
    expect(await pagina.textContent('.campana-item[data-id="n-demo-10"] .campana-texto')).toBe('dospasos commented on “Laguna Brava joins the rotation”');
    expect(await pagina.getAttribute('.campana-item .campana-borrar', 'title')).toBe('Delete');
    expect(await pagina.textContent('.campana-item .campana-hora')).toMatch(/^\d{1,2}:\d\d [AP]M$/);
    await capturar(pagina, 'campana-panel-en');
  });

  it('no bell while offline', async () => {
    await entrar();
    await pagina.waitForSelector('.campana-boton');
    await control('fallas', { ruta: '/', cerrar: true });
    // The browser's "online" event probes the server.
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pagina.waitForSelector('.barra-sin-conexion');
    expect(await pagina.$('.campana-boton')).toBeNull();
  });
});

describe('toasts', () => {
  usarNavegador(tomar);

  it('a toast closes with its button; another leaves by itself after 15 s', async () => {
    await entrar(true);
    const compartir = '.round[title="Copiar el link de la página del juego"]';
    await pagina.click(compartir);
    const aviso = await pagina.waitForSelector('.avisos .aviso');
    expect(await aviso.$('svg.lucide-circle-check, svg.lucide-triangle-alert')).not.toBeNull();
    expect(await pagina.getAttribute('.avisos', 'role')).toBe('status');
    await pagina.waitForTimeout(300);
    await capturar(pagina, 'aviso');
    await pagina.click('.avisos .aviso .aviso-cerrar[aria-label="Cerrar"]');
    await pagina.waitForSelector('.avisos .aviso', { state: 'detached' });

    // Time stands still from here until the test moves it: on a loaded machine a second between the
    // toast showing and the look at it would otherwise count towards its 15 s.
    await pausar();
    await pagina.click(compartir);
    await pagina.waitForSelector('.avisos .aviso');
    await pagina.clock.fastForward(14_000);
    expect(await pagina.$('.avisos .aviso')).not.toBeNull();
    await pagina.clock.fastForward(1_500);
    await pagina.waitForSelector('.avisos .aviso', { state: 'detached' });
  });
});

describe('friend activity cards and achievement toasts', () => {
  usarNavegador(tomar);

  /** A friend's presence as the server pushes it over the community socket. */
  const presencia = async (usuario: string, estado: string, juego?: string) => {
    const r = await control('comunidad/presencia', { usuario, estado, juego });
    expect(r.status).toBe(200);
  };
  const amigosEnLinea = () => pagina.textContent('.btn-amigos .btn-amigos-n');
  const textosTarjetas = () => pagina.$$eval('.aa-tarjeta .aa-texto', (l) => l.map((x) => x.textContent));

  it('presence over the socket: cards stack in the chosen corner with the game cover, fold sign-ins and open the chat', async () => {
    await entrar(true);
    // Connected: martin.p (playing) and nahuel (away) show as online. The list comes over REST; the
    // changes below come over the socket.
    await pagina.waitForFunction(() => document.querySelector('.btn-amigos .btn-amigos-n')?.textContent === '2', undefined, SIN_PRISA);
    await socketAbierto();
    // Creating the sound's audio context can stall a loaded page for seconds: time stands still
    // until the test moves it, so the 2.5 s fold window and 5 s lifetime are what is tested.
    await pausar();
    // nahuel signs out (no card by default); after five minutes his sign-in is news again.
    await presencia('u-nahuel', 'desconectado');
    await expect.poll(amigosEnLinea).toBe('1');
    await pagina.clock.fastForward('06:00');

    await presencia('u-caro', 'conectado');
    await pagina.waitForSelector('.aa-tarjeta >> nth=0');
    await presencia('u-martin', 'conectado', 'glaciar-eterno');
    await pagina.waitForSelector('.aa-tarjeta >> nth=1');
    await presencia('u-dospasos', 'conectado');
    await pagina.waitForSelector('.aa-tarjeta >> nth=2');
    expect(await textosTarjetas()).toEqual(['caro.quiroga inició sesión', 'martin.p está jugando Glaciar Eterno', 'dospasos inició sesión']);
    expect(await pagina.$$eval('.aa-letra', (l) => l.map((x) => x.textContent))).toEqual(['C', 'M', 'D']);
    // The cover comes from the catalogue the page loaded itself.
    expect(await pagina.getAttribute('.aa-tarjeta >> nth=1 >> .aa-portada', 'src')).toBe(`${apiBase()}/covers/glaciar-eterno.svg`);
    await pagina.waitForFunction(() => (document.querySelector('.aa-portada') as HTMLImageElement | null)?.naturalWidth, undefined, SIN_PRISA);
    expect(await pagina.$$('.aa-portada')).toHaveLength(1);
    expect(await pagina.getAttribute('.aa-pila', 'class')).toContain('aa-arriba-derecha');
    await capturar(pagina, 'tarjetas-amigos');

    // A fourth sign-in within 2.5 s of the last one folds into it.
    await presencia('u-nahuel', 'conectado');
    await pagina.waitForSelector('.aa-tarjeta[data-tipo="grupo"]');
    expect(await pagina.textContent('.aa-tarjeta[data-tipo="grupo"] .aa-texto')).toBe('2 amigos se conectaron');
    expect(await pagina.textContent('.aa-tarjeta[data-tipo="grupo"] .aa-letra')).toBe('+2');

    await pagina.click('.aa-tarjeta >> nth=0');
    expect(await pagina.$$eval('.aa-tarjeta', (l) => l.length)).toBe(2);
    await pagina.waitForSelector('[data-vista-actual="comunidad"]');
    await pagina.clock.fastForward(5_500);
    await pagina.waitForSelector('.aa-tarjeta', { state: 'detached' });
  });

  it('English cards over the socket', async () => {
    await pagina.addInitScript(() => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: 'en' })));
    await entrar();
    await pagina.waitForFunction(() => document.querySelector('.btn-amigos .btn-amigos-n')?.textContent === '2', undefined, SIN_PRISA);
    await socketAbierto();
    await presencia('u-martin', 'conectado', 'glaciar-eterno');
    await pagina.waitForSelector('.aa-tarjeta .aa-portada');
    await presencia('u-caro', 'conectado');
    await pagina.waitForSelector('.aa-tarjeta >> nth=1');
    expect(await textosTarjetas()).toEqual(['martin.p is playing Glaciar Eterno', 'caro.quiroga signed in']);
    await capturar(pagina, 'tarjetas-amigos-en');
  });

  it('an achievement over the socket shows its toast, enters the bell and leaves after 7 s', async () => {
    await entrar(true);
    await pagina.waitForSelector('.campana-insignia');
    await socketAbierto();
    // The toasts' 7 s pass only when the test moves the clock.
    await pausar();
    const logro = async (nombre: string, rareza: string) => {
      const r = await control('notificar', {
        usuario: 'demo@tarvelan.test',
        notificacion: { tipo: 'logro', datos: { nombre, juego: 'Glaciar Eterno', slug: 'glaciar-eterno', rareza } },
      });
      expect((await r.json()).enviadas).toBeGreaterThan(0);
    };
    await logro('Sin frío', 'legendaria');
    await pagina.waitForSelector('.logro-toast');
    await logro('Fotógrafo', 'rara');
    await pagina.waitForSelector('.logro-toast >> nth=1');
    expect(await pagina.$$eval('.logro-toast .logro-nombre', (l) => l.map((x) => x.textContent))).toEqual(['Sin frío', 'Fotógrafo']);
    expect(await pagina.textContent('.logro-toast .logro-titulo')).toBe('¡Logro desbloqueado!');
    expect(await pagina.textContent('.logro-toast .logro-juego')).toBe('Glaciar Eterno · Legendaria');
    expect(await pagina.$eval('.logro-toast', (e) => getComputedStyle(e).borderColor)).toBe('rgb(242, 193, 78)');
    expect(await insignia()).toBe('9');
    await capturar(pagina, 'logro-toast');
    await pagina.click('.logro-toast .logro-cerrar[aria-label="Cerrar"]');
    expect(await pagina.$$eval('.logro-toast', (l) => l.length)).toBe(1);
    await pagina.clock.fastForward(7_500);
    await pagina.waitForSelector('.logro-toast', { state: 'detached' });
  });
});

describe('the bell, looked at on one signed-in page', () => {
  // These cases read no notice that is unread: one sign-in, and before each the panel closes and
  // the view goes back to the news.
  usarSesion(
    (p) => entrarComoDemo(p),
    async (p) => {
      if (await p.$('.campana-panel')) {
        await p.keyboard.press('Escape');
        await p.waitForSelector('.campana-panel', { state: 'detached' });
      }
      await alInicio(p);
    },
    tomar,
  );

  it('shows the unread count of the seeded notices and the panel grouped by day', async () => {
    await pagina.waitForSelector('.campana-insignia');
    expect(await insignia()).toBe('7');
    expect(await pagina.getAttribute('.campana-boton', 'title')).toBe('Notificaciones');
    await abrirCampana();
    const dias = await pagina.$$eval('.campana-dia h4', (h) => h.map((x) => x.textContent));
    expect(dias.slice(0, 2)).toEqual(['Hoy', 'Ayer']);
    expect(dias.length).toBeGreaterThan(3);
    expect(await pagina.$$eval('.campana-item', (l) => l.length)).toBe(13);
    expect(await pagina.$$eval('.campana-item.nueva', (l) => l.length)).toBe(7);
    expect(await pagina.textContent('.campana-item[data-id="n-demo-03"] .campana-texto')).toBe('3 respuestas en «¿Cómo paso la Grieta Azul?»');
    expect(await pagina.textContent('.campana-item[data-id="n-demo-03"] .campana-hora')).toMatch(/^\d\d:\d\d$/);
    await pagina.hover('.campana-item[data-id="n-demo-02"]');
    await capturar(pagina, 'campana-panel');
    // A press outside closes it.
    await pagina.mouse.click(400, 500);
    await pagina.waitForSelector('.campana-panel', { state: 'detached' });
  });

  it('an update notice opens the library; Enter works like a click', async () => {
    await pagina.waitForSelector('.campana-insignia');
    await pagina.click('.tabs .tab[data-vista="comunidad"]');
    await abrirCampana();
    await pagina.focus('.campana-item[data-id="n-demo-12"]');
    await pagina.keyboard.press('Enter');
    await pagina.waitForSelector('[data-vista-actual="biblioteca"]');
    // Already read: nothing sent.
    expect(await pedidos('POST', '/notificaciones/leer')).toEqual([]);
  });
});
