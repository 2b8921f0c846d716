// A room for call quality: a private PulseAudio daemon whose loudspeaker ("parlante") reaches the
// microphone ("microfono", the room's monitor) through a delayed, quieter loopback, as a laptop's
// speaker reaches its microphone; recorded speech (espeak-ng) for both ends; and the measures read
// from sound and from a browser peer's own statistics. Shared by the call quality test
// (calidad.mjs) and the call benchmark (tools/bench/llamadas.mjs).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const espera = (ms) => new Promise((r) => setTimeout(r, ms));
export const TASA = 48000;

const sinBus = ({ DBUS_SESSION_BUS_ADDRESS: _, DISPLAY: __, WAYLAND_DISPLAY: ___, ...resto }) => resto;

/**
 * The daemon with its room: `retardo` ms from the loudspeaker to the microphone (0: the monitor
 * straight), about −9 dB on the way (or `ganancia` dB). Sinks: "parlante" (the near end plays there), "sala" (the
 * room: echo and near speech meet there), "navegador" (where a browser peer plays, apart).
 */
export async function abrirSala({ retardo = 110, ganancia } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'tarvelan-sala-'));
  const socket = path.join(dir, 'pulse.sock');
  const entorno = { PULSE_SERVER: `unix:${socket}`, PULSE_COOKIE: path.join(dir, 'cookie') };
  const daemon = spawn(
    'setpriv',
    // Dies with this process, even one killed at a test's time limit.
    ['--pdeathsig', 'KILL', 'pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
      '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      '-L', 'module-null-sink sink_name=parlante rate=48000 channels=1',
      '-L', 'module-null-sink sink_name=sala rate=48000 channels=1',
      '-L', 'module-null-sink sink_name=navegador rate=48000',
      '-L', 'module-remap-source source_name=microfono master=sala.monitor channels=1'],
    { env: { ...sinBus(process.env), HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir, ...entorno }, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let error = '';
  daemon.stderr.on('data', (b) => (error += b));
  const pactl = (...args) => execFileSync('pactl', args, { env: { ...process.env, ...entorno }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  for (const fin = Date.now() + 30000; ; ) {
    if (daemon.exitCode !== null) throw new Error(`pulseaudio terminó: ${error}`);
    try {
      pactl('info');
      break;
    } catch {
      if (Date.now() > fin) throw new Error('pulseaudio no contesta');
      await espera(50);
    }
  }
  // Without adjust_time=0 the loopback's delay wanders under load.
  pactl('load-module', 'module-loopback', 'source=parlante.monitor', 'sink=sala', `latency_msec=${Math.max(retardo, 1)}`,
    'adjust_time=0', 'source_dont_move=true', 'sink_dont_move=true');
  const entrada = pactl('list', 'short', 'sink-inputs').split('\n').find((l) => l.includes('module-loopback'))?.split('\t')[0];
  // PulseAudio's volume scale is cubic: 70 % is about −9 dB.
  const volumen = ganancia === undefined ? 70 : Math.round(100 * 10 ** (ganancia / 60));
  if (entrada) pactl('set-sink-input-volume', entrada, `${volumen}%`);
  pactl('set-default-sink', 'parlante');
  pactl('set-default-source', 'microfono');
  const hijos = new Set();
  return {
    entorno,
    pactl,
    /** Plays a WAV file into the room (the near end's own voice); resolves when it ended. */
    hablar(archivo) {
      const p = spawn('paplay', ['-d', 'sala', '--latency-msec=20', archivo], { env: { ...process.env, ...entorno }, stdio: 'ignore' });
      hijos.add(p);
      return new Promise((r) => p.on('exit', () => (hijos.delete(p), r())));
    },
    /**
     * Records a source (mono 48 kHz) until `parar()`, which answers the samples (−1..1); `inicio()`
     * is the wall-clock time (ms) of the first one.
     */
    grabar(fuente = 'parlante.monitor') {
      const p = spawn('parec', ['-d', fuente, '--raw', '--format=s16le', '--channels=1', `--rate=${TASA}`, '--latency-msec=20'], {
        env: { ...process.env, ...entorno },
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      hijos.add(p);
      const trozos = [];
      let inicio = null;
      p.stdout.on('data', (b) => {
        // The wall-clock time of its first sample: what the other end did then can be read beside it.
        if (inicio === null) inicio = Date.now() - b.length / 2 / (TASA / 1000);
        trozos.push(b);
      });
      return {
        inicio: () => inicio,
        parar: () =>
          new Promise((r) => {
            p.on('exit', () => {
              hijos.delete(p);
              r(muestrasDe(Buffer.concat(trozos)));
            });
            p.kill('SIGTERM');
          }),
      };
    },
    cerrar() {
      for (const p of hijos) p.kill('SIGTERM');
      daemon.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function muestrasDe(b) {
  const x = new Float32Array(Math.floor(b.length / 2));
  for (let i = 0; i < x.length; i++) x[i] = b.readInt16LE(i * 2) / 32768;
  return x;
}

/**
 * Speech from espeak-ng into `dir`: the far end's and the near end's, different voices and words,
 * a few sentences each (the far one's pauses stay under 0.3 s, its silent end cut: `recortar`). Answers the two WAV paths.
 */
export function voces(dir) {
  const lejos = path.join(dir, 'lejos.wav');
  const cerca = path.join(dir, 'cerca.wav');
  // Commas rather than full stops: espeak-ng's pauses stay under 0.3 s.
  execFileSync('espeak-ng', ['-v', 'es', '-s', '165', '-g', '2', '-w', lejos,
    'La partida empieza en cinco minutos, entrad todos al canal de voz, yo llevo el mapa y la brújula, vosotros cubrid la ' +
    'retaguardia mientras cruzamos el río, cuidado con la torre del norte, hay dos arqueros, cuando lleguemos al puente ' +
    'esperad mi señal y atacad juntos']);
  execFileSync('espeak-ng', ['-v', 'en-us', '-p', '70', '-s', '150', '-w', cerca,
    'Hello there, I can hear you now. The castle gate is open and the guards are asleep. ' +
    'Bring the rope and the lantern, we climb the east wall at midnight. Nobody says a word until we are inside.']);
  return { lejos, cerca };
}

/** `x` without its silent end. */
export function recortar(x) {
  let fin = x.length;
  while (fin > 0 && Math.abs(x[fin - 1]) < 0.001) fin--;
  return x.subarray(0, fin);
}

/** Samples of a 16-bit mono WAV file, at its own rate. */
export function leerWav(archivo) {
  const b = readFileSync(archivo);
  let i = 12;
  let tasa = 0;
  while (i + 8 <= b.length) {
    const id = b.toString('ascii', i, i + 4);
    // espeak-ng writes its data chunk's size as 0x7fffffff when it streams.
    const n = b.readUInt32LE(i + 4);
    if (id === 'fmt ') tasa = b.readUInt32LE(i + 12);
    if (id === 'data') return { tasa, x: muestrasDe(b.subarray(i + 8, Math.min(b.length, i + 8 + n))) };
    i += 8 + n + (n & 1);
  }
  throw new Error(`${archivo}: no es un WAV`);
}

// ---- measures from sound ----

/** RMS level (dBFS) of each 20 ms frame of `x` at `tasa`. */
export function tramas(x, tasa = TASA, ms = 20) {
  const n = Math.round((tasa * ms) / 1000);
  const r = [];
  for (let i = 0; i + n <= x.length; i += n) {
    let s = 0;
    for (let k = 0; k < n; k++) s += x[i + k] * x[i + k];
    // A frame a recording missed (NaN) stays NaN: no level at all.
    r.push(10 * Math.log10(s / n + 1e-12));
  }
  return r;
}

/** Power mean (dBFS) of `x` from `desde` to `hasta` seconds, over the samples it holds (not NaN). */
export function nivel(x, desde = 0, hasta = Infinity, tasa = TASA) {
  const a = Math.max(0, Math.floor(desde * tasa));
  const b = Math.min(x.length, Math.floor(hasta * tasa));
  let s = 0;
  let n = 0;
  for (let i = a; i < b; i++)
    if (!Number.isNaN(x[i])) {
      s += x[i] * x[i];
      n++;
    }
  return n > 0 ? 10 * Math.log10(s / n + 1e-12) : -120;
}

/**
 * The longest run of silence in `x`, in samples: consecutive 10 ms blocks whose RMS is under
 * `umbral` dBFS (about what a quiet room reads; a gap in playback reads digital zero) and that
 * `cuenta` (given the sample where the block ends) lets count.
 */
export function silencioMasLargo(x, umbral = -60, tasa = TASA, cuenta = () => true) {
  const n = Math.round(tasa / 100);
  let mejor = 0;
  let run = 0;
  for (let i = 0; i + n <= x.length; i += n) {
    let s = 0;
    for (let k = 0; k < n; k++) s += x[i + k] * x[i + k];
    if (10 * Math.log10(s / n + 1e-12) < umbral && cuenta(i + n)) {
      run += n;
      if (run > mejor && process.env.RTC_TRAZA) console.error(`silencio de ${run} muestras hasta ${(i + n) / tasa} s (tasa ${tasa})`);
      mejor = Math.max(mejor, run);
    } else run = 0;
  }
  return mejor;
}

/**
 * The longest silence (samples, as `silencioMasLargo`) of a recording that began at wall-clock
 * `inicio` ms, counting only the 10 ms blocks while the other end was sending: it sent at least 40
 * packets a second (of its 50) over the 350 ms before the block's last 50 ms, which covers the way
 * from its sender to this loudspeaker. `envios`: its [Date.now(), packets sent so far] every 100 ms.
 * A sender that stalls (a browser starved of CPU stops sending) then does not count against the
 * receiver.
 */
export function silencioEmitiendo(x, inicio, envios, umbral = -60, tasa = TASA) {
  const enviados = (t) => {
    let n = null;
    for (const [te, k] of envios) {
      if (te > t) break;
      n = k;
    }
    return n;
  };
  const emitia = (t) => {
    const a = enviados(t - 400);
    const b = enviados(t - 50);
    return a !== null && b !== null && b - a >= 40 * 0.35;
  };
  return silencioMasLargo(x, umbral, tasa, (fin) => emitia(inicio + (fin * 1000) / tasa));
}

// ---- a browser peer: its voice from a file, what it hears recorded, its own statistics ----

/**
 * Installed in a page after pagina_rtc.mjs's `prepararPagina`: `hablarArchivo(base64)` sends a WAV in
 * a loop instead of the fake microphone (`callar(si)` mutes it), `empezarGrabacion()` records what
 * the peer sends (the received track, at the page's audio rate), `grabacion()` answers it as
 * {tasa, b64, marcas} (`deGrabacion` places it in time), `recepcion()` the inbound audio RTP
 * statistics, and `seguirEnvio()` … `envio()` the packets it sent over time.
 */
export function prepararVozPagina() {
  const w = window;
  w.contexto = () => {
    w.ac = w.ac ?? new AudioContext({ sampleRate: 48000 });
    return w.ac.resume().then(() => w.ac);
  };
  w.hablarArchivo = async (b64) => {
    const ac = await w.contexto();
    const datos = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer;
    const todo = await ac.decodeAudioData(datos);
    // Its silent end cut to 0.1 s, so the loop pauses no longer than the speech does.
    const x = todo.getChannelData(0);
    let fin = x.length;
    while (fin > 0 && Math.abs(x[fin - 1]) < 0.001) fin--;
    const buf = ac.createBuffer(1, Math.min(x.length, fin + Math.round(0.1 * ac.sampleRate)), ac.sampleRate);
    buf.copyToChannel(x.subarray(0, buf.length), 0);
    const fuente = ac.createBufferSource();
    fuente.buffer = buf;
    fuente.loop = true;
    w.ganancia = ac.createGain();
    const destino = ac.createMediaStreamDestination();
    fuente.connect(w.ganancia).connect(destino);
    fuente.start();
    const pista = destino.stream.getAudioTracks()[0];
    for (const s of w.pc.getSenders()) if (s.track?.kind === 'audio') await s.replaceTrack(pista);
    return buf.duration;
  };
  // What the page sent, every 100 ms on its own clock: [Date.now(), packets sent so far].
  w.seguirEnvio = () => {
    w.envios = [];
    w.relojEnvios = setInterval(async () => {
      let n = 0;
      (await w.pc.getStats()).forEach((s) => {
        if (s.type === 'outbound-rtp' && s.kind === 'audio') n += s.packetsSent ?? 0;
      });
      w.envios.push([Date.now(), n]);
    }, 100);
  };
  w.envio = () => {
    clearInterval(w.relojEnvios);
    return w.envios;
  };
  w.callar = (si) => {
    if (w.ganancia) w.ganancia.gain.value = si ? 0 : 1;
  };
  w.empezarGrabacion = async () => {
    const ac = await w.contexto();
    w.grabado = [];
    const nodo = ac.createScriptProcessor(4096, 1, 1);
    // Each block with the wall-clock time (ms) its audio clock plays it at: a busy page's main thread
    // misses blocks (a quarter of a 42 s call on two busy cores), and the ones after them would
    // otherwise be read as that much earlier.
    nodo.onaudioprocess = (e) => {
      const m = ac.getOutputTimestamp?.();
      const ms = m?.performanceTime > 0 ? performance.timeOrigin + m.performanceTime + (e.playbackTime - m.contextTime) * 1000 : null;
      w.grabado.push({ ms, x: new Float32Array(e.inputBuffer.getChannelData(0)) });
    };
    ac.createMediaStreamSource(w.remota).connect(nodo);
    // A script processor runs only while its output goes somewhere.
    const mudo = ac.createGain();
    mudo.gain.value = 0;
    nodo.connect(mudo).connect(ac.destination);
    w.nodoGrabacion = nodo;
  };
  w.grabacion = () => {
    w.nodoGrabacion?.disconnect();
    const n = w.grabado.reduce((s, b) => s + b.x.length, 0);
    const x = new Float32Array(n);
    let i = 0;
    for (const b of w.grabado) x.set(b.x, (i += b.x.length) - b.x.length);
    // Sent as base64 of the float32s: fast enough for a minute of audio.
    const bytes = new Uint8Array(x.buffer);
    let s = '';
    for (let k = 0; k < bytes.length; k += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
    return { tasa: w.ac.sampleRate, b64: btoa(s), marcas: w.grabado.map((b) => [b.ms, b.x.length]) };
  };
  w.recepcion = async () => {
    const r = { paquetes: 0, perdidos: 0, ocultas: 0, muestras: 0, estiradas: 0 };
    (await w.pc.getStats()).forEach((s) => {
      if (s.type !== 'inbound-rtp' || s.kind !== 'audio') return;
      r.paquetes += s.packetsReceived ?? 0;
      r.perdidos += s.packetsLost ?? 0;
      r.ocultas += s.concealedSamples ?? 0;
      r.muestras += s.totalSamplesReceived ?? 0;
      r.estiradas += (s.removedSamplesForAcceleration ?? 0) + (s.insertedSamplesForDeceleration ?? 0);
    });
    return r;
  };
}

/**
 * A page's recording ({tasa, b64, marcas}) as samples from the wall-clock time `desde` (ms) on: each
 * block where its time puts it, what no block covers (the page missed it) NaN, which `nivel` and
 * `tramas` leave out. A block with no time follows the one before.
 */
export function deGrabacion({ tasa, b64, marcas = [] }, desde = null) {
  const b = Buffer.from(b64, 'base64');
  const todo = new Float32Array(b.buffer, b.byteOffset, b.length / 4);
  if (desde === null || !marcas.some(([ms]) => ms !== null)) return { tasa, x: todo };
  const lugares = [];
  let i = 0;
  let siguiente = 0;
  for (const [ms, n] of marcas) {
    const lugar = ms === null ? siguiente : Math.round(((ms - desde) / 1000) * tasa);
    lugares.push([lugar, i, n]);
    i += n;
    siguiente = lugar + n;
  }
  const x = new Float32Array(Math.max(0, ...lugares.map(([l, , n]) => l + n))).fill(NaN);
  for (const [lugar, de, n] of lugares) {
    const bloque = todo.subarray(de, de + n);
    if (lugar >= 0) x.set(bloque, lugar);
    else if (lugar + n > 0) x.set(bloque.subarray(-lugar), 0);
  }
  return { tasa, x };
}

/**
 * Seconds of sound a browser's jitter buffer removed or inserted (time-stretching what it plays)
 * between two `recepcion()` readings, at the engine's 48 kHz.
 */
export function estirado(a, b) {
  return (b.estiradas - a.estiradas) / 48000;
}

/** Concealed share (%) between two `recepcion()` readings. */
export function ocultacion(a, b) {
  const muestras = b.muestras - a.muestras;
  return { pct: muestras > 0 ? (100 * (b.ocultas - a.ocultas)) / muestras : NaN, paquetes: b.paquetes - a.paquetes, perdidos: b.perdidos - a.perdidos };
}
