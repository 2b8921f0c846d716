// One call in the room of sala.mjs, measured: the near end (the engine through motor_rtc_cli, or a
// Chromium page with its own audio processing, for reference) plays into the room's loudspeaker and
// listens on its microphone; the far end (a Chromium or Firefox page) sends speech and records what
// it receives. Phases: the far end alone (its echo), both talking, the near end alone.
// Answers what the far end's statistics and recording show and what the near loudspeaker played.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { arrancarMotor, cruzar } from './motor_linea.mjs';
import { prepararPagina } from './pagina_rtc.mjs';
import { arbol, lanzarChromium, lanzarFirefox } from '../e2e/medios.mjs';
import { TASA, abrirSala, deGrabacion, estirado, leerWav, nivel, ocultacion, prepararVozPagina, recortar, silencioEmitiendo, silencioMasLargo, tramas, voces } from './sala.mjs';

const espera = (ms) => new Promise((r) => setTimeout(r, ms));

function chromiumEnSala(sala, { cercano = false, marca = '' } = {}) {
  return lanzarChromium({
    // The near Chromium uses the room; a far one plays apart and sends what its page gives it.
    pulse: { ...sala.entorno, PULSE_SINK: cercano ? 'parlante' : 'navegador', PULSE_SOURCE: 'microfono' },
    extra: [...(cercano ? [] : ['--use-fake-device-for-media-stream']), ...(marca ? [marca] : [])],
  });
}

async function paginaEn(navegador, servidor) {
  const p = await navegador.newPage();
  await p.goto(`http://127.0.0.1:${servidor.address().port}/`);
  await p.evaluate(prepararPagina);
  await p.evaluate(prepararVozPagina);
  return p;
}

/** Candidates each way until both pages' links connect. */
async function unirPaginas(a, b) {
  const oferta = await a.evaluate(() => window.ofrecer());
  const resp = await b.evaluate((o) => window.responder(o), oferta);
  await a.evaluate((r) => window.pc.setRemoteDescription(r), resp);
  const dados = [new Set(), new Set()];
  for (const fin = Date.now() + 60000; Date.now() < fin; ) {
    for (const [i, [de, a_]] of [[a, b], [b, a]].entries()) {
      for (const c of await de.evaluate(() => window.local)) {
        const k = JSON.stringify(c);
        if (dados[i].has(k)) continue;
        dados[i].add(k);
        await a_.evaluate((c) => window.pc.addIceCandidate(c), c);
      }
    }
    const estados = await Promise.all([a, b].map((p) => p.evaluate(() => window.pc.connectionState)));
    if (estados.every((e) => e === 'connected')) return;
    await espera(100);
  }
  throw new Error('sin conexión entre los navegadores');
}

/**
 * `cercano`: 'motor' (needs `cli`) or 'chromium'; `lejano`: 'chromium' or 'firefox'; `retardo` ms of
 * the room (and `ganancia` dB on its way, else the room's own); `solo` seconds of the far end alone,
 * then both talking and the near end alone for as long as its speech lasts. With `cpu`, also each
 * end's CPU over the call ([near, far]; a far Firefox is not measured). Without `grabar` the far end
 * records nothing (a call of many minutes) and the echo figures are left out.
 */
export async function medirLlamada({ cli, cercano = 'motor', lejano = 'chromium', retardo = 110, ganancia, solo = 12, cpu = false, grabar = true }) {
  const marca = `--tarvelan-sala=${process.pid}-${Date.now()}`;
  const dir = mkdtempSync(path.join(tmpdir(), 'tarvelan-voces-'));
  const { lejos, cerca } = voces(dir);
  const b64Lejos = readFileSync(lejos).toString('base64');
  const durCerca = leerWav(cerca).x.length / leerWav(cerca).tasa;
  const sala = await abrirSala({ retardo, ganancia });
  const servidor = createServer((_, r) => r.end('<!doctype html><title>rtc</title>'));
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  const cerrar = [];
  try {
    const navLejos = lejano === 'firefox' ? await lanzarFirefox(sala) : await chromiumEnSala(sala, { marca: `${marca}-lejos` });
    cerrar.push(() => navLejos.close());
    const far = await paginaEn(navLejos, servidor);
    await far.evaluate(() => window.abrir());
    let near;
    if (cercano === 'motor') {
      const motor = arrancarMotor(cli, { ...sala.entorno, RTC_MIC: '', RTC_SALIDA: '' });
      cerrar.push(() => motor.cerrar());
      await motor.cmd('microfono', { id: null });
      await motor.cmd('crear', { id: 'sala', iceServers: [] });
      const oferta = await motor.cmd('oferta', { id: 'sala' });
      const resp = await far.evaluate((o) => window.responder(o), oferta);
      await motor.cmd('remota', { id: 'sala', ...resp });
      await cruzar(motor, 'sala', () => far.evaluate(() => window.local), (c) => far.evaluate((c) => window.pc.addIceCandidate(c), c));
      near = { raiz: motor.pid };
    } else {
      const navCerca = await chromiumEnSala(sala, { cercano: true, marca: `${marca}-cerca` });
      cerrar.push(() => navCerca.close());
      const p = await paginaEn(navCerca, servidor);
      await p.evaluate(() => window.abrir());
      await unirPaginas(p, far);
      near = { raiz: procesoCon(`${marca}-cerca`) };
    }
    // Sound both ways before anything is measured.
    for (const fin = Date.now() + 60000; ; ) {
      const r = await far.evaluate(() => window.recepcion());
      if (r.paquetes > 50) break;
      if (Date.now() > fin) throw new Error('no llega el audio del extremo cercano');
      await espera(200);
    }
    await far.evaluate((b) => window.hablarArchivo(b), b64Lejos);
    if (grabar) await far.evaluate(() => window.empezarGrabacion());
    await far.evaluate(() => window.seguirEnvio());
    const t0 = Date.now();
    const salida = sala.grabar('parlante.monitor');
    const r0 = await far.evaluate(() => window.recepcion());
    const seg = () => (Date.now() - t0) / 1000;
    const carga = cpu ? medirCpu([near.raiz, lejano === 'chromium' ? procesoCon(`${marca}-lejos`) : null]) : null;
    // The far end alone, then both, then the near end alone.
    await espera(solo * 1000);
    const tConjunto = seg();
    const rConjunto = await far.evaluate(() => window.recepcion());
    await sala.hablar(cerca);
    const tSolo = seg();
    await far.evaluate(() => window.callar(true));
    // Its last words reach the loudspeaker after the path's delay: the near end alone starts then.
    await espera(1000);
    const tCerca = seg();
    await sala.hablar(cerca);
    const tFin = seg();
    const r1 = await far.evaluate(() => window.recepcion());
    const envios = await far.evaluate(() => window.envio());
    const cpus = carga ? carga.fin() : null;
    const parlante = await salida.parar();
    const grabado = grabar ? deGrabacion(await far.evaluate(() => window.grabacion()), t0) : null;
    return {
      ocultacion: ocultacion(r0, r1),
      ...(grabado ? eco(grabado.x, grabado.tasa, { tConjunto, tSolo, tCerca, tFin, durCerca }) : {}),
      // What the far end's jitter buffer cut out or stretched while the near voice was compared: a
      // browser starved of CPU lets its buffer grow, then plays it faster, and its recording of the near
      // voice no longer matches frame by frame (up to a quarter of them then read as 10 dB low, though
      // what the engine sent had 2–5 %).
      estiradoLejos: estirado(rConjunto, r1),
      // While the far end speaks (its own pauses are shorter than this).
      silencio: silencioMasLargo(parlante.subarray(Math.round(1 * TASA), Math.round(tSolo * TASA))) / TASA,
      // The same, counting only while the far end was sending: a browser starved of CPU stops.
      silencioEmitiendo: silencioEmitiendo(parlante.subarray(Math.round(1 * TASA), Math.round(tSolo * TASA)), salida.inicio() + 1000, envios) / TASA,
      pausaFuente: silencioMasLargo(recortar(leerWav(lejos).x), -60, leerWav(lejos).tasa) / leerWav(lejos).tasa,
      cpu: cpus,
    };
  } finally {
    for (const f of cerrar.reverse()) await f().catch(() => {});
    servidor.close();
    sala.cerrar();
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- CPU of each end: its process tree, % of one core (also the call benchmark's) ----

export { arbol };

export function cpuTicks(pids) {
  let t = 0;
  for (const pid of pids) {
    try {
      const f = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const c = f.slice(f.lastIndexOf(')') + 2).split(' ');
      t += Number(c[11]) + Number(c[12]);
    } catch {}
  }
  return t;
}

/** The topmost process whose command line holds `marca`. */
export function procesoCon(marca) {
  const con = readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(marca);
    } catch {
      return false;
    }
  }).map(Number);
  return con.find((pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !con.includes(Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
  });
}

/** CPU of each tree (null: not measured) from now until `fin()`. */
function medirCpu(raices) {
  const t0 = performance.now();
  const antes = raices.map((r) => (r ? cpuTicks(arbol(r)) : 0));
  return {
    fin: () => {
      const s = (performance.now() - t0) / 1000;
      return raices.map((r, i) => (r ? ((cpuTicks(arbol(r)) - antes[i]) / 100 / s) * 100 : null));
    },
  };
}

/**
 * From the far end's recording: the echo it heard while alone (after 5 s) under the near voice
 * alone (dB), and in double talk the near voice's level against alone and the share of its 20 ms
 * frames 10 dB low or more (the near speech's frames matched by their envelope). The far end's jitter
 * buffer shortens or stretches what it plays as its delay changes (Chromium removed a second of a
 * 40 s call on a loaded machine): matched with one offset for the whole speech, its frames then fell
 * on others and counted as low though nothing was lost, so each second of speech is matched again,
 * within `kDeriva` frames of the second before. Matched to the millisecond, not to the frame: the
 * near voice falls anywhere against the frames, and half a frame off, a frame that held a syllable's
 * start alone was compared with one that held mostly the silence before it (a perfect call read up
 * to 1 % of espeak-ng's frames low).
 */
const kDeriva = 5;
export function eco(x, tasa, { tConjunto, tSolo, tCerca, tFin }) {
  const ecoDb = nivel(x, 5, tConjunto - 0.2, tasa);
  const cercaDb = nivel(x, tCerca, tFin, tasa);
  const sola = tramas(x.subarray(Math.floor(tCerca * tasa), Math.floor(tFin * tasa)), tasa);
  // The double talk's level over any 20 ms from any sample, by running sums.
  const doble = x.subarray(Math.floor(tConjunto * tasa), Math.floor(tSolo * tasa) + tasa);
  const trama = Math.round(tasa / 50);
  const ms = Math.round(tasa / 1000);
  const suma = new Float64Array(doble.length + 1);
  const faltan = new Uint32Array(doble.length + 1);
  for (let i = 0; i < doble.length; i++) {
    const v = doble[i];
    suma[i + 1] = suma[i] + (Number.isNaN(v) ? 0 : v * v);
    faltan[i + 1] = faltan[i] + (Number.isNaN(v) ? 1 : 0);
  }
  // Frames the far page missed (NaN) are left out on either side.
  const nivelDesde = (m) => {
    if (m < 0 || m + trama > doble.length) return -120;
    if (faltan[m + trama] > faltan[m]) return NaN;
    return 10 * Math.log10((suma[m + trama] - suma[m]) / trama + 1e-12);
  };
  const tope = Math.max(...sola.filter((v) => !Number.isNaN(v)));
  const activas = sola.map((v, i) => [v, i]).filter(([v]) => v > tope - 30);
  // `d`: samples from a frame of the near voice alone to its match in double talk.
  const desvio = (lista, d) => {
    let s = 0;
    let n = 0;
    for (const [v, i] of lista) {
      const w = nivelDesde(i * trama + d);
      if (Number.isNaN(w)) continue;
      s += Math.abs(w - v);
      n++;
    }
    return n ? s / n : Infinity;
  };
  const mejorEntre = (lista, desde, hasta, paso) => {
    let mejor = desde;
    let menor = desvio(lista, desde);
    for (let d = desde + paso; d <= hasta; d += paso) {
      const v = desvio(lista, d);
      if (v < menor) [mejor, menor] = [d, v];
    }
    return mejor;
  };
  // The same speech both times: first the offset where the envelopes agree best (within ±1 s).
  let desfase = mejorEntre(activas, -50 * trama, 50 * trama, trama);
  desfase = mejorEntre(activas, desfase - trama, desfase + trama, ms);
  let bajas = 0;
  let contadas = 0;
  let sumaSola = 0;
  let sumaDoble = 0;
  const porSegundo = 1000 / 20;
  for (let desde = 0; desde < sola.length; desde += porSegundo) {
    const tramo = activas.filter(([, i]) => i >= desde && i < desde + porSegundo);
    if (!tramo.length) continue;
    desfase = mejorEntre(tramo, desfase - kDeriva * trama, desfase + kDeriva * trama, ms);
    for (const [v, i] of tramo) {
      const w = nivelDesde(i * trama + desfase);
      if (Number.isNaN(w)) continue;
      contadas++;
      if (w < v - 10) bajas++;
      sumaSola += 10 ** (v / 10);
      sumaDoble += 10 ** (w / 10);
    }
  }
  return {
    ecoDb,
    cercaDb,
    ecoBajoVoz: cercaDb - ecoDb,
    dobleDb: 10 * Math.log10(sumaDoble / sumaSola),
    tramasBajas: contadas ? (100 * bajas) / contadas : NaN,
  };
}
