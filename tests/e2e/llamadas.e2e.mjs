// node tests/e2e/llamadas.e2e.mjs <tarvelan-launcher>
// Voice calls and a received screen share in the real client, whose web view has no WebRTC, through
// the shell's call engine: against a Chromium user (fake devices) and in a group mesh of three with
// two of them; a shell built without the engine keeps the unavailable notice. An outage of the server
// leaves a live call sounding both ways, and what happens once it is back is the server's word: the
// call goes on where it still holds it, and ends on both sides where it does not. The run has its own
// PulseAudio: a null sink as the loudspeaker and a tone as the microphone, so what each side hears
// is measured, not assumed. The client must be built with its API base on loopback (scripts/test.sh
// does so); otherwise the test is skipped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { usarLlamadaConNavegador } from './arranque_llamadas.mjs';
import {
  aTiempo,
  abrirChat,
  colgar,
  crece,
  enLlamada,
  entrantesChromium,
  espiarEnlaces,
  estadisticas,
  hasta,
  lanzarChromium,
  rtc,
  usuarioChromium,
} from './medios.mjs';
import { conectado } from '../../tools/standin/util.mjs';
import { controlDe } from './webdriver.mjs';

let sonido;
let pagina;
let navegador;
let d;
const { binario, standin, puerto } = usarLlamadaConNavegador(
  { aviso: 'se omiten las llamadas de punta a punta', navegador: () => lanzarChromium() },
  (x) => ({ sonido, pagina, navegador, d } = x),
);
const CAPTURAS = process.env.TARVELAN_CAPTURAS ?? path.join(path.dirname(binario), 'capturas-llamadas');
const control = controlDe(standin);

// ---- the client, through the driver ----

async function captura(dr, nombre) {
  mkdirSync(CAPTURAS, { recursive: true });
  // Two rendering updates first: right after a change the snapshot can still mix old tiles in.
  await dr.ejecutarAsync('const listo = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => listo(true)));');
  const png = await dr.capturaPantalla();
  writeFileSync(path.join(CAPTURAS, `${nombre}.png`), Buffer.from(png, 'base64'));
  return path.join(CAPTURAS, `${nombre}.png`);
}

/** Standard deviation (0–1) of the grey levels of a region of a screenshot: 0 is a flat picture. */
function variacion(png, { x, y, width, height }) {
  const recorte = `${Math.round(width)}x${Math.round(height)}+${Math.round(x)}+${Math.round(y)}`;
  return Number(execFileSync('convert', [png, '-crop', recorte, '-colorspace', 'gray', '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' }));
}

/** Friends' cards ("… inició sesión") sit on the top layer for a while: closed before clicking under them. */
async function cerrarTarjetas(dr) {
  await dr.ejecutar(`document.querySelectorAll('.aa-tarjeta .aa-cerrar').forEach((b) => b.click()); return true`);
  await dr.hasta(`return !document.querySelector('.aa-tarjeta')`);
}

// A starved Chromium that is capturing and encoding a screen can take longer than the pointer
// path allows to acknowledge a click; the button's own click needs only the page.
const dejarDeCompartir = (p) => p.$eval('.ll-barra [data-accion="dejar-de-compartir"]', (b) => b.click());

// ---- Chromium ----

/** What a Chromium page hears from its links over the next `ms`: the RMS of the decoded audio. */
async function oidoChromium(p, ms = 1500) {
  const energia = () =>
    aTiempo(p.evaluate(async () => {
      let e = 0;
      let t = 0;
      for (const pc of window.__conexiones ?? []) {
        if (pc.connectionState === 'closed') continue;
        (await pc.getStats()).forEach((r) => {
          if (r.type === 'inbound-rtp' && r.kind === 'audio') {
            e += r.totalAudioEnergy ?? 0;
            t += r.totalSamplesDuration ?? 0;
          }
        });
      }
      return { e, t };
    }), 'lo que oye Chromium');
  const a = await energia();
  await new Promise((r) => setTimeout(r, ms));
  const b = await energia();
  return b.t > a.t ? Math.sqrt((b.e - a.e) / (b.t - a.t)) : 0;
}

async function llamarDesdeChromium(p, amigo) {
  await p.click('.btn-amigos');
  await p.click(`.ci-fila[data-amigo="${amigo}"]`);
  await p.click(`.ci-ventana[data-ventana="${amigo}"] [data-llamar]`);
}

/** The whole (fake) screen, from the call bar's share menu. */
async function compartirDesdeChromium(p) {
  await p.click('.ll-barra [data-accion="compartir"]');
  // The open chat window may lie over the menu: the entry gets its click directly.
  await p.locator('.menu-ctx-item:has-text("Toda la pantalla")').dispatchEvent('click');
  // A starved Chromium encoding its fake 1080p screen could stop sending for minutes (its encoder
  // count stood still): the receiving client is what is tested, so the sender shares a smaller one.
  const video = () => (window.__conexiones ?? []).flatMap((pc) => pc.getSenders()).find((s) => s.track?.kind === 'video' && s.track.readyState === 'live')?.track;
  await p.waitForFunction(`!!(${video})()`, null, { timeout: 60000 });
  await p.evaluate(`(${video})().applyConstraints({ width: 960, height: 540, frameRate: 10 })`);
}

/** The received screen in the viewer: the canvas the page draws the engine's frames on. */
const IMAGEN = '.ll-visor-lienzo canvas';

const TONO = 0.05;
const SILENCIO = 0.01;

async function conectados(...usuarios) {
  await hasta(() => usuarios.every((u) => conectado(standin.ctx, u)), 60000, `los sockets de ${usuarios}`);
}

/** The client calls martin.p from his chat window and his Chromium answers: both ends connected. */
async function llamarAMartin(martin) {
  await conectados('u-demo', 'u-martin');
  const chat = await abrirChat(d, 'u-martin');
  await d.clickEn(`${chat} [data-llamar]`);
  await d.hasta(`return document.querySelector('.ll-barra .ll-estado')?.textContent === 'Llamando…'`, 60000);
  await martin.pagina.waitForSelector('.ll-entrante', { timeout: 60000 });
  await martin.pagina.click('.ll-entrante [data-accion="atender"]');
  await enLlamada(d);
  await martin.pagina.waitForFunction(() => document.querySelectorAll('.ll-persona.conectando').length === 0, null, { timeout: 60000 });
}

/** The client's language from its settings (chip 1 Spanish, 2 English), seen in the call bar's state line. */
async function idioma(chip, estado) {
  await d.clickEn('.side-nav .nav-item[data-vista=ajustes]');
  await d.clickEn(`[data-tarjeta="idioma"] .chip:nth-child(${chip})`);
  await d.hasta(`return ${estado}.test(document.querySelector('.ll-barra .ll-estado')?.textContent ?? '')`);
}

/**
 * Sound crosses both ways, read by counts: the client's loudspeaker carries Chromium's beep `veces`
 * separate times, Chromium's own statistics count `paquetes` more packets from the client (50 a
 * second) and it decodes the client's tone, and the client's link takes in more bytes.
 */
async function sonidoEnAmbos(p, que, { paquetes = 250, veces = 4 } = {}) {
  const desde = (await entrantesChromium(p)).audioPaquetes;
  const bytes = (await estadisticas(d)).recibidos;
  for (let i = 1; i <= veces; i++) {
    await hasta(async () => (await sonido.nivelSalida(700)) > SILENCIO, 60000, `el pitido de Chromium en el parlante ${que} (${i}/${veces})`);
  }
  await hasta(async () => (await entrantesChromium(p)).audioPaquetes >= desde + paquetes, 60000, `${paquetes} paquetes del cliente en Chromium ${que}`);
  await hasta(async () => (await oidoChromium(p)) > TONO, 60000, `el tono del cliente en Chromium ${que}`);
  await hasta(async () => (await estadisticas(d)).recibidos > bytes, 60000, `audio entrante en el cliente ${que}`);
}

const SIN_SERVIDOR = { es: 'Sin servidor · reintentando…', en: 'No server · retrying…' };
const avisoSinServidor = () => d.ejecutar(`return document.querySelector('.ll-barra .ll-sin-senal')?.textContent ?? null`);
const enLaLlamada = async (martin) => [
  await d.ejecutar(`return !!document.querySelector('.ll-barra [data-accion="colgar"]')`),
  !!(await martin.pagina.$('.ll-barra [data-accion="colgar"]')),
];

/**
 * The client calls martin.p's Chromium, sound crosses, and the stand-in goes away (its state kept,
 * and both kept in the call however long they are away). `sinServidor(martin, volver)` runs once
 * both ends have noticed and gone offline; `volver` starts the stand-in again.
 */
async function caidaEnLlamada(t, sinServidor) {
  if (omitirSinMotor(t)) return;
  // An earlier case's users whose pages closed stay in their call for the server's grace: they are
  // let go first, or martin.p would be busy in it.
  await hasta(async () => {
    await control('llamadas/vencer');
    return (await control('llamadas', undefined, 'GET')).length === 0;
  }, 60000, 'el servidor sin llamadas');
  const martin = await usuarioChromium(navegador, pagina.url, 'martinp@tarvelan.test');
  let caido = false;
  try {
    await control('llamadas/ajustes', { graciaMs: 600000 });
    await llamarAMartin(martin);
    await sonidoEnAmbos(martin.pagina, 'antes de la caída', { veces: 1 });
    assert.equal(await avisoSinServidor(), null);
    await standin.detener();
    caido = true;
    await d.hasta(`return !!document.querySelector('.barra-sin-conexion')`, 60000);
    await martin.pagina.waitForSelector('.barra-sin-conexion', { timeout: 60000 });
    await sinServidor(martin, async () => {
      await standin.escuchar(puerto);
      caido = false;
    });
  } finally {
    if (caido) await standin.escuchar(puerto);
    await control('fallas', undefined, 'DELETE');
    await control('llamadas/ajustes', { graciaMs: 15000 });
    await martin.cerrar();
  }
}

/**
 * Back online on both ends through the offline strip's button, as users would (pressed again while a
 * probe that started before the server was back leaves the strip; its own 30 s probe may come
 * first), then their sockets up.
 */
async function reconectarAmbos(martin) {
  const pulsar = () => {
    const b = document.querySelector('.barra-sin-conexion button');
    if (b && !b.disabled) b.click();
    return !b;
  };
  await hasta(async () => {
    const ambas = await Promise.all([d.ejecutar(`return (${pulsar})()`), martin.pagina.evaluate(pulsar)]);
    return ambas.every(Boolean);
  }, 60000, 'las dos puntas en línea');
  await conectados('u-demo', 'u-martin');
}

let hilosEnReposo;

// Each test starts from a fresh page: out of any call, no chat window open, links spied again.
let caso = 0;
afterEach(async () => {
  // What the client showed as the case ended: the toasts, and a screenshot.
  caso++;
  console.log(`caso ${caso}:`, await d.ejecutar(`return [...document.querySelectorAll('.aviso')].map((a) => a.textContent)`));
  await captura(d, `fin-caso-${caso}`);
  if (await d.ejecutar(`return !!document.querySelector('.ll-barra [data-accion="colgar"]')`)) await colgar(d);
  await d.ejecutar('location.reload(); return true');
  await d.hasta(`return !!document.querySelector('.sidebar') && !window.__idsRtc`, 60000);
  await espiarEnlaces(d);
});

const AVISO = 'Las llamadas y compartir pantalla no funcionan en esta versión para Linux: el visor web del sistema no trae WebRTC.';

// A shell built without the engine keeps the unavailable notice; the call cases need the engine.
let sinMotor = false;
const omitirSinMotor = (t) => {
  if (sinMotor) t.skip('el shell no trae el motor de llamadas');
  return sinMotor;
};

test('the engine is there and idle: no links, no pipelines (without it, a call answered shows the notice)', async () => {
  assert.equal(await d.ejecutar('return typeof RTCPeerConnection'), 'undefined', 'este visor web trae WebRTC');
  const capacidades = await rtc(d, 'capacidades');
  if (capacidades?.error) {
    sinMotor = true;
    await hasta(() => conectado(standin.ctx, 'u-demo'), 60000, 'el socket del cliente');
    const sesion = await (await fetch(`${standin.ctx.base}/auth/login`, { method: 'POST', body: JSON.stringify({ email: 'martinp@tarvelan.test', password: 'demo1234' }) })).json();
    const r = await fetch(`${standin.ctx.base}/comunidad/llamadas`, { method: 'POST', headers: { Authorization: `Bearer ${sesion.token}` }, body: JSON.stringify({ para: 'u-demo' }) });
    assert.equal(r.status, 201);
    await d.hasta(`return document.querySelector('.ll-entrante-titulo')?.textContent === 'martin.p te está llamando'`, 60000);
    await d.clickEn('.ll-entrante [data-accion="atender"]');
    await d.hasta(`return [...document.querySelectorAll('.aviso')].some((a) => a.textContent.includes(${JSON.stringify(AVISO)}))`);
    const [llamada] = await (await fetch(`${standin.ctx.base}/__standin/llamadas`)).json();
    assert.deepEqual(llamada.participantes, ['u-martin'], 'no debió unirse');
    return;
  }
  assert.equal(capacidades.audio, true, JSON.stringify(capacidades));
  const r = await rtc(d, 'recuento');
  assert.deepEqual([r.enlaces, r.tuberias], [0, 0]);
  hilosEnReposo = r.hilos;
  assert.equal(await espiarEnlaces(d), true);
});

test('client calls a Chromium user: audio both ways, the tone reaches Chromium, its beep reaches the loudspeaker; mute silences; hang-up releases everything', async (t) => {
  if (omitirSinMotor(t)) return;
  const martin = await usuarioChromium(navegador, pagina.url, 'martinp@tarvelan.test');
  try {
    await llamarAMartin(martin);

    await d.hasta(`return /^En llamada · \\d+:\\d\\d$/.test(document.querySelector('.ll-barra .ll-estado')?.textContent ?? '')`);
    await captura(d, 'barra-es');
    await d.clickEn('.ll-barra [data-accion="ajustes"]');
    await d.hasta(`return !!document.querySelector('.ll-panel select')`);
    await captura(d, 'dispositivos-es');
    // The machine's microphones, from the engine: the test's daemon has two.
    const microfonos = await d.ejecutar(`return [...document.querySelectorAll('.ll-panel select')[0].options].length - 1`);
    await d.clickEn('.ll-barra [data-accion="ajustes"]');
    // The same bar and panel in English, then back to Spanish.
    await idioma(2, /^In call · /);
    await captura(d, 'barra-en');
    await d.clickEn('.ll-barra [data-accion="ajustes"]');
    await d.hasta(`return !!document.querySelector('.ll-panel select')`);
    await captura(d, 'dispositivos-en');
    await d.clickEn('.ll-barra [data-accion="ajustes"]');
    await idioma(1, /^En llamada · /);
    await crece(async () => (await estadisticas(d)).recibidos, 'bytes de audio entrantes en el cliente');
    await crece(async () => (await entrantesChromium(martin.pagina)).audioBytes, 'bytes de audio entrantes en Chromium');
    // The engine's own counts of the link: packets as well as bytes, both ways.
    const cuentas = await estadisticas(d);
    assert.ok(cuentas.paquetesRecibidos > 0 && cuentas.paquetesEnviados > 0, `estadísticas del motor: ${JSON.stringify(cuentas)}`);
    // The run's microphone is a steady tone: Chromium decodes it, not silence.
    await hasta(async () => (await oidoChromium(martin.pagina)) > TONO, 60000, 'el tono del cliente en Chromium');
    // Chromium's fake microphone beeps: the client plays it into the null sink.
    await hasta(async () => (await sonido.nivelSalida(700)) > SILENCIO, 60000, 'el pitido de Chromium en el parlante');

    // Mute: the tone stops reaching Chromium, and the other side sees the mark; unmuted it is back.
    await d.clickEn('.ll-barra [data-accion="silenciar"]');
    await martin.pagina.waitForSelector('.ll-persona[data-usuario="u-demo"] .ll-mudo', { timeout: 60000 });
    await hasta(async () => (await oidoChromium(martin.pagina)) < SILENCIO, 60000, 'silencio en Chromium');
    await d.clickEn('.ll-barra [data-accion="silenciar"]');
    await hasta(async () => (await oidoChromium(martin.pagina)) > TONO, 60000, 'el tono de vuelta en Chromium');

    assert.ok(microfonos >= 2, `micrófonos en el panel: ${microfonos}`);
    await colgar(d);
    await martin.pagina.waitForSelector('.ll-barra', { state: 'detached', timeout: 60000 });
    const r = await hasta(async () => {
      const x = await rtc(d, 'recuento');
      return x.enlaces === 0 && x.tuberias === 0 && x.hilos === hilosEnReposo && x;
    }, 60000, 'el motor en reposo');
    assert.deepEqual([r.enlaces, r.tuberias, r.hilos], [0, 0, hilosEnReposo]);
  } finally {
    await martin.cerrar();
  }
});

test('a Chromium user shares a screen: the client viewer paints frames, and it goes when the share ends', async (t) => {
  if (omitirSinMotor(t)) return;
  const martin = await usuarioChromium(navegador, pagina.url, 'martinp@tarvelan.test');
  let caro;
  try {
    await conectados('u-demo', 'u-martin');
    await llamarDesdeChromium(martin.pagina, 'u-demo');
    await d.hasta(`return document.querySelector('.ll-entrante-titulo')?.textContent === 'martin.p te está llamando'`, 60000);
    await d.clickEn('.ll-entrante [data-accion="atender"]');
    await enLlamada(d);
    await martin.pagina.waitForFunction(() => document.querySelectorAll('.ll-persona.conectando').length === 0, null, { timeout: 60000 });

    // A friend comes online mid-call: the card shows, and every button of the call bar in the top
    // bar still takes its own clicks.
    caro = await usuarioChromium(navegador, pagina.url, 'caroquiroga@tarvelan.test');
    const tapados = await d.hasta(
      `const c = document.querySelector('.aa-tarjeta');
       if (!c || c.getAnimations().some((a) => a.playState !== 'finished')) return false;
       return JSON.stringify([...document.querySelectorAll('.ll-barra button')].filter((b) => {
         const r = b.getBoundingClientRect();
         return !b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
       }).map((b) => b.dataset.accion ?? b.title));`,
      60000,
    );
    await captura(d, 'tarjeta-en-llamada-es');
    assert.equal(tapados, '[]', 'botones de la barra tapados');

    await compartirDesdeChromium(martin.pagina);
    await d.hasta(`return !!document.querySelector(${JSON.stringify(IMAGEN)})`, 60000);
    assert.equal(await d.ejecutar(`return document.querySelector('.ll-visor-titulo').textContent`), 'martin.p está compartiendo su pantalla');
    // The picture keeps moving: the viewer's own count of frames shown grows again and again.
    const cuadros = () => d.ejecutar(`return Number(document.querySelector(${JSON.stringify(IMAGEN)})?.dataset.cuadros ?? 0)`);
    // A picture that stops says at which step: the sender's encoder, the engine's link, or the
    // viewer's canvas (its count of frames drawn and a hash of its top strip).
    const visorCrece = async (que, otraVez = true) => {
      try {
        await crece(cuadros, que);
      } catch (e) {
        const paso = async () => ({
          chromium: await martin.pagina.evaluate(async () => {
            const n = { codificados: 0, capturados: 0, limite: [] };
            for (const pc of window.__conexiones ?? []) {
              (await pc.getStats()).forEach((r) => {
                if (r.type === 'outbound-rtp' && r.kind === 'video') {
                  n.codificados += r.framesEncoded ?? 0;
                  n.limite.push(r.qualityLimitationReason);
                }
                if (r.type === 'media-source' && r.kind === 'video') n.capturados += r.frames ?? 0;
              });
            }
            return n;
          }),
          motor: await Promise.all((await d.ejecutar('return window.__idsRtc ?? []')).map(async (id) => (await rtc(d, 'estadisticas', { id })).paquetesRecibidos)),
          visor: await d.ejecutar(`const c = document.querySelector(${JSON.stringify(IMAGEN)});
            let h = 0;
            if (c) for (const [i, b] of c.getContext('2d').getImageData(0, 0, 600, 80).data.entries()) h = (h * 31 + b * (i % 4)) | 0;
            return c && { cuadros: c.dataset.cuadros, lienzo: [c.width, c.height, h] };`),
        });
        const a = await paso();
        await new Promise((r) => setTimeout(r, 1000));
        const b = await paso();
        // A starved Chromium's own capture can stand still for minutes (its captured frames stop):
        // nothing the client can show. It shares again, once, and the viewer must move then.
        if (otraVez && b.chromium.capturados === a.chromium.capturados) {
          console.log(`la captura de Chromium se detuvo (${que}): comparte de nuevo`, JSON.stringify(b));
          await dejarDeCompartir(martin.pagina);
          await d.hasta(`return !document.querySelector('.ll-visor')`, 60000);
          await compartirDesdeChromium(martin.pagina);
          await d.hasta(`return !!document.querySelector(${JSON.stringify(IMAGEN)})`, 60000);
          return visorCrece(que, false);
        }
        e.message += `; un segundo aparte: ${JSON.stringify([a, b])}`;
        throw e;
      }
    };
    for (const vez of ['primeros', 'más', 'todavía más']) await visorCrece(`${vez} cuadros en el visor`);
    const caja = await d.ejecutar(`const r = document.querySelector(${JSON.stringify(IMAGEN)}).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }`);
    const png = await captura(d, 'visor-es');
    assert.ok(variacion(png, caja) > 0.02, 'la imagen del visor está vacía');
    // Larger, then closed and reopened from the bar.
    await cerrarTarjetas(d);
    await d.clickEn('.ll-visor [title="Agrandar"]');
    await d.hasta(`return !!document.querySelector('.ll-visor.grande')`);
    await visorCrece('cuadros en el visor grande');
    await captura(d, 'visor-grande-es');
    await d.clickEn('.ll-visor [title="Cerrar"]');
    await d.hasta(`return !document.querySelector('.ll-visor')`);
    await d.clickEn('.ll-barra [data-accion="ver"]');
    await d.hasta(`return !!document.querySelector(${JSON.stringify(IMAGEN)})`);
    await visorCrece('cuadros en el visor abierto de nuevo');

    await dejarDeCompartir(martin.pagina);
    await d.hasta(`return !document.querySelector('.ll-visor')`, 60000);
    // A second share in the same call: a new picture, moving again.
    await compartirDesdeChromium(martin.pagina);
    await d.hasta(`return !!document.querySelector(${JSON.stringify(IMAGEN)})`, 60000);
    for (const vez of ['primeros', 'más']) await visorCrece(`${vez} cuadros de la segunda pantalla`);
    await dejarDeCompartir(martin.pagina);
    await d.hasta(`return !document.querySelector('.ll-visor')`, 60000);
    await colgar(d);
    await hasta(async () => {
      const x = await rtc(d, 'recuento');
      return x.enlaces === 0 && x.tuberias === 0;
    }, 60000, 'el motor sin enlaces ni tuberías');
  } finally {
    await martin.cerrar();
    await caro?.cerrar();
  }
});

test('a group call mixing the client and two Chromium users: a mesh of three with audio on every link', async (t) => {
  if (omitirSinMotor(t)) return;
  const martin = await usuarioChromium(navegador, pagina.url, 'martinp@tarvelan.test');
  const caro = await usuarioChromium(navegador, pagina.url, 'caroquiroga@tarvelan.test');
  try {
    await conectados('u-demo', 'u-martin', 'u-caro');
    const previos = await d.ejecutar('return window.__idsRtc.length');
    await d.clickEn('.btn-amigos');
    await d.clickEn('.ci-panel [role="tab"]:nth-child(2)');
    await d.clickEn('.ci-g-fila[data-grupo="g-asado"]');
    await d.clickEn('[data-chat="g:g-asado"] [data-llamar]');
    await d.hasta(`return !!document.querySelector('.topbar .ll-barra')`);
    for (const u of [martin, caro]) {
      await u.pagina.waitForSelector('.ll-entrante', { timeout: 60000 });
      await u.pagina.click('.ll-entrante [data-accion="atender"]');
    }
    await d.hasta(`return document.querySelectorAll('.ll-persona').length === 3 && document.querySelectorAll('.ll-persona.conectando').length === 0`, 60000);
    await hasta(async () => (await estadisticas(d)).abiertos === 2, 60000, 'dos enlaces abiertos en el cliente');
    for (const u of [martin, caro]) {
      await hasta(async () => (await entrantesChromium(u.pagina)).abiertas === 2, 60000, 'dos conexiones en Chromium');
      await crece(async () => (await entrantesChromium(u.pagina)).audioBytes, 'audio en cada Chromium');
      await hasta(async () => (await oidoChromium(u.pagina)) > TONO, 60000, 'el tono del cliente en cada Chromium');
    }
    // Every link of the client carries audio in: read each one's counter twice.
    const porEnlace = async () => {
      const lista = (await d.ejecutar('return window.__idsRtc')).slice(previos);
      assert.equal(lista.length, 2);
      const r = [];
      for (const id of lista) r.push((await rtc(d, 'estadisticas', { id })).bytesRecibidos ?? 0);
      return r;
    };
    const antes = await porEnlace();
    await hasta(async () => (await porEnlace()).every((b, i) => b > antes[i]), 60000, 'audio entrante en los dos enlaces');
    assert.match(await d.ejecutar(`return document.querySelector('.ll-barra .ll-estado').textContent`), /· 3\/\d+$/);
    await colgar(d);
    await hasta(async () => (await rtc(d, 'recuento')).enlaces === 0, 60000, 'sin enlaces');
  } finally {
    await martin.cerrar();
    await caro.cerrar();
  }
});

test('the server goes away mid-call: sound keeps crossing both ways and the bar says the server is lost and retried; back, the server still holds the call and it goes on', (t) =>
  caidaEnLlamada(t, async (martin, volver) => {
    await d.hasta(`return document.querySelector('.ll-barra .ll-sin-senal')?.textContent === ${JSON.stringify(SIN_SERVIDOR.es)}`);
    await sonidoEnAmbos(martin.pagina, 'sin servidor');
    await captura(d, 'sin-servidor-es');
    await idioma(2, /^In call · /);
    assert.equal(await avisoSinServidor(), SIN_SERVIDOR.en);
    await captura(d, 'sin-servidor-en');
    await idioma(1, /^En llamada · /);
    assert.deepEqual(await enLaLlamada(martin), [true, true], 'la caída cortó la llamada');

    await volver();
    const desde = standin.ctx.registro.length;
    await reconectarAmbos(martin);
    // Each end asks the server for its call once connected again, finds the same one and keeps it.
    const consultas = () => standin.ctx.registro.slice(desde).filter((e) => e.ruta === '/comunidad/llamadas/activa');
    await hasta(() => new Set(consultas().map((e) => e.cabeceras.authorization)).size === 2, 60000, 'la llamada activa pedida por cada punta');
    await d.hasta(`return !document.querySelector('.ll-sin-senal')`);
    await sonidoEnAmbos(martin.pagina, 'con el servidor de vuelta', { veces: 1 });
    assert.deepEqual(await enLaLlamada(martin), [true, true], 'la llamada no siguió');
    const [enServidor] = await control('llamadas', undefined, 'GET');
    assert.deepEqual(enServidor.participantes.toSorted(), ['u-demo', 'u-martin']);
    await colgar(d);
    await martin.pagina.waitForSelector('.ll-barra', { state: 'detached', timeout: 60000 });
  }));

test('the server comes back without the call (both were away past its grace): the call ends on both ends then, not before', (t) =>
  caidaEnLlamada(t, async (martin, volver) => {
    await sonidoEnAmbos(martin.pagina, 'sin servidor', { veces: 2 });
    // Up again but still unreachable for the pages (its health probe fails) while the grace of
    // both runs out: the server no longer counts them in a call, and neither end knows yet.
    standin.ctx.fallas.push({ ruta: '/health', estado: 503 });
    await volver();
    assert.equal((await control('llamadas/vencer')).vencidas, 2);
    assert.deepEqual(await control('llamadas', undefined, 'GET'), []);
    assert.deepEqual(await enLaLlamada(martin), [true, true], 'la llamada terminó antes de saberlo');
    await control('fallas', undefined, 'DELETE');
    await reconectarAmbos(martin);
    await d.hasta(`return !document.querySelector('.ll-barra')`, 60000);
    await martin.pagina.waitForSelector('.ll-barra', { state: 'detached', timeout: 60000 });
    await hasta(async () => (await rtc(d, 'recuento')).enlaces === 0, 60000, 'el motor sin enlaces');
  }));
