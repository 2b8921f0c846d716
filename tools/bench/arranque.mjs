#!/usr/bin/env node
// Start-up benchmark: the client and WebKitGTK's MiniBrowser on the same page, side by side.
// node tools/bench/arranque.mjs <tarvelan-launcher> <built page folder> [rounds] [stand-in port]
// Times from asking WebKitWebDriver for a session (which starts the program) until the document
// reports "complete" and until a screen is drawn (in the document, then two animation frames):
// - a new user, with an unlocked keyring as a signed-in desktop has: the sign-in form;
// - the same user started again with the session it saved: the signed-in frame, and the library
//   with its games (its tab pressed as soon as the frame is there, as a user would).
// DETALLE=1 also prints the saved-session start's timeline: the page's requests and marks, and each
// request the shell's scheme served (the page's code), on one clock.
// The client talks to the stand-in on the port its build was made for. Memory: PSS of the UI
// process and its web and network processes, two seconds after the screen was drawn.
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Driver, entornoAislado, iniciarLlavero } from '../../tests/e2e/webdriver.mjs';
import { hijosDeProcesos as hijos } from '../../tests/e2e/medios.mjs';
import { crearServidor } from '../standin/app.mjs';

const [binario, dist, rondasTxt, puertoApiTxt] = process.argv.slice(2);
if (!binario || !dist) {
  console.error('uso: node tools/bench/arranque.mjs <tarvelan-launcher> <carpeta de la página> [rondas]');
  process.exit(2);
}
const rondas = Number(rondasTxt ?? 3);
const MINIBROWSER = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/libexec/webkit2gtk-4.1/MiniBrowser']
  .find(existsSync);
const espera = (ms) => new Promise((r) => setTimeout(r, ms));

const TIPOS = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2', '.woff': 'font/woff' };
function servidorEstatico() {
  const s = http.createServer((req, res) => {
    let ruta = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (ruta === '/') ruta = '/index.html';
    // Against the folder's absolute path: one given relative to here would refuse every file.
    const raiz = path.resolve(dist);
    const archivo = path.join(raiz, path.normalize(ruta));
    if (!archivo.startsWith(raiz) || !existsSync(archivo)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TIPOS[path.extname(archivo)] ?? 'application/octet-stream' });
    res.end(readFileSync(archivo));
  });
  return new Promise((r) => s.listen(0, '127.0.0.1', () => r(s)));
}

function pssArbol(raiz) {
  const mapa = hijos();
  let total = 0;
  const procesos = [];
  const pendientes = [raiz];
  while (pendientes.length) {
    const pid = pendientes.pop();
    try {
      const r = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kb = Number(/^Pss:\s+(\d+)/m.exec(r)?.[1] ?? 0);
      const nombre = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      total += kb;
      procesos.push(`${nombre}=${(kb / 1024).toFixed(0)}`);
    } catch {}
    pendientes.push(...(mapa.get(pid) ?? []));
  }
  return { mb: total / 1024, procesos };
}

/**
 * CPU time (ms, from schedstat: finer than the 10 ms ticks) and context switches (each one a wakeup
 * or a preemption) of each process under `raiz`, and of each of their threads.
 */
function cpuArbol(raiz) {
  const mapa = hijos();
  const procesos = new Map();
  const pendientes = [raiz];
  const hilo = (dir) => {
    const ms = Number(readFileSync(`${dir}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
    const st = readFileSync(`${dir}/status`, 'utf8');
    const cambios = Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(st)?.[1] ?? 0) +
      Number(/^nonvoluntary_ctxt_switches:\s+(\d+)/m.exec(st)?.[1] ?? 0);
    return { ms, cambios };
  };
  while (pendientes.length) {
    const pid = pendientes.pop();
    try {
      const nombre = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const hilos = new Map();
      for (const t of readdirSync(`/proc/${pid}/task`)) {
        try {
          hilos.set(`${readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim()}#${t}`, hilo(`/proc/${pid}/task/${t}`));
        } catch {}
      }
      procesos.set(`${nombre}#${pid}`, { hilos });
    } catch {}
    pendientes.push(...(mapa.get(pid) ?? []));
  }
  return procesos;
}

/** CPU time (ms) each process under the driver's child has used since it started, by process name. */
function cpuPorProceso(driver) {
  const programa = (hijos().get(driver) ?? [])[0];
  const por = {};
  if (!programa) return por;
  for (const [clave, p] of cpuArbol(programa)) {
    const nombre = clave.split('#')[0];
    for (const t of p.hilos.values()) por[nombre] = (por[nombre] ?? 0) + t.ms;
  }
  return por;
}

/**
 * The share of one core the client's processes use over `ms` with nothing to do, and their threads'
 * wakeups per second, per process; with DETALLE, the threads that woke up. Threads that started or
 * ended inside the window count with what they used in it.
 */
async function enReposo(raiz, ms) {
  const antes = cpuArbol(raiz);
  await espera(ms);
  const despues = cpuArbol(raiz);
  const por = {};
  const despiertos = {};
  let total = 0;
  let cambios = 0;
  for (const [clave, d] of despues) {
    const a = antes.get(clave)?.hilos ?? new Map();
    const nombre = clave.split('#')[0];
    for (const [h, t] of d.hilos) {
      const t0 = a.get(h) ?? { ms: 0, cambios: 0 };
      const pct = ((t.ms - t0.ms) / ms) * 100;
      const porSegundo = (t.cambios - t0.cambios) / (ms / 1000);
      total += pct;
      cambios += porSegundo;
      por[nombre] = (por[nombre] ?? 0) + pct;
      despiertos[nombre] = (despiertos[nombre] ?? 0) + porSegundo;
      if (process.env.DETALLE && porSegundo > 0)
        console.error(`  reposo ${nombre} hilo ${h.split('#')[0]}: ${(t.ms - t0.ms).toFixed(1)} ms, ${porSegundo.toFixed(1)}/s`);
    }
  }
  return { total, por, cambios, despiertos };
}

// Resolves once each screen in `marcas` (name -> selector) is in the document and painted (the
// next animation frame after the one that found it), with the page's clock at each; with
// `biblioteca` the library tab is pressed as soon as the top bar is there. The page is looked at
// once a frame, in that frame's callback, where it is laid out anyway: looking on every change
// made it lay itself out again each time, work the page does not do on its own, and at start the
// page changes often.
const PANTALLAS = `
  const [marcas, biblioteca, listo] = arguments;
  const vistas = {};
  const hay = (css) => [...document.querySelectorAll(css)].some((e) => e.getClientRects().length);
  const terminar = () => { o.disconnect(); clearTimeout(fin); listo({ vistas, ahora: performance.now() }); };
  const fin = setTimeout(terminar, 25000);
  let pedido = false;
  const mirar = () => {
    pedido = false;
    for (const [nombre, css] of Object.entries(marcas)) {
      if (nombre in vistas || !hay(css)) continue;
      vistas[nombre] = null;
      requestAnimationFrame(() => {
        vistas[nombre] = performance.now();
        if (Object.keys(marcas).every((k) => Number.isFinite(vistas[k]))) terminar();
      });
    }
    // The signed-in start first lands on the news: the tab is pressed again until the library shows.
    const tab = biblioteca && !('juegos' in vistas) ? document.querySelectorAll('.tabs button')[1] : null;
    if (tab && !tab.classList.contains('active')) tab.click();
  };
  const pedir = () => {
    if (pedido) return;
    pedido = true;
    requestAnimationFrame(mirar);
  };
  const o = new MutationObserver(pedir);
  o.observe(document, { subtree: true, childList: true, attributes: true });
  pedir();`;
const FORMULARIO = 'form.auth-card';
/**
 * How long the idle client is watched (BANCO_REPOSO_S changes it), twice in a row: the first window
 * still holds the work a start leaves behind (views loaded ahead, collections, memory handed back,
 * which last about 45 s), the second one is the client left alone. Left alone, the shell sleeps and
 * the page wakes for the community heartbeat every 30 s (with the web and network processes' work
 * around it), so a window of a whole number of heartbeats reads the same each time.
 */
const REPOSO_MS = Number(process.env.BANCO_REPOSO_S ?? 60) * 1000;
const MARCO = 'aside.sidebar';
const JUEGOS = '.tile:not(.lib-brillo)';
const VISTA = '.vista-biblioteca';

// Where a start spent its time, in ms from asking for the session: the program's process starting
// (from /proc), the web view starting the page, the document and the page's code read, its script
// run, the saved session read, and the library's and catalogue's answers from the server (the page's own clock, by
// its navigation and resource timings and marks).
const ETAPAS = `
  const n = performance.getEntriesByType('navigation')[0];
  const marca = (m) => performance.getEntriesByName(m)[0]?.startTime;
  const pedido = (ruta) => performance.getEntriesByType('resource').find((r) => new URL(r.name).pathname.endsWith(ruta));
  return { origen: performance.timeOrigin, documento: n?.responseEnd, guion: marca('tarvelan:guion'),
    listo: n?.domContentLoadedEventEnd, sesion: marca('tarvelan:sesion'),
    datos: pedido('/library')?.responseEnd, catalogo: pedido('/games')?.responseEnd,
    linea: [...performance.getEntriesByType('resource').map((r) => [r.startTime, r.responseEnd, new URL(r.name).pathname]),
      ...performance.getEntriesByType('mark').map((m) => [m.startTime, m.startTime, m.name])].sort((a, b) => a[0] - b[0]) };`;
const ticksPorSegundo = 100;
const arranqueDe = (pid) => {
  const st = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(st.slice(st.lastIndexOf(')') + 2).split(' ')[19]) / ticksPorSegundo;
};
const segundosDesdeArranque = () => Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);

// The shell's own stages (TARVELAN_ETAPAS): "tarvelan-etapa <name> <wall clock ms> <its CPU so far, ms>"
// on its error output.
const ETAPA_SHELL = /^tarvelan-etapa (\S+) ([\d.]+) ([\d.]+)$/;

async function medir(nombre, aislado, binarioProg, args, url, marcas, biblioteca = false, despues) {
  const d = await Driver.iniciar({ ...aislado.entorno, TARVELAN_ETAPAS: '1' });
  const shell = {};
  const esquema = [];
  let resto = '';
  d.proc.stderr.on('data', (t) => {
    const lineas = (resto + t).split('\n');
    resto = lineas.pop();
    for (const l of lineas) {
      const m = ETAPA_SHELL.exec(l);
      // The scheme's asset requests go to the timeline, not to the stages.
      if (m?.[1].startsWith('esquema:')) esquema.push([Number(m[2]), m[1].slice('esquema:'.length)]);
      else if (m && !(m[1] in shell)) shell[m[1]] = { ms: Number(m[2]), cpu: Number(m[3]) };
    }
  });
  try {
    const uptime0 = segundosDesdeArranque();
    const epoca0 = Date.now();
    const t0 = performance.now();
    await d.sesion(binarioProg, args);
    if (url) await d.pedir('POST', `/session/${d.id}/url`, { url });
    await d.hasta(`return document.readyState === 'complete' && location.href !== 'about:blank'`, 60000);
    const ms = performance.now() - t0;
    const r = await d.ejecutarAsync(PANTALLAS, [marcas, biblioteca]).catch((e) => {
      console.error(`${nombre}: ${e.message}`);
      return { vistas: {}, ahora: 0 };
    });
    const t1 = performance.now();
    // What each process had spent when the last screen was drawn: the figure a busy machine distorts least.
    const cpuAlDibujar = biblioteca ? cpuPorProceso(d.proc.pid) : null;
    // Page clock to ours: the answer left the page at `ahora`.
    const vistas = Object.fromEntries(
      Object.keys(marcas).map((k) => [k, Number.isFinite(r.vistas[k]) ? t1 - t0 - (r.ahora - r.vistas[k]) : NaN]));
    const programa = (hijos().get(d.proc.pid) ?? [])[0];
    let etapas = null;
    if (biblioteca) {
      const e = await d.ejecutar(ETAPAS).catch(() => null);
      const desde = (v) => (e && Number.isFinite(v) ? e.origen + v - epoca0 : NaN);
      etapas = {
        proceso: programa ? (arranqueDe(programa) - uptime0) * 1000 : NaN,
        ...Object.fromEntries(Object.entries(shell).map(([k, v]) => [`shell:${k}`, v.ms - epoca0])),
        navegacion: e ? e.origen - epoca0 : NaN,
        documento: desde(e?.documento),
        guion: desde(e?.guion),
        listo: desde(e?.listo),
        sesion: desde(e?.sesion),
        datos: desde(e?.datos),
        catalogo: desde(e?.catalogo),
      };
      if (process.env.DETALLE) {
        // The page's requests and marks, and the shell's scheme serving the page's code, on one clock.
        const linea = [
          ...(e?.linea ?? []).map(([ini, fin, que]) => [desde(ini), `página ${desde(ini).toFixed(0).padStart(6)} → ${desde(fin).toFixed(0).padStart(6)} ms  ${que}`]),
          ...esquema.map(([ms, ruta]) => [ms - epoca0, `shell  ${(ms - epoca0).toFixed(0).padStart(6)} ms           tarvelan://${ruta}`]),
        ].sort((p, q) => p[0] - q[0]);
        for (const [, texto] of linea) console.error(`  ${texto}`);
      }
    }
    await espera(2000);
    const mem = programa ? pssArbol(programa) : { mb: NaN, procesos: [] };
    // A signed-in client left on its library: what it costs while the user does nothing.
    const reposo = biblioteca && programa ? await enReposo(programa, REPOSO_MS) : null;
    const asentado = reposo ? await enReposo(programa, REPOSO_MS) : null;
    await despues?.(d);
    const cpuShell = Object.fromEntries(Object.entries(shell).map(([k, v]) => [`shell:${k}`, v.cpu]));
    return { nombre, ms, ...vistas, ...mem, reposo, asentado, etapas, cpuShell, cpuAlDibujar };
  } finally {
    await d.cerrar();
    await espera(300);
  }
}

// A new user, then the same user again with the saved session, on one keyring and one home.
async function rondaCliente() {
  const aislado = entornoAislado();
  // A returning user's GL shader cache is warm: the second start keeps what the first one compiled.
  delete aislado.entorno.MESA_SHADER_CACHE_DISABLE;
  const llavero = await iniciarLlavero(aislado.entorno);
  try {
    const nuevo = await medir('tarvelan-launcher', aislado, path.resolve(binario), [], null, { formulario: FORMULARIO }, false,
      (d) => d.ingresar());
    const guardada = await medir('con sesión', aislado, path.resolve(binario), [], null, { marco: MARCO, vista: VISTA, juegos: JUEGOS },
      true);
    return [nuevo, guardada];
  } finally {
    llavero.kill('SIGTERM');
    aislado.cerrar();
  }
}

async function rondaMiniBrowser(url) {
  const aislado = entornoAislado();
  try {
    return await medir('MiniBrowser', aislado, MINIBROWSER, ['--automation'], url, { formulario: FORMULARIO });
  } finally {
    aislado.cerrar();
  }
}

if (!process.env.DISPLAY) {
  console.error('Hace falta una pantalla: xvfb-run -a dbus-run-session -- node tools/bench/arranque.mjs ...');
  process.exit(2);
}
const standin = crearServidor();
await standin.escuchar(Number(puertoApiTxt ?? 18787));
const servidor = await servidorEstatico();
const url = `http://127.0.0.1:${servidor.address().port}/index.html`;
const filas = [];
try {
  for (let i = 0; i < rondas; i++) {
    filas.push(...(await rondaCliente()));
    if (MINIBROWSER) filas.push(await rondaMiniBrowser(url));
  }
} finally {
  servidor.close();
  await standin.cerrar();
}
if (process.env.DETALLE) for (const f of filas) console.log(JSON.stringify(f));
const mediana = (v) => {
  const f = v.filter(Number.isFinite).sort((a, b) => a - b);
  return f.length ? f[Math.floor(f.length / 2)] : NaN;
};
const ms = (v) => (Number.isFinite(v) ? v.toFixed(0) + ' ms' : '—');
const de = (nombre) => filas.filter((x) => x.nombre === nombre);
const carga = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');
console.log(`\nArranque y memoria (PSS), mediana de ${rondas} rondas, misma página; carga de la máquina: ${carga()}`);
console.log('programa            página cargada   formulario de ingreso   marco con sesión   biblioteca con juegos    PSS total   procesos (MB)');
for (const nombre of ['tarvelan-launcher', 'con sesión', 'MiniBrowser']) {
  const f = de(nombre);
  if (!f.length) continue;
  const ultimo = f[f.length - 1];
  const col = (k, ancho) => ms(mediana(f.map((x) => x[k]))).padStart(ancho);
  console.log(`${nombre.padEnd(20)}${col('ms', 12)}${col('formulario', 24)}${col('marco', 19)}${col('juegos', 24)}` +
    `${(mediana(f.map((x) => x.mb)).toFixed(0) + ' MB').padStart(13)}   ${ultimo.procesos.join(' ')}`);
}
const a = de('tarvelan-launcher'), b = de('MiniBrowser'), c = de('con sesión');
const conEtapas = c.filter((x) => x.etapas);
if (conEtapas.length) {
  // Every stage in the order it ended (median over the rounds), with what it added to the one before.
  const nombres = { proceso: 'proceso', navegacion: 'navegación', documento: 'documento', guion: 'guion ejecutado',
    listo: 'DOM listo', sesion: 'sesión leída', marco: 'marco', vista: 'vista de la biblioteca',
    datos: '/library', catalogo: '/games', juegos: 'biblioteca con juegos' };
  const claves = [...new Set(conEtapas.flatMap((x) => [...Object.keys(x.etapas), 'marco', 'vista', 'juegos']))];
  const valor = (x, k) => (k in x.etapas ? x.etapas[k] : x[k]);
  const orden = claves.map((k) => [k, mediana(conEtapas.map((x) => valor(x, k)))]).filter(([, v]) => Number.isFinite(v))
    .sort((p, q) => p[1] - q[1]);
  console.log('con sesión, etapas (ms desde pedir la sesión, mediana, y lo que sumó cada una; en las del shell, su CPU hasta ahí y lo que sumó):');
  let previo = 0;
  let cpuPrevio = 0;
  for (const [k, v] of orden) {
    const cpu = mediana(conEtapas.map((x) => x.cpuShell?.[k]));
    const enCpu = Number.isFinite(cpu) ? `   CPU ${cpu.toFixed(0).padStart(5)} ms (+${(cpu - cpuPrevio).toFixed(0)})` : '';
    if (Number.isFinite(cpu)) cpuPrevio = cpu;
    console.log(`  ${(nombres[k] ?? k).padEnd(28)}${ms(v).padStart(9)} (+${(v - previo).toFixed(0)})${enCpu}`);
    previo = v;
  }
}
const cpus = c.map((x) => x.cpuAlDibujar).filter(Boolean);
if (cpus.length) {
  const nombres = [...new Set(cpus.flatMap((r) => Object.keys(r)))];
  console.log('con sesión, CPU usada hasta la biblioteca con juegos (mediana): ' +
    nombres.map((n) => `${n} ${mediana(cpus.map((r) => r[n] ?? 0)).toFixed(0)} ms`).join(', '));
}
for (const [clave, cuando] of [['reposo', 'al llegar'], ['asentado', 'después']]) {
  const reposos = c.map((x) => x[clave]).filter(Boolean);
  if (!reposos.length) continue;
  const nombres = [...new Set(reposos.flatMap((r) => Object.keys(r.por)))];
  const pct = (v) => `${v.toFixed(2)} %`;
  const porS = (v) => `${v.toFixed(1)}/s`;
  console.log(`en reposo sobre la biblioteca, ${cuando} (${REPOSO_MS / 1000} s): ${pct(mediana(reposos.map((r) => r.total)))} de un núcleo; ` +
    nombres.map((n) => `${n} ${pct(mediana(reposos.map((r) => r.por[n] ?? 0)))}`).join(', ') +
    `; despertares ${porS(mediana(reposos.map((r) => r.cambios)))}: ` +
    nombres.map((n) => `${n} ${porS(mediana(reposos.map((r) => r.despiertos[n] ?? 0)))}`).join(', '));
}
if (a.length && b.length)
  console.log(`relación launcher/MiniBrowser: formulario ${(mediana(a.map((x) => x.formulario)) / mediana(b.map((x) => x.ms))).toFixed(2)}x ` +
    `su página cargada, memoria ${(mediana(a.map((x) => x.mb)) / mediana(b.map((x) => x.mb))).toFixed(2)}x`);
console.log('metas: formulario <= página cargada de MiniBrowser; biblioteca con juegos <= 1000 ms con sesión; PSS <= MiniBrowser; en reposo <= 0.2 % de un núcleo');
