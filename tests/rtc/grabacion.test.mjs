// The far page's recording of a call, placed in time, and the echo and double-talk figures read from
// it. A page on busy cores misses blocks of its recorder (3 s of a 42 s call at a load of 27, 8 s on
// two busy cores): read one after the other, everything after a gap came that much earlier, and the
// near voice fell into the window where only the echo may be heard.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eco } from './llamada_sala.mjs';
import { deGrabacion, nivel } from './sala.mjs';

const TASA = 48000;
const BLOQUE = 4096;
const DESDE = 1_000_000; // the wall-clock time (ms) the call's measures count from

// A recording as the page answers it: blocks of `senal(t)` (t in s from DESDE) at their times, from
// `inicio` s to `fin` s, without the blocks `falta(t)` says the page missed; `sinHora` blocks carry no time.
function grabacion(senal, { inicio = 0, fin = 42, falta = () => false, sinHora = false } = {}) {
  const trozos = [];
  const marcas = [];
  for (let t = inicio; t < fin; t += BLOQUE / TASA) {
    if (falta(t)) continue;
    const x = new Float32Array(BLOQUE);
    for (let i = 0; i < BLOQUE; i++) x[i] = senal(t + i / TASA);
    trozos.push(x);
    marcas.push([sinHora ? null : DESDE + t * 1000, BLOQUE]);
  }
  const todo = new Float32Array(trozos.length * BLOQUE);
  trozos.forEach((x, k) => todo.set(x, k * BLOQUE));
  return { tasa: TASA, b64: Buffer.from(todo.buffer).toString('base64'), marcas };
}

// Speech-like: a 300 Hz tone whose level changes every 100 ms (some of them silent), the same
// sentence wherever it starts.
function voz(t) {
  const k = Math.floor(t * 10);
  const nivelDb = (k * 7919) % 11 < 3 ? -90 : -14 - ((k * 104729) % 17);
  return 10 ** (nivelDb / 20) * Math.SQRT2 * Math.sin(2 * Math.PI * 300 * t);
}

// The call as the far end should hear it: echo some 42 dB under the near voice while the far end speaks
// alone, the near voice from 12.5 s (double talk) to 26.5 s, and alone again from 27.6 s to 41.6 s.
const tiempos = { tConjunto: 12.5, tSolo: 26.5, tCerca: 27.6, tFin: 41.6 };
const llamada = (t) =>
  t < tiempos.tConjunto ? 0.001 * Math.sin(2 * Math.PI * 500 * t)
  : t < tiempos.tSolo ? voz(t - tiempos.tConjunto)
  : t >= tiempos.tCerca && t < tiempos.tFin ? voz(t - tiempos.tCerca)
  : 0;

test('the blocks of a recording go where their times put them', () => {
  const uno = (t) => (t < 1 ? 0.1 : 0.5);
  const casos = [
    { que: 'all there', op: {}, largo: 3, huecos: 0, despues: -6 },
    { que: 'a second missed', op: { falta: (t) => t >= 0.5 && t < 1.5 }, largo: 3, huecos: 1, despues: -6 },
    { que: 'begun late', op: { inicio: 0.7 }, largo: 3, huecos: 0.7, despues: -6 },
    { que: 'begun before the call', op: { inicio: -1 }, largo: 3, huecos: 0, despues: -6 },
    // A page without the audio clock's times: one after the other, as recorded.
    { que: 'no times', op: { falta: (t) => t >= 0.5 && t < 1.5, sinHora: true }, largo: 2, huecos: 0, despues: -6 },
  ];
  for (const c of casos) {
    const { x } = deGrabacion(grabacion(uno, { fin: 3, ...c.op }), DESDE);
    const huecos = x.reduce((n, v) => n + (Number.isNaN(v) ? 1 : 0), 0) / TASA;
    assert.ok(Math.abs(x.length / TASA - c.largo) < 0.1, `${c.que}: ${x.length / TASA} s`);
    assert.ok(Math.abs(huecos - c.huecos) < 0.1, `${c.que}: ${huecos} s missing`);
    if (!c.op.sinHora) assert.ok(Math.abs(nivel(x, 1.6, 3) - c.despues) < 0.1, `${c.que}: ${nivel(x, 1.6, 3)} dB after 1.6 s`);
  }
  // What is missing is left out of a level, not read as silence.
  const { x } = deGrabacion(grabacion(uno, { fin: 3, falta: (t) => t >= 1.5 }), DESDE);
  assert.ok(Math.abs(nivel(x, 1, 3) - -6) < 0.1);
  assert.equal(nivel(x, 2, 3), -120);
});

test('the echo and double-talk figures of a recording whose page missed blocks', () => {
  const casos = [
    { que: 'nothing missed', falta: () => false },
    { que: '1.5 s missed while the far end spoke alone', falta: (t) => t >= 3 && t < 4.5 },
    { que: 'a block missed every second', falta: (t) => t % 1 < BLOQUE / TASA },
    { que: '1.5 s missed in double talk', falta: (t) => t >= 15 && t < 16.5 },
  ];
  for (const c of casos) {
    const { x, tasa } = deGrabacion(grabacion(llamada, { falta: c.falta }), DESDE);
    const r = eco(x, tasa, tiempos);
    assert.ok(r.ecoBajoVoz > 40, `${c.que}: the echo ${r.ecoBajoVoz.toFixed(1)} dB under the near voice`);
    assert.ok(Math.abs(r.dobleDb) < 1, `${c.que}: the near voice in double talk at ${r.dobleDb.toFixed(1)} dB`);
    assert.ok(r.tramasBajas < 1, `${c.que}: ${r.tramasBajas.toFixed(1)} % of its frames low`);
  }
});

// Speech's onsets and stops fall anywhere within a 20 ms frame: here the level changes every 10 ms.
function silabas(t) {
  const k = Math.floor(t * 100);
  const azar = (n) => Math.abs(Math.sin(n * 12.9898) * 43758.5453) % 1;
  const nivelDb = azar(k) < 0.3 ? -90 : -14 - 20 * azar(k + 0.5);
  return 10 ** (nivelDb / 20) * Math.SQRT2 * Math.sin(2 * Math.PI * 300 * t);
}

test('the near voice in double talk is matched wherever it falls against the frames', () => {
  // `tarde` ms after the double talk's start; `corte`: [s, ms] the far jitter buffer cut out there
  // (all after it plays that much sooner); `baja`: the stretches of double talk the near end lost 20 dB of.
  const casos = [
    { que: 'on the frames', tarde: 0, bajas: [0, 1] },
    { que: '5 ms past a frame', tarde: 5, bajas: [0, 1] },
    { que: 'half a frame past', tarde: 10, bajas: [0, 1] },
    { que: '15 ms past a frame', tarde: 15, bajas: [0, 1] },
    { que: '37 ms late', tarde: 37, bajas: [0, 1] },
    { que: 'the jitter buffer cut 7 ms out', tarde: 10, corte: [19.03, 7], bajas: [0, 1] },
    // What the near end really lost stays counted wherever it falls: a tenth of the time.
    { que: '100 ms of each second 20 dB low', tarde: 10, baja: (t) => t % 1 >= 0.3 && t % 1 < 0.4, bajas: [8, 13] },
  ];
  for (const c of casos) {
    const { tConjunto, tSolo, tCerca, tFin } = tiempos;
    const enDoble = (t) => {
      const [en, ms] = c.corte ?? [Infinity, 0];
      const s = t - tConjunto - c.tarde / 1000 + (t >= en ? ms / 1000 : 0);
      return s < 0 || s >= tSolo - tConjunto - 0.1 ? 0 : silabas(s) * (c.baja?.(s) ? 0.1 : 1);
    };
    const senal = (t) =>
      t < tConjunto ? 0.001 * Math.sin(2 * Math.PI * 500 * t)
      : t < tSolo + 0.5 ? enDoble(t)
      : t >= tCerca && t < tFin - 0.1 ? silabas(t - tCerca)
      : 0;
    const { x, tasa } = deGrabacion(grabacion(senal), DESDE);
    const r = eco(x, tasa, tiempos);
    assert.ok(r.tramasBajas >= c.bajas[0] && r.tramasBajas <= c.bajas[1], `${c.que}: ${r.tramasBajas.toFixed(1)} % of its frames low`);
    if (!c.baja) assert.ok(Math.abs(r.dobleDb) < 1, `${c.que}: the near voice in double talk at ${r.dobleDb.toFixed(1)} dB`);
  }
});
