// node tests/e2e/llamadas_firefox.e2e.mjs <tarvelan-launcher>
// The real client in calls with Firefox ESR users (Debian's firefox-esr over WebDriver BiDi, fake
// media) on the client's own page: the client offers to one whose id sorts after its user's, and
// answers one whose id sorts before (Firefox offers Opus as payload type 109). The voice is checked
// by frequency on both sides: the run's microphone plays 440 Hz, Firefox's fake one 1 kHz; an FFT of
// the client's loudspeaker and of what Firefox decodes finds each. Firefox then shares a canvas: a
// renegotiation it offers, the picture in the client's viewer, and another when it stops.
// A user whose Firefox is killed mid-call and who comes back from a new one while the server still
// counts them in is heard again, whichever side offers; an outage of the server leaves a live call
// sounding both ways, and the call goes on once the server is back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { usarLlamadaConNavegador } from './arranque_llamadas.mjs';
import {
  REGISTRAR_CONEXIONES,
  abrirChat,
  colgar,
  crece,
  enLlamada,
  espiarEnlaces,
  estadisticas,
  hasta,
  lanzarFirefox,
  rtc,
} from './medios.mjs';
import { conectado } from '../../tools/standin/util.mjs';
import { controlDe } from './webdriver.mjs';

const TONO_CLIENTE = 440;
const TONO_FIREFOX = 1000;
const IMAGEN = '.ll-visor-lienzo canvas';

let sonido;
let pagina;
let navegador;
let d;
const { standin, puerto: puertoStandin } = usarLlamadaConNavegador(
  {
    aviso: 'se omiten las llamadas con Firefox',
    frecuencia: TONO_CLIENTE,
    navegador: (s) => lanzarFirefox(s, { tono: TONO_FIREFOX }),
  },
  (x) => ({ sonido, pagina, navegador, d } = x),
);

/** Before the page's own scripts: the browser's screen capture gives a moving canvas (headless Firefox has no screen to pick). */
function pantallaDeLienzo() {
  navigator.mediaDevices.getDisplayMedia = async () => {
    const c = document.createElement('canvas');
    c.width = 640;
    c.height = 360;
    const g = c.getContext('2d');
    let i = 0;
    const pintor = setInterval(() => {
      g.fillStyle = `hsl(${(i += 7) % 360} 80% 50%)`;
      g.fillRect(0, 0, 640, 360);
      g.fillStyle = '#fff';
      g.fillRect((i * 3) % 600, 150, 40, 60);
    }, 33);
    const s = c.captureStream(30);
    s.getVideoTracks()[0].addEventListener('ended', () => clearInterval(pintor));
    return s;
  };
}

async function usuarioFirefox(email, nav = navegador) {
  const contexto = await nav.createBrowserContext();
  const p = await contexto.newPage();
  // Every step's hang guard the same as the other waits here (Puppeteer's own is 30 s).
  p.setDefaultTimeout(60000);
  await p.setViewport({ width: 1280, height: 800 });
  await p.evaluateOnNewDocument(REGISTRAR_CONEXIONES);
  await p.evaluateOnNewDocument(pantallaDeLienzo);
  await p.goto(pagina.url, { timeout: 120000 });
  await p.locator('input[name=email]').fill(email);
  await p.locator('input[name=password]').fill('demo1234');
  await p.locator('button.auth-submit').click();
  await p.waitForSelector('.sidebar', { timeout: 60000 });
  return { p, cerrar: () => contexto.close() };
}

/** The strongest frequency Firefox decodes from its open links, from an FFT of 8192 samples. */
const oidoFirefox = (p) =>
  p.evaluate(async () => {
    const pista = window.__conexiones
      .filter((pc) => pc.connectionState !== 'closed')
      .flatMap((pc) => pc.getReceivers())
      .find((r) => r.track.kind === 'audio')?.track;
    if (!pista) return null;
    if (window.__pista !== pista) {
      window.__pista = pista;
      window.__audio = window.__audio ?? new AudioContext();
      await window.__audio.resume();
      window.__analizador = window.__audio.createAnalyser();
      window.__analizador.fftSize = 8192;
      window.__audio.createMediaStreamSource(new MediaStream([pista])).connect(window.__analizador);
    }
    const a = window.__analizador;
    const db = new Float32Array(a.frequencyBinCount);
    a.getFloatFrequencyData(db);
    let mejor = 1;
    for (let i = 2; i < db.length; i++) if (db[i] > db[mejor]) mejor = i;
    return { hz: (mejor * window.__audio.sampleRate) / a.fftSize, db: db[mejor] };
  });

const cerca = (hz, de) => hz !== undefined && Math.abs(hz - de) < de * 0.03;

/** The client's tone decoded in Firefox, and Firefox's tone on the client's loudspeaker. */
async function vozEnAmbos(p, quien) {
  await hasta(async () => {
    const f = await oidoFirefox(p);
    return f && cerca(f.hz, TONO_CLIENTE) && f.db > -70 && f;
  }, 60000, `el tono de ${TONO_CLIENTE} Hz del cliente en Firefox (${quien})`);
  await hasta(async () => {
    const f = await sonido.frecuenciaSalida();
    return cerca(f.hz, TONO_FIREFOX) && f.nivel > 0.005 && f;
  }, 60000, `el tono de ${TONO_FIREFOX} Hz de Firefox en el parlante del cliente (${quien})`);
}

/** The client calls the Firefox user `id` from its chat; Firefox answers and sees the link up. */
async function llamarAFirefox(p, id) {
  await hasta(() => conectado(standin.ctx, 'u-demo') && conectado(standin.ctx, id), 60000, `los sockets de demo y ${id}`);
  const chat = await abrirChat(d, id);
  await d.clickEn(`${chat} [data-llamar]`);
  await p.waitForSelector('.ll-entrante [data-accion="atender"]', { timeout: 60000 });
  await p.locator('.ll-entrante [data-accion="atender"]').click();
  await enLlamada(d);
  await p.waitForFunction(() => document.querySelectorAll('.ll-persona.conectando').length === 0, { timeout: 60000 });
}

/** A Firefox of one user's own, so that it can be killed alone (with its child processes). */
async function firefoxPropio(email) {
  const nav = await lanzarFirefox(sonido, { tono: TONO_FIREFOX });
  const u = await usuarioFirefox(email, nav);
  return { ...u, matar: () => nav.matar(), cerrar: () => nav.close().catch(() => {}) };
}

/** The client starts a group call in g-asado from the group's chat. */
async function llamarAlGrupo() {
  if (!(await d.ejecutar(`return !!document.querySelector('.ci-panel')`))) await d.clickEn('.btn-amigos');
  await d.clickEn('.ci-panel [role="tab"]:nth-child(2)');
  await d.clickEn('.ci-g-fila[data-grupo="g-asado"]');
  await d.clickEn('[data-chat="g:g-asado"] [data-llamar]');
  await d.hasta(`return !!document.querySelector('.topbar .ll-barra')`, 60000);
  // Back to the friends' tab, where the other cases find their chats.
  await d.clickEn('.ci-panel [role="tab"]:nth-child(1)');
}

const insignia = (id) => `.ll-barra .ll-persona[data-usuario="${id}"]`;

/**
 * In a group call with the client, `email`'s Firefox is killed; once the client marks them
 * connecting, they rejoin with "Volver a entrar" from another Firefox, signed in meanwhile, while the
 * server still counts them in (their other browser keeps them connected, and the leave that rejoining
 * sends first fails, which the page ignores): no participant change tells the client that another
 * browser, with another certificate, is there now.
 */
async function vuelveDeOtroFirefox(email, id) {
  await espiarEnlaces(d);
  const viejo = await firefoxPropio(email);
  let nuevo;
  try {
    await hasta(() => conectado(standin.ctx, 'u-demo') && conectado(standin.ctx, id), 60000, `los sockets de demo y ${id}`);
    await llamarAlGrupo();
    await viejo.p.waitForSelector('.ll-entrante [data-accion="atender"]', { timeout: 60000 });
    await viejo.p.locator('.ll-entrante [data-accion="atender"]').click();
    await d.hasta(`return !!document.querySelector('${insignia(id)}:not(.conectando)')`, 60000);
    await vozEnAmbos(viejo.p, 'antes de irse');
    const [{ id: llamada }] = await (await fetch(`${standin.ctx.base}/__standin/llamadas`)).json();
    // The other Firefox finds the call to rejoin as it signs in.
    nuevo = await firefoxPropio(email);
    await nuevo.p.waitForSelector('.ll-entrante [data-accion="atender"]', { timeout: 60000 });

    viejo.matar();
    await d.hasta(`return !!document.querySelector('${insignia(id)}.conectando')`, 60000);
    await controlDe(standin)('fallas', { ruta: `/comunidad/llamadas/${llamada}/salir`, estado: 503, veces: 1 });
    const desde = Date.now();
    await nuevo.p.locator('.ll-entrante [data-accion="atender"]').click();
    await vozEnAmbos(nuevo.p, 'de vuelta');
    console.log(`${id} se oye de nuevo ${((Date.now() - desde) / 1000).toFixed(1)} s después de volver a entrar`);
    await d.hasta(`return !!document.querySelector('${insignia(id)}:not(.conectando)')`, 60000);
    const [enServidor] = await (await fetch(`${standin.ctx.base}/__standin/llamadas`)).json();
    assert.deepEqual(enServidor.participantes.toSorted(), ['u-demo', id].toSorted(), 'nunca dejó la llamada en el servidor');
  } finally {
    await controlDe(standin)('fallas', undefined, 'DELETE');
    if (await d.ejecutar(`return !!document.querySelector('.ll-barra [data-accion="colgar"]')`)) await colgar(d);
    await viejo.cerrar();
    await nuevo?.cerrar();
    // The group call outlives the client's hang-up while the closed Firefox is still counted in:
    // its grace runs out now, so the next case starts a call that rings instead of joining this
    // one, whether this case passed or not.
    await hasta(() => !conectado(standin.ctx, id), 60000, `los sockets de ${id} cerrados`);
    await fetch(`${standin.ctx.base}/__standin/llamadas/vencer`, { method: 'POST' });
    await hasta(async () => (await (await fetch(`${standin.ctx.base}/__standin/llamadas`)).json()).length === 0, 60000, 'ninguna llamada en el servidor');
  }
  await enReposo();
}

const enReposo = () =>
  hasta(async () => {
    const x = await rtc(d, 'recuento');
    return x.enlaces === 0 && x.tuberias === 0 && x;
  }, 60000, 'el motor sin enlaces ni tuberías');

test('the client offers to a Firefox user (martin.p sorts after demo): each side hears the other\'s tone', async () => {
  const capacidades = await rtc(d, 'capacidades');
  assert.equal(capacidades?.audio, true, `el shell no trae el motor de llamadas: ${JSON.stringify(capacidades)}`);
  await espiarEnlaces(d);
  const martin = await usuarioFirefox('martinp@tarvelan.test');
  try {
    await llamarAFirefox(martin.p, 'u-martin');
    await vozEnAmbos(martin.p, 'el cliente ofrece');
    await colgar(d);
    await enReposo();
  } finally {
    await martin.cerrar();
  }
});

test('a Firefox user who offers (caro.quiroga sorts before demo): voice both ways, its share in the viewer, renegotiated on and off', async () => {
  const caro = await usuarioFirefox('caroquiroga@tarvelan.test');
  try {
    await llamarAFirefox(caro.p, 'u-caro');
    await vozEnAmbos(caro.p, 'Firefox ofrece');

    // The share: Firefox offers again with its canvas; the viewer paints it, frame after frame.
    await caro.p.locator('.ll-barra [data-accion="compartir"]').click();
    await caro.p.locator('.menu-ctx-item ::-p-text(Toda la pantalla)').click();
    await d.hasta(`return !!document.querySelector(${JSON.stringify(IMAGEN)})`, 60000);
    assert.equal(await d.ejecutar(`return document.querySelector('.ll-visor-titulo').textContent`), 'caro.quiroga está compartiendo su pantalla');
    const cuadros = () => d.ejecutar(`return Number(document.querySelector(${JSON.stringify(IMAGEN)})?.dataset.cuadros ?? 0)`);
    for (const minimo of [1, 30]) await hasta(async () => (await cuadros()) >= minimo, 60000, `${minimo} cuadros en el visor`);
    // Stopping is another offer: the viewer goes, the voice stays.
    await caro.p.$eval('.ll-barra [data-accion="dejar-de-compartir"]', (b) => b.click());
    await d.hasta(`return !document.querySelector('.ll-visor')`, 60000);
    await vozEnAmbos(caro.p, 'tras compartir');
    await colgar(d);
    await enReposo();
  } finally {
    await caro.cerrar();
  }
});

test('a Firefox user killed mid-call who rejoins from a new Firefox is heard again: the client offers a new link (martin.p sorts after demo)', async () => {
  await vuelveDeOtroFirefox('martinp@tarvelan.test', 'u-martin');
});

test('a Firefox user killed mid-call who rejoins from a new Firefox is heard again: its new offer, another certificate, gets a new link (caro.quiroga sorts before demo)', async () => {
  await vuelveDeOtroFirefox('caroquiroga@tarvelan.test', 'u-caro');
});

test('the server goes away mid-call: the call keeps sounding both ways, the own mark holds steady on the tone, and back online the call goes on', async () => {
  const martin = await usuarioFirefox('martinp@tarvelan.test');
  let parado = false;
  try {
    await llamarAFirefox(martin.p, 'u-martin');
    await vozEnAmbos(martin.p, 'antes de la caída');
    // The own mark over the steady tone, as the bar shows it: it may come on once, never blink.
    await d.ejecutar(`
      const b = document.querySelector('${insignia('u-demo')}');
      window.__marcas = [b.classList.contains('habla')];
      new MutationObserver(() => {
        const h = b.classList.contains('habla');
        if (h !== window.__marcas.at(-1)) window.__marcas.push(h);
      }).observe(b, { attributes: true, attributeFilter: ['class'] });
      return true;`);

    await standin.detener();
    parado = true;
    await d.hasta(`return !!document.querySelector('.barra-sin-conexion')`, 60000);
    await martin.p.waitForSelector('.barra-sin-conexion', { timeout: 60000 });
    await d.hasta(`return !!document.querySelector('.ll-barra [data-accion="colgar"]')`);
    await vozEnAmbos(martin.p, 'sin servidor');
    await crece(async () => (await estadisticas(d)).recibidos, 'audio entrante en el cliente sin servidor');

    await standin.escuchar(puertoStandin);
    parado = false;
    await d.clickEn('.barra-sin-conexion button');
    await d.hasta(`return !document.querySelector('.barra-sin-conexion')`, 60000);
    await hasta(() => conectado(standin.ctx, 'u-demo'), 60000, 'el socket del cliente de vuelta');
    await vozEnAmbos(martin.p, 'con el servidor de vuelta');
    assert.ok(await d.ejecutar(`return !!document.querySelector('.ll-barra [data-accion="colgar"]')`), 'la llamada siguió');
    const marcas = await d.ejecutar('return window.__marcas');
    assert.ok(marcas.length <= 2, `la marca propia parpadeó: ${JSON.stringify(marcas)}`);
    await colgar(d);
    await enReposo();
  } finally {
    if (parado) await standin.escuchar(puertoStandin);
    await martin.cerrar();
  }
});
