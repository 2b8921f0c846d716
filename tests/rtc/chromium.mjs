// The engine against the system's Chromium over loopback: both offer directions, audio both ways,
// a screen track Chromium adds and removes by renegotiating, and close. Run by CTest:
//   node tests/rtc/chromium.mjs <motor_rtc_cli> <web/node_modules>
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import path from 'node:path';
import assert from 'node:assert/strict';

const [cli, modulos] = process.argv.slice(2);
const { chromium } = createRequire(path.resolve(modulos, 'x.js'))('playwright-core');
const TOPE = 60_000;

// ---- the engine
const motor = spawn(cli, [], {
  env: { ...process.env, RTC_MIC: 'audiotestsrc is-live=true wave=sine volume=0.5 freq=440', RTC_SALIDA: 'fakesink sync=false' },
  stdio: ['pipe', 'pipe', 'inherit'],
});
let n = 0;
const pendientes = new Map();
const eventos = [];
const oyentes = new Set();
createInterface({ input: motor.stdout }).on('line', (l) => {
  const j = JSON.parse(l);
  if (process.env.RTC_TRAZA) console.error(l);
  if (j.evento) {
    eventos.push(j);
    for (const f of oyentes) f(j);
    return;
  }
  const p = pendientes.get(j.n);
  pendientes.delete(j.n);
  if ('error' in j) p.reject(new Error(j.error));
  else p.resolve(j.ok);
});
const cmd = (op, args = {}) =>
  new Promise((resolve, reject) => {
    const id = ++n;
    pendientes.set(id, { resolve, reject });
    motor.stdin.write(JSON.stringify({ n: id, op, args }) + '\n');
  });
function esperar(pred, que) {
  return new Promise((resolve, reject) => {
    const hecho = eventos.find(pred);
    if (hecho) return resolve(hecho);
    const t = setTimeout(() => reject(new Error('sin ' + que)), TOPE);
    const f = (e) => {
      if (!pred(e)) return;
      clearTimeout(t);
      oyentes.delete(f);
      resolve(e);
    };
    oyentes.add(f);
  });
}
async function hasta(f, que) {
  const fin = Date.now() + TOPE;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > fin) throw new Error('sin ' + que);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// ---- Chromium
const navegador = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required'],
});
// A page on loopback HTTP is a secure context (media devices need one).
const servidor = createServer((_, r) => r.end('<!doctype html><title>rtc</title>'));
await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
const pagina = await navegador.newPage();
await pagina.goto(`http://127.0.0.1:${servidor.address().port}/`);
await pagina.evaluate(async () => {
  const w = window;
  w.local = [];
  w.abrir = async () => {
    const pc = new RTCPeerConnection({ iceServers: [] });
    w.pc = pc;
    w.local = [];
    pc.onicecandidate = (e) => e.candidate && w.local.push(e.candidate.toJSON());
    w.mic = w.mic ?? (await navigator.mediaDevices.getUserMedia({ audio: true }));
    pc.addTrack(w.mic.getAudioTracks()[0], w.mic);
    pc.ontrack = (e) => {
      w.remota = e.streams[0] ?? new MediaStream([e.track]);
      const a = new Audio();
      a.srcObject = w.remota;
      a.play().catch(() => {});
    };
  };
  w.estadisticas = async () => {
    const s = { recibidos: 0, enviados: 0, nivel: 0 };
    (await w.pc.getStats()).forEach((r) => {
      if (r.type === 'inbound-rtp' && r.kind === 'audio') {
        s.recibidos += r.bytesReceived;
        s.nivel = Math.max(s.nivel, r.audioLevel ?? 0);
      }
      if (r.type === 'outbound-rtp') s.enviados += r.bytesSent;
    });
    return s;
  };
  // A screen track from a canvas that keeps changing.
  w.compartir = async () => {
    const c = document.createElement('canvas');
    c.width = 640;
    c.height = 360;
    const g = c.getContext('2d');
    let i = 0;
    w.pintor = setInterval(() => {
      g.fillStyle = `hsl(${(i += 7) % 360} 80% 50%)`;
      g.fillRect(0, 0, 640, 360);
    }, 33);
    const s = c.captureStream(30);
    w.pantalla = w.pc.addTrack(s.getVideoTracks()[0], s);
  };
  w.ofrecer = async () => {
    const o = await w.pc.createOffer();
    await w.pc.setLocalDescription(o);
    return o.sdp;
  };
});

async function cruzar(id) {
  // Chromium's candidates to the engine, the engine's to Chromium, until connected.
  const dados = new Set();
  const enviados = new Set();
  const conectado = esperar((e) => e.evento === 'rtc-estado' && e.carga.id === id && e.carga.estado === 'connected', 'conexión');
  let listo = false;
  conectado.then(() => (listo = true), () => (listo = true));
  while (!listo) {
    for (const c of await pagina.evaluate(() => window.local)) {
      const k = JSON.stringify(c);
      if (dados.has(k)) continue;
      dados.add(k);
      if (process.env.RTC_TRAZA) console.error('chromium:', k);
      await cmd('candidato', { id, candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex });
    }
    for (const e of eventos.filter((e) => e.evento === 'rtc-candidato' && e.carga.id === id && e.carga.candidate)) {
      const k = e.carga.candidate;
      if (enviados.has(k)) continue;
      enviados.add(k);
      await pagina.evaluate((c) => window.pc.addIceCandidate(c), { candidate: e.carga.candidate, sdpMLineIndex: e.carga.sdpMLineIndex });
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  await conectado;
}

async function audioEnAmbos(id) {
  await hasta(async () => {
    const s = await pagina.evaluate(() => window.estadisticas());
    if (process.env.RTC_TRAZA) console.error('chromium stats', JSON.stringify(s), JSON.stringify(await cmd('estadisticas', { id })));
    return s.recibidos > 10000 && s.nivel > 0.05;
  }, 'audio del motor en Chromium');
  await hasta(async () => (await cmd('estadisticas', { id })).bytesRecibidos > 10000, 'audio de Chromium en el motor');
}

async function chromiumOfrece(id) {
  const sdp = await pagina.evaluate(() => window.ofrecer());
  await cmd('remota', { id, type: 'offer', sdp });
  const r = await cmd('respuesta', { id });
  await pagina.evaluate((d) => window.pc.setRemoteDescription(d), r);
}

try {
  // 1. The engine offers (its id sorts first), Chromium answers.
  await pagina.evaluate(() => window.abrir());
  await cmd('crear', { id: 'c1', iceServers: [{ urls: 'stun:127.0.0.1:9' }] });
  const oferta = await cmd('oferta', { id: 'c1' });
  assert.equal(oferta.type, 'offer');
  await pagina.evaluate((o) => window.pc.setRemoteDescription(o), oferta);
  const resp = await pagina.evaluate(async () => {
    const a = await window.pc.createAnswer();
    await window.pc.setLocalDescription(a);
    return { type: 'answer', sdp: a.sdp };
  });
  if (process.env.RTC_TRAZA) console.error(resp.sdp);
  await cmd('remota', { id: 'c1', ...resp });
  await cruzar('c1');
  await audioEnAmbos('c1');
  console.log('ok motor ofrece: audio en ambos sentidos');

  // 2. Chromium shares a screen: it offers again with video; frames reach the channel.
  await pagina.evaluate(() => window.compartir());
  await chromiumOfrece('c1');
  await esperar((e) => e.evento === 'rtc-pista' && e.carga.tipo === 'video' && e.carga.activa, 'pista de video');
  await cmd('video', { id: 'c1', contar: true });
  await esperar((e) => e.evento === 'cuadro' && e.carga.clave && e.carga.n === 1, 'primer cuadro clave');
  await esperar((e) => e.evento === 'cuadro' && e.carga.n >= 30, '30 cuadros');
  // A page that lost the picture asks for a key frame, as often as it needs: each request reaches
  // Chromium as a new one and a key frame follows within a few frames (Chromium sends one on its own
  // only every few hundred frames here).
  for (let vez = 1; vez <= 3; vez++) {
    const antes = eventos.findLast((e) => e.evento === 'cuadro').carga.n;
    await cmd('fotograma_clave', { id: 'c1' });
    const clave = await esperar((e) => e.evento === 'cuadro' && e.carga.clave && e.carga.n > antes, `cuadro clave pedido (${vez})`);
    assert.ok(clave.carga.n <= antes + 30, `pedido ${vez}: el cuadro clave llegó ${clave.carga.n - antes} cuadros después`);
    await esperar((e) => e.evento === 'cuadro' && e.carga.n >= clave.carga.n + 10, `cuadros tras el pedido ${vez}`);
  }
  console.log('ok pantalla recibida');

  // 3. The share stops: the track goes, the picture ends.
  await pagina.evaluate(() => {
    clearInterval(window.pintor);
    window.pc.removeTrack(window.pantalla);
  });
  await chromiumOfrece('c1');
  await esperar((e) => e.evento === 'rtc-pista' && e.carga.tipo === 'video' && e.carga.activa === false, 'fin de la pista');
  await esperar((e) => e.evento === 'cuadro' && e.carga.fin, 'mensaje vacío');
  console.log('ok fin de la pantalla');
  await cmd('cerrar', { id: 'c1' });
  await pagina.evaluate(() => window.pc.close());

  // 4. Chromium offers first, the engine answers.
  eventos.length = 0;
  await pagina.evaluate(() => window.abrir());
  await cmd('crear', { id: 'c2', iceServers: [] });
  await chromiumOfrece('c2');
  await cruzar('c2');
  await audioEnAmbos('c2');
  console.log('ok Chromium ofrece: audio en ambos sentidos');

  // 5. Closing everything leaves nothing running.
  await cmd('cerrar_todos');
  await hasta(async () => {
    const r = await cmd('recuento');
    return r.enlaces === 0 && r.tuberias === 0 && r.hilos === 0;
  }, 'recuento en cero');
  console.log('ok todo cerrado');
} finally {
  await navegador.close();
  servidor.close();
  motor.stdin.end();
  await new Promise((r) => motor.on('exit', r));
}
