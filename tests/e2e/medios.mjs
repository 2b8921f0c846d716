// Real media for the call tests: a private PulseAudio daemon (a null sink as the loudspeaker, a
// sine source as the microphone) and Chromium users with fake devices on the client's own page.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const RAIZ = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const espera = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls until `condicion` answers something truthy; the limit only guards against a hang. */
export async function hasta(condicion, limite = 60000, que = 'la condición') {
  let ultimo;
  for (const fin = Date.now() + limite; Date.now() < fin; ) {
    ultimo = await condicion();
    if (ultimo) return ultimo;
    await espera(200);
  }
  throw new Error(`tiempo agotado esperando ${que} (último: ${JSON.stringify(ultimo)})`);
}

const sinBus = ({ DBUS_SESSION_BUS_ADDRESS: _, DISPLAY: __, WAYLAND_DISPLAY: ___, ...resto }) => resto;

/**
 * A PulseAudio daemon of this run only. The default sink "parlante" is a null sink (what the
 * client plays lands on its monitor); the default source "microfono" plays a steady tone.
 * `entorno` points a process at it.
 * The tone is played into a null sink whose monitor is the microphone: the daemon's own sine
 * source hands GStreamer's pulsesrc one buffer and then nothing more.
 */
export async function iniciarSonido({ frecuencia = 440 } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'tarvelan-pulse-'));
  const socket = path.join(dir, 'pulse.sock');
  const entorno = { PULSE_SERVER: `unix:${socket}`, PULSE_COOKIE: path.join(dir, 'cookie') };
  const daemon = spawn(
    'setpriv',
    [
      // CTest ends a test past its time limit by killing its process alone: the daemon, which never
      // exits by itself, dies with the process that started it.
      '--pdeathsig',
      'KILL',
      'pulseaudio',
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--disable-shm=yes',
      '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      '-L', 'module-null-sink sink_name=parlante rate=48000',
      // A second sink whose monitor is a microphone that plays whatever is sent to "boca".
      '-L', 'module-null-sink sink_name=boca rate=48000',
      '-L', 'module-null-sink sink_name=tono rate=48000',
      // Where a browser plays, apart from the client's loudspeaker.
      '-L', 'module-null-sink sink_name=navegador rate=48000',
      '-L', 'module-remap-source source_name=microfono master=tono.monitor',
      '-L', 'module-remap-source source_name=microfono_boca master=boca.monitor',
    ],
    // Off the session bus (found through the display too): a second daemon on it, another test's run
    // beside this one, fails to start because the first holds the daemon's bus name.
    { env: { ...sinBus(process.env), HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir, ...entorno }, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let error = '';
  daemon.stderr.on('data', (b) => (error += b));
  const pactl = (...args) => execFileSync('pactl', args, { env: { ...process.env, ...entorno }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  await hasta(
    () => {
      if (daemon.exitCode !== null) throw new Error(`pulseaudio terminó: ${error}`);
      try {
        pactl('info');
        return true;
      } catch {
        return false;
      }
    },
    30000,
    'a pulseaudio',
  );
  pactl('set-default-sink', 'parlante');
  pactl('set-default-source', 'microfono');
  const tono = tocarTono(entorno, frecuencia);
  return {
    entorno,
    pactl,
    /** RMS (0–1) of `ms` of what reached the loudspeaker. */
    nivelSalida: (ms = 500) => nivelDe(entorno, 'parlante.monitor', ms),
    /** What reached the loudspeaker over the last `ms`: its strongest frequency and its RMS. */
    async frecuenciaSalida(ms = 400) {
      const x = await grabar(entorno, 'parlante.monitor', ms);
      return { hz: frecuenciaPrincipal(x), nivel: rms(x) };
    },
    /** Plays mono 48 kHz s16le samples into the "microfono_boca" microphone. */
    hablar(muestras) {
      const p = spawn('pacat', ['--playback', '-d', 'boca', '--raw', '--format=s16le', '--channels=1', '--rate=48000', '--latency-msec=10'], {
        env: { ...process.env, ...entorno },
        stdio: ['pipe', 'ignore', 'ignore'],
      });
      p.stdin.end(Buffer.from(muestras.buffer, muestras.byteOffset, muestras.byteLength));
      return new Promise((r) => p.on('exit', r));
    },
    cerrar() {
      tono.kill('SIGTERM');
      daemon.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** A steady sine (half of full scale) played into the "tono" sink for as long as the process lives. */
function tocarTono(entorno, frecuencia) {
  const p = spawn('pacat', ['--playback', '-d', 'tono', '--raw', '--format=s16le', '--channels=1', '--rate=48000', '--latency-msec=50'], {
    env: { ...process.env, ...entorno },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  // 100 ms holding whole periods, so the chunks join without a step.
  const periodo = 48000 / frecuencia;
  const muestras = Math.round(Math.round(4800 / periodo) * periodo);
  const trozo = Buffer.alloc(muestras * 2);
  for (let i = 0; i < muestras; i++) trozo.writeInt16LE(Math.round(16384 * Math.sin((2 * Math.PI * i) / periodo)), i * 2);
  // pacat takes samples at the daemon's pace: the pipe's back-pressure keeps this in step.
  const escribir = () => {
    while (p.stdin.writable && p.stdin.write(trozo));
  };
  p.stdin.on('drain', escribir);
  p.stdin.on('error', () => {});
  escribir();
  return p;
}

/** Records `ms` of a PulseAudio source (mono 48 kHz) as samples from -1 to 1. */
function grabar(entorno, fuente, ms) {
  return new Promise((resolve, reject) => {
    const p = spawn('parec', ['-d', fuente, '--raw', '--format=s16le', '--channels=1', '--rate=48000', '--latency-msec=20'], {
      env: { ...process.env, ...entorno },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const trozos = [];
    let bytes = 0;
    const quiero = Math.round((48000 * 2 * ms) / 1000);
    p.stdout.on('data', (b) => {
      trozos.push(b);
      bytes += b.length;
      if (bytes >= quiero) p.kill('SIGTERM');
    });
    p.on('error', reject);
    p.on('exit', () => {
      const todo = Buffer.concat(trozos);
      const x = new Float64Array(Math.floor(todo.length / 2));
      for (let i = 0; i < x.length; i++) x[i] = todo.readInt16LE(i * 2) / 32768;
      resolve(x);
    });
  });
}

const rms = (x) => (x.length ? Math.sqrt(x.reduce((s, v) => s + v * v, 0) / x.length) : 0);

/** Records `ms` of a PulseAudio source (mono 48 kHz) and answers its RMS from 0 to 1. */
export const nivelDe = async (entorno, fuente, ms) => rms(await grabar(entorno, fuente, ms));

/**
 * The strongest frequency (Hz) in the last 8192 samples of `x` at 48 kHz: a Hann window and a
 * radix-2 FFT, resolution about 6 Hz.
 */
export function frecuenciaPrincipal(x) {
  const n = 8192;
  if (x.length < n) return 0;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < n; i++) re[i] = x[x.length - n + i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
  for (let i = 1, j = 0; i < n; i++) {
    let b = n >> 1;
    for (; j & b; b >>= 1) j ^= b;
    j |= b;
    if (i < j) [re[i], re[j], im[i], im[j]] = [re[j], re[i], im[j], im[i]];
  }
  for (let len = 2; len <= n; len <<= 1) {
    const a = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len)
      for (let k = 0; k < len / 2; k++) {
        const [c, s] = [Math.cos(a * k), Math.sin(a * k)];
        const [u, v] = [i + k, i + k + len / 2];
        const tr = re[v] * c - im[v] * s;
        const ti = re[v] * s + im[v] * c;
        [re[v], im[v]] = [re[u] - tr, im[u] - ti];
        [re[u], im[u]] = [re[u] + tr, im[u] + ti];
      }
  }
  let mejor = 1;
  for (let k = 2; k < n / 2; k++) if (re[k] ** 2 + im[k] ** 2 > re[mejor] ** 2 + im[mejor] ** 2) mejor = k;
  return (mejor * 48000) / n;
}

/** The page the client embeds (its API base is the stand-in's loopback port), served over HTTP. */
export async function servirPagina(binario) {
  const raiz = [path.join(path.dirname(binario), 'src', 'shell', 'web-dist'), path.join(path.dirname(binario), 'web-dist')].find((d) =>
    existsSync(path.join(d, 'index.html')),
  );
  if (!raiz) throw new Error('no está la página construida junto al ejecutable');
  const tipos = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.png': 'image/png' };
  const s = http.createServer((req, res) => {
    const ruta = path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let archivo = path.join(raiz, ruta);
    if (!archivo.startsWith(raiz) || !existsSync(archivo) || ruta.endsWith('/')) archivo = path.join(raiz, 'index.html');
    res.writeHead(200, { 'Content-Type': tipos[path.extname(archivo)] ?? 'application/octet-stream' });
    res.end(readFileSync(archivo));
  });
  await new Promise((ok) => s.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${s.address().port}`,
    cerrar: () => new Promise((ok) => (s.closeAllConnections(), s.close(() => ok()))),
  };
}

/** Every peer connection of a Chromium page, for the tests to read their statistics. */
export const REGISTRAR_CONEXIONES = () => {
  const Original = window.RTCPeerConnection;
  const todas = [];
  window.__conexiones = todas;
  window.RTCPeerConnection = class extends Original {
    constructor(c) {
      super(c);
      todas.push(this);
    }
  };
};

/**
 * A browser started in the run's own session, and the address its automation port printed.
 * Playwright's and Puppeteer's launches make the browser the leader of a session of its own. There,
 * on two cores kept busy by spinning processes of the run's session, every ordinary thread of
 * Chromium stood runnable and unrun for 45–110 s at a time while only its real-time audio threads
 * ran (the calls stopped both ways and its page answered nothing), and Firefox took more than
 * 120 s to start or left a page's set-up unanswered for 300 s; in the run's session neither was
 * seen. Under `setpriv --pdeathsig KILL`, as the sound server: a test killed at its time limit takes
 * the browser with it.
 */
async function navegadorEnLaSesion(nombre, programa, args, env, patron, perfil) {
  const proceso = spawn('setpriv', ['--pdeathsig', 'KILL', programa, ...args], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const fin = new Promise((r) => proceso.once('exit', r));
  const cerrar = async () => {
    proceso.kill('SIGTERM');
    const reloj = setTimeout(() => proceso.kill('SIGKILL'), 10000);
    await fin;
    clearTimeout(reloj);
    // Its helper processes go a moment after it and may still write there: asked again a few times,
    // and a folder left in the temporary directory fails nothing.
    try {
      rmSync(perfil, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch {}
  };
  let salida = '';
  let leer;
  let reloj;
  try {
    const direccion = await new Promise((ok, mal) => {
      leer = (b) => {
        salida += b;
        const m = patron.exec(salida);
        if (m) ok(m[1]);
      };
      proceso.stderr.on('data', leer);
      proceso.once('exit', (c) => mal(new Error(`${nombre} terminó al arrancar (${c}): ${salida.slice(-2000)}`)));
      // A hang guard: on two busy cores a browser took more than 30 s to start.
      reloj = setTimeout(() => mal(new Error(`${nombre} no abrió su puerto en 120 s: ${salida.slice(-2000)}`)), 120000);
    });
    return { proceso, direccion, cerrar };
  } catch (e) {
    await cerrar();
    throw e;
  } finally {
    clearTimeout(reloj);
    // Its later messages are left unread.
    proceso.stderr.off('data', leer);
    proceso.stderr.resume();
  }
}

/** Closing a browser Playwright only connected to leaves it running: close stops it too. */
async function conectado(conectar, cerrar) {
  let navegador;
  try {
    navegador = await conectar();
  } catch (e) {
    await cerrar();
    throw e;
  }
  const desconectar = navegador.close.bind(navegador);
  navegador.close = async () => {
    await desconectar().catch(() => {});
    await cerrar();
  };
  return navegador;
}

/**
 * Chromium with fake media devices (a beeping microphone, a moving fake screen), permissions
 * granted and autoplay allowed. It never reaches the run's PulseAudio: what it hears is measured
 * from its statistics, and only the client may play into the null sink. Driven over its DevTools port.
 */
export async function lanzarChromium({ pulse = null, extra = [] } = {}) {
  const { chromium } = createRequire(path.join(RAIZ, 'web', 'package.json'))('playwright-core');
  const perfil = mkdtempSync(path.join(tmpdir(), 'tarvelan-chromium-'));
  const args = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    // What Playwright's launch adds that these pages need: no throttling of pages in the background,
    // and no keyring.
    '--disable-background-timer-throttling',
    '--disable-backgrounding-occluded-windows',
    '--disable-renderer-backgrounding',
    '--disable-field-trial-config',
    '--disable-hang-monitor',
    '--disable-ipc-flooding-protection',
    '--disable-dev-shm-usage',
    '--password-store=basic',
    '--use-mock-keychain',
    `--user-data-dir=${perfil}`,
    '--remote-debugging-port=0',
    // The benchmark listens to what it plays; the tests keep it quiet.
    ...(pulse ? [] : ['--mute-audio', '--use-fake-device-for-media-stream']),
    '--use-fake-ui-for-media-stream',
    '--auto-select-desktop-capture-source=Entire screen',
    '--autoplay-policy=no-user-gesture-required',
    ...extra,
    'about:blank',
  ];
  const { direccion, cerrar } = await navegadorEnLaSesion(
    'Chromium',
    '/usr/bin/chromium',
    args,
    // With `pulse` (the benchmark) it uses that server's microphone and loudspeaker.
    { ...process.env, ...(pulse ?? { PULSE_SERVER: 'unix:/nonexistent' }) },
    /DevTools listening on (ws:\/\/\S+)/,
    perfil,
  );
  return conectado(() => chromium.connectOverCDP(direccion, { timeout: 120000 }), cerrar);
}

/**
 * Debian's Firefox ESR driven over WebDriver BiDi, with fake media (a 1 kHz microphone unless
 * `tono` says otherwise) and no permission prompts. Host addresses go in the clear: libnice cannot
 * resolve Firefox's mDNS names, and loopback is offered for machines without another interface.
 * Its web audio runs only with an audio server: it plays into the "navegador" sink of `sonido`.
 * Started in the run's own session like Chromium, with the profile Puppeteer's launch would write.
 */
export async function lanzarFirefox(sonido, { tono = 1000 } = {}) {
  const requerir = createRequire(path.join(RAIZ, 'web', 'package.json'));
  const puppeteer = requerir('puppeteer-core');
  const { createProfile } = requerir('@puppeteer/browsers');
  const perfil = mkdtempSync(path.join(tmpdir(), 'tarvelan-firefox-'));
  await createProfile('firefox', {
    path: perfil,
    preferences: {
      'media.navigator.streams.fake': true,
      'media.navigator.permission.disabled': true,
      'media.navigator.audio.fake_frequency': tono,
      'media.autoplay.default': 0,
      'media.autoplay.block-webaudio': false,
      'media.peerconnection.ice.obfuscate_host_addresses': false,
      'media.peerconnection.ice.loopback': true,
      // What Puppeteer's launch adds: one content process for every page.
      'fission.webContentIsolationStrategy': 0,
    },
  });
  const { proceso, direccion, cerrar } = await navegadorEnLaSesion(
    'Firefox',
    '/usr/bin/firefox-esr',
    ['--headless', '--profile', perfil, '--remote-debugging-port=0', 'about:blank'],
    { ...process.env, ...sonido.entorno, PULSE_SINK: 'navegador' },
    // The whole address: the line may come in pieces.
    /WebDriver BiDi listening on (ws:\/\/\S+)\s/,
    perfil,
  );
  const navegador = await conectado(
    () =>
      puppeteer.connect({
        browserWSEndpoint: `${direccion}/session`,
        protocol: 'webDriverBiDi',
        // A hang guard: once on two busy cores its first BiDi session took more than the default 180 s.
        protocolTimeout: 300000,
      }),
    cerrar,
  );
  /** Ends it with every process it started at once, as a crash would. */
  navegador.matar = () => {
    for (const pid of arbol(proceso.pid))
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
  };
  return navegador;
}

/** Every process's children by its parent's pid, read from /proc. */
export function hijosDeProcesos() {
  const hijos = new Map();
  for (const p of readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      // The parent is the fourth field, after the name in parentheses (which may hold spaces).
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!hijos.has(ppid)) hijos.set(ppid, []);
      hijos.get(ppid).push(Number(p));
    } catch {}
  }
  return hijos;
}

/** A process and every process under it, read from /proc. */
export function arbol(raiz) {
  const hijos = hijosDeProcesos();
  const todos = [];
  for (const pendientes = [raiz]; pendientes.length; ) {
    const pid = pendientes.pop();
    todos.push(pid);
    pendientes.push(...(hijos.get(pid) ?? []));
  }
  return todos;
}


/** A Chromium user signed in on the client's page. */
export async function usuarioChromium(navegador, url, email) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 }, permissions: ['microphone', 'camera'] });
  // Every step's hang guard the same as the call tests' waits (Playwright's own is 30 s).
  contexto.setDefaultTimeout(60000);
  const p = await contexto.newPage();
  await p.addInitScript(REGISTRAR_CONEXIONES);
  await p.goto(url);
  await p.fill('input[name=email]', email);
  await p.fill('input[name=password]', 'demo1234');
  await p.click('button.auth-submit');
  await p.waitForSelector('.sidebar', { timeout: 60000 });
  return { pagina: p, cerrar: () => contexto.close() };
}

/**
 * A browser page's answer within `ms`. Playwright's evaluations have no limit of their own: once,
 * alone on two busy cores, a call's page never answered one (its statistics), and the whole file
 * waited for CTest's limit instead of that step failing.
 */
export function aTiempo(promesa, que, ms = 60000) {
  let reloj;
  const limite = new Promise((_, mal) => {
    reloj = setTimeout(() => mal(new Error(`${que}: la página no respondió en ${ms / 1000} s`)), ms);
  });
  return Promise.race([promesa, limite]).finally(() => clearTimeout(reloj));
}

/** Inbound RTP of a Chromium page: audio bytes and packets, the highest audio level, decoded video frames. */
export function entrantesChromium(p) {
  return aTiempo(p.evaluate(async () => {
    let audioBytes = 0;
    let audioPaquetes = 0;
    let nivel = 0;
    let cuadros = 0;
    let abiertas = 0;
    for (const pc of window.__conexiones ?? []) {
      if (pc.connectionState === 'closed') continue;
      abiertas++;
      (await pc.getStats()).forEach((r) => {
        if (r.type !== 'inbound-rtp') return;
        if (r.kind === 'audio') {
          audioBytes += r.bytesReceived ?? 0;
          audioPaquetes += r.packetsReceived ?? 0;
          nivel = Math.max(nivel, r.audioLevel ?? 0);
        }
        if (r.kind === 'video') cuadros += r.framesDecoded ?? 0;
      });
    }
    return { audioBytes, audioPaquetes, nivel, cuadros, abiertas };
  }), 'las estadísticas de Chromium');
}

// ---- a client's call engine and call bar, through its driver ----

/** A framework command of the client's own bridge, as the page calls it. */
export const rtc = (dr, cmd, args = {}) =>
  dr.ejecutarAsync(
    `const listo = arguments[arguments.length - 1];
     window.__TARVELAN__.invoke(${JSON.stringify(`marco:rtc|${cmd}`)}, ${JSON.stringify(args)}).then(listo, (e) => listo({ error: String(e) }));`,
  );

/** Records the ids of the links the engine reports on (the bridge is frozen: its events are heard). */
export const espiarEnlaces = (dr) =>
  dr.ejecutar(`
    if (window.__idsRtc) return true;
    const ids = (window.__idsRtc = []);
    const anotar = (e) => e && typeof e.id === 'string' && !ids.includes(e.id) && ids.push(e.id);
    window.__TARVELAN__.listen('rtc-estado', anotar);
    window.__TARVELAN__.listen('rtc-candidato', anotar);
    return true;`);

/** Sums of the client's open links: bytes and packets in and out, and how many links answer. */
export async function estadisticas(dr) {
  const ids = await dr.ejecutar('return window.__idsRtc ?? []');
  let recibidos = 0;
  let enviados = 0;
  let paquetesRecibidos = 0;
  let paquetesEnviados = 0;
  let abiertos = 0;
  for (const id of ids) {
    const r = await rtc(dr, 'estadisticas', { id });
    if (!r || r.error) continue;
    abiertos++;
    recibidos += r.bytesRecibidos ?? 0;
    enviados += r.bytesEnviados ?? 0;
    paquetesRecibidos += r.paquetesRecibidos ?? 0;
    paquetesEnviados += r.paquetesEnviados ?? 0;
  }
  return { recibidos, enviados, paquetesRecibidos, paquetesEnviados, abiertos };
}

/** Waits until what `leer` answers is above what it answered first. */
export async function crece(leer, que) {
  const antes = await leer();
  await hasta(async () => (await leer()) > antes, 60000, que);
}

/** In the call with every participant connected. */
export const enLlamada = (dr) =>
  dr.hasta(`return !!document.querySelector('.topbar .ll-barra') && document.querySelectorAll('.ll-persona.conectando').length === 0`, 60000);

export async function colgar(dr) {
  await dr.clickEn('.ll-barra [data-accion="colgar"]');
  await dr.hasta(`return !document.querySelector('.ll-barra')`);
}

/** Opens the chat window with a friend from the friends panel; answers the window's selector. */
export async function abrirChat(dr, amigo) {
  if (!(await dr.ejecutar(`return !!document.querySelector('.ci-panel')`))) await dr.clickEn('.btn-amigos');
  await dr.clickEn(`.ci-fila[data-amigo="${amigo}"]`);
  return `.ci-ventana[data-ventana="${amigo}"]`;
}
