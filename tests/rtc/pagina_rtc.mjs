// What a browser page runs to be the other end of the engine's link: one RTCPeerConnection with the
// fake microphone, an optional canvas screen, the received voice's strongest frequency and the
// link's statistics. Installed with `pagina.evaluate(prepararPagina)` (Chromium and Firefox alike);
// `abrirPar` opens such a page and negotiates with the engine.
import { createServer } from 'node:http';
import { cruzar } from './motor_linea.mjs';

/**
 * A page of `navegador` on loopback HTTP (a secure context: media devices need one), ready to be
 * the other end of `motor`'s links; `grabar` writes the browser's descriptions (motor_linea.mjs).
 */
export async function abrirPar(navegador, motor, grabar) {
  const servidor = createServer((_, r) => r.end('<!doctype html><title>rtc</title>'));
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  const pagina = await navegador.newPage();
  await pagina.goto(`http://127.0.0.1:${servidor.address().port}/`, { timeout: 120000 });
  await pagina.evaluate(prepararPagina);
  const { cmd } = motor;
  return {
    pagina,
    servidor,
    conectar: (id) =>
      cruzar(motor, id, () => pagina.evaluate(() => window.local), (c) => pagina.evaluate((c) => window.pc.addIceCandidate(c), c)),
    /** The browser offers, the engine answers: answers the engine's answer's text. */
    async navegadorOfrece(id, nombre) {
      const oferta = await pagina.evaluate(() => window.ofrecer());
      grabar(`oferta-${nombre}`, oferta);
      await cmd('remota', { id, ...oferta });
      const r = await cmd('respuesta', { id });
      await pagina.evaluate((d) => window.pc.setRemoteDescription(d), r);
      return r.sdp;
    },
    async motorOfrece(id, nombre) {
      const oferta = await cmd('oferta', { id });
      const r = await pagina.evaluate((o) => window.responder(o), oferta);
      grabar(`respuesta-${nombre}`, r);
      await cmd('remota', { id, ...r });
    },
  };
}

export function prepararPagina() {
  const w = window;
  w.local = [];
  w.abrir = async ({ datos = false } = {}) => {
    w.pc?.close();
    const pc = new RTCPeerConnection({ iceServers: [] });
    w.pc = pc;
    w.local = [];
    w.analizador = null;
    pc.onicecandidate = (e) => e.candidate?.candidate && w.local.push(e.candidate.toJSON());
    w.mic = w.mic ?? (await navigator.mediaDevices.getUserMedia({ audio: true }));
    pc.addTrack(w.mic.getAudioTracks()[0], w.mic);
    // A section the engine does not take: it must refuse that one only.
    if (datos) pc.createDataChannel('datos');
    pc.ontrack = (e) => {
      if (e.track.kind !== 'audio') return;
      w.remota = new MediaStream([e.track]);
      const a = new Audio();
      a.srcObject = w.remota;
      a.play().catch(() => {});
    };
  };
  w.ofrecer = async () => {
    const o = await w.pc.createOffer();
    await w.pc.setLocalDescription(o);
    return { type: 'offer', sdp: o.sdp };
  };
  w.responder = async (oferta) => {
    await w.pc.setRemoteDescription(oferta);
    const a = await w.pc.createAnswer();
    await w.pc.setLocalDescription(a);
    return { type: 'answer', sdp: a.sdp };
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
  // The strongest frequency of the received voice and its level, from an FFT of what arrives.
  w.frecuencia = async () => {
    if (!w.remota) return null;
    if (!w.analizador) {
      w.audio = w.audio ?? new AudioContext();
      await w.audio.resume();
      w.analizador = w.audio.createAnalyser();
      w.analizador.fftSize = 8192;
      w.audio.createMediaStreamSource(w.remota).connect(w.analizador);
    }
    const d = new Float32Array(w.analizador.frequencyBinCount);
    w.analizador.getFloatFrequencyData(d);
    let mejor = 1;
    for (let i = 2; i < d.length; i++) if (d[i] > d[mejor]) mejor = i;
    return { hz: (mejor * w.audio.sampleRate) / w.analizador.fftSize, db: d[mejor] };
  };
  // A screen from a canvas that keeps changing.
  w.compartir = () => {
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
  w.dejarDeCompartir = () => {
    clearInterval(w.pintor);
    w.pc.removeTrack(w.pantalla);
  };
}
