// node tests/e2e/llamadas_firefox.e2e.mjs <tarvelan-launcher>
// The real client in calls with Firefox ESR users (Debian's firefox-esr over WebDriver BiDi, fake
// media) on the client's own page: the client offers to one whose id sorts after its user's, and
// answers one whose id sorts before (Firefox offers Opus as payload type 109). The voice is checked
// by frequency on both sides: the run's microphone plays 440 Hz, Firefox's fake one 1 kHz; an FFT of
// the client's loudspeaker and of what Firefox decodes finds each. Firefox then shares a canvas: a
// renegotiation it offers, the picture in the client's viewer, and another when it stops.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { usarLlamadaConNavegador } from './arranque_llamadas.mjs';
import {
  REGISTRAR_CONEXIONES,
  abrirChat,
  colgar,
  enLlamada,
  espiarEnlaces,
  hasta,
  lanzarFirefox,
  rtc,
} from './medios.mjs';
import { conectado } from '../../tools/standin/util.mjs';

const TONO_CLIENTE = 440;
const TONO_FIREFOX = 1000;
const IMAGEN = '.ll-visor-lienzo canvas';

let sonido;
let pagina;
let navegador;
let d;
const { standin } = usarLlamadaConNavegador(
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

async function usuarioFirefox(email) {
  const contexto = await navegador.createBrowserContext();
  const p = await contexto.newPage();
  await p.setViewport({ width: 1280, height: 800 });
  await p.evaluateOnNewDocument(REGISTRAR_CONEXIONES);
  await p.evaluateOnNewDocument(pantallaDeLienzo);
  await p.goto(pagina.url);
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
