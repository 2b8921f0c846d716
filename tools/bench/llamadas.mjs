#!/usr/bin/env node
// Call benchmark: a call between two clients (the shell's engine) beside a call between two
// Chromium instances (their own WebRTC), on the same machine, stand-in and PulseAudio daemon.
// node tools/bench/llamadas.mjs <tarvelan-launcher built with a loopback API base> [seconds]
// Per endpoint: CPU during the call minus idle (the program's whole process tree), PSS during the
// call minus before it, and mouth-to-ear delay: a 1 kHz burst played into the shared virtual
// microphone, detected on the loudspeaker (a null sink's monitor). Both endpoints hear the same
// microphone, so the first arrival is one trip through a call; the wall-clock error of starting
// the player and the recorder is the same for both rows.
import { readFileSync, readdirSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { Driver, entornoAislado, iniciarLlavero } from '../../tests/e2e/webdriver.mjs';
import { hasta, iniciarSonido, lanzarChromium, servirPagina } from '../../tests/e2e/medios.mjs';
import { crearServidor } from '../standin/app.mjs';
import { conectado } from '../standin/util.mjs';

const [binario, segundosTxt] = process.argv.slice(2);
const base = /^http:\/\/127\.0\.0\.1:(\d+)$/.exec(process.env.TARVELAN_API_BASE ?? '');
if (!binario || !base) {
  console.error('uso: TARVELAN_API_BASE=http://127.0.0.1:<puerto> node tools/bench/llamadas.mjs <tarvelan-launcher> [segundos]');
  process.exit(2);
}
const SEGUNDOS = Number(segundosTxt ?? 15);
const RAFAGAS = 7;
const TICKS = 100;
const espera = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- process trees ----

function arbol(raiz) {
  const hijos = new Map();
  for (const p of readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!hijos.has(ppid)) hijos.set(ppid, []);
      hijos.get(ppid).push(Number(p));
    } catch {}
  }
  const todos = [];
  const pendientes = [raiz];
  while (pendientes.length) {
    const pid = pendientes.pop();
    todos.push(pid);
    pendientes.push(...(hijos.get(pid) ?? []));
  }
  return todos;
}

function cpuTicks(pids) {
  let t = 0;
  for (const pid of pids) {
    try {
      const campos = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = campos.slice(campos.lastIndexOf(')') + 2).split(' ');
      t += Number(f[11]) + Number(f[12]);
    } catch {}
  }
  return t;
}

function pssKb(pids) {
  let t = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) t += Number(m[1]);
    } catch {}
  }
  return t;
}

/** CPU (% of one core) of each tree over `s` seconds, and their PSS at the end (kB). */
async function medir(raices, s) {
  const pids = raices.map(arbol);
  const antes = pids.map(cpuTicks);
  const t0 = Date.now();
  await espera(s * 1000);
  const dt = (Date.now() - t0) / 1000;
  return pids.map((p, i) => ({ cpu: ((cpuTicks(p) - antes[i]) / TICKS / dt) * 100, pss: pssKb(arbol(raices[i])) }));
}

/** The topmost process whose command line holds `marca`. */
function procesoCon(marca) {
  const con = readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .filter((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(marca);
      } catch {
        return false;
      }
    })
    .map(Number);
  return con.find((pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !con.includes(Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
  });
}

// ---- mouth to ear ----

function rafaga() {
  const m = new Int16Array(48000 * 0.2);
  for (let i = 0; i < m.length; i++) m[i] = Math.round(16000 * Math.sin((2 * Math.PI * 1000 * i) / 48000));
  return m;
}

/** Milliseconds from playing a burst into the microphone to its arrival on the loudspeaker. */
async function bocaAOido(sonido) {
  const rec = spawn('parec', ['-d', 'parlante.monitor', '--raw', '--format=s16le', '--channels=1', '--rate=48000', '--latency-msec=5'], {
    env: { ...process.env, ...sonido.entorno },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const trozos = [];
  let inicio = null;
  rec.stdout.on('data', (b) => {
    if (inicio === null) inicio = performance.now() - b.length / 2 / 48;
    trozos.push(b);
  });
  await hasta(() => inicio !== null, 10000, 'el grabador');
  const resultados = [];
  for (let i = 0; i < RAFAGAS; i++) {
    await espera(1500);
    const desde = performance.now();
    await sonido.hablar(rafaga());
    await espera(1200);
    const todo = Buffer.concat(trozos);
    const muestra0 = Math.max(0, Math.floor(((desde - inicio) * 48000) / 1000));
    const ventana = 240;
    let llegada = null;
    for (let s = muestra0; s + ventana <= todo.length / 2; s += ventana) {
      let suma = 0;
      for (let k = 0; k < ventana; k++) {
        const x = todo.readInt16LE((s + k) * 2) / 32768;
        suma += x * x;
      }
      if (Math.sqrt(suma / ventana) > 0.02) {
        llegada = s;
        break;
      }
    }
    if (llegada !== null) resultados.push(((llegada - muestra0) * 1000) / 48000);
  }
  rec.kill('SIGTERM');
  resultados.sort((a, b) => a - b);
  return { mediana: resultados[Math.floor(resultados.length / 2)] ?? NaN, n: resultados.length };
}

// ---- the two calls ----

async function clientes(standin, sonido) {
  const extremos = [];
  for (const [email, usuario] of [
    ['demo@tarvelan.test', 'u-demo'],
    ['martinp@tarvelan.test', 'u-martin'],
  ]) {
    const aislado = entornoAislado();
    Object.assign(aislado.entorno, sonido.entorno);
    const llavero = await iniciarLlavero(aislado.entorno);
    const d = await Driver.iniciar(aislado.entorno);
    await d.sesion(binario);
    await d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 60000);
    await d.ingresar(email, 'demo1234');
    await hasta(() => conectado(standin.ctx, usuario), 60000, 'el socket');
    const raiz = arbol(d.proc.pid).find((p) => p !== d.proc.pid && readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(binario));
    extremos.push({ d, aislado, llavero, raiz });
  }
  const [a, b] = extremos;
  const reposo = await medir([a.raiz, b.raiz], 5);
  await a.d.clickEn('.btn-amigos');
  await a.d.clickEn('.ci-fila[data-amigo="u-martin"]');
  await a.d.clickEn('.ci-ventana[data-ventana="u-martin"] [data-llamar]');
  await b.d.clickEn('.ll-entrante [data-accion="atender"]');
  for (const x of extremos) await x.d.hasta(`return !!document.querySelector('.ll-barra') && !document.querySelector('.ll-persona.conectando')`, 60000);
  const retraso = await bocaAOido(sonido);
  const llamada = await medir([a.raiz, b.raiz], SEGUNDOS);
  await a.d.clickEn('.ll-barra [data-accion="colgar"]');
  for (const x of extremos) {
    await x.d.cerrar();
    x.llavero.kill('SIGTERM');
    x.aislado.cerrar();
  }
  return resumen(reposo, llamada, retraso);
}

async function chromiums(standin, sonido, pagina) {
  const extremos = [];
  for (const [email, usuario] of [
    ['demo@tarvelan.test', 'u-demo'],
    ['martinp@tarvelan.test', 'u-martin'],
  ]) {
    // A flag Chromium ignores marks this instance's browser process.
    const marca = `--tarvelan-banco=${usuario}-${process.pid}`;
    const navegador = await lanzarChromium({ pulse: sonido.entorno, extra: [marca] });
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 }, permissions: ['microphone'] });
    const p = await contexto.newPage();
    await p.goto(pagina.url);
    await p.fill('input[name=email]', email);
    await p.fill('input[name=password]', 'demo1234');
    await p.click('button.auth-submit');
    await p.waitForSelector('.sidebar', { timeout: 60000 });
    await hasta(() => conectado(standin.ctx, usuario), 60000, 'el socket');
    extremos.push({ navegador, p, raiz: procesoCon(marca) });
  }
  const [a, b] = extremos;
  const reposo = await medir([a.raiz, b.raiz], 5);
  await a.p.click('.btn-amigos');
  await a.p.click('.ci-fila[data-amigo="u-martin"]');
  await a.p.click('.ci-ventana[data-ventana="u-martin"] [data-llamar]');
  await b.p.click('.ll-entrante [data-accion="atender"]');
  for (const x of extremos) await x.p.waitForFunction(() => document.querySelector('.ll-barra') && !document.querySelector('.ll-persona.conectando'), null, { timeout: 60000 });
  const retraso = await bocaAOido(sonido);
  const llamada = await medir([a.raiz, b.raiz], SEGUNDOS);
  await a.p.click('.ll-barra [data-accion="colgar"]');
  for (const x of extremos) await x.navegador.close();
  return resumen(reposo, llamada, retraso);
}

function resumen(reposo, llamada, retraso) {
  const media = (f) => (f(0) + f(1)) / 2;
  return {
    cpu: media((i) => llamada[i].cpu - reposo[i].cpu),
    cpuLlamada: media((i) => llamada[i].cpu),
    mb: media((i) => (llamada[i].pss - reposo[i].pss) / 1024),
    retraso,
  };
}

const standin = crearServidor();
await standin.escuchar(Number(base[1]));
const sonido = await iniciarSonido();
sonido.pactl('set-default-source', 'microfono_boca');
const pagina = await servirPagina(binario);
try {
  // BANCO_SOLO=chromium measures only the reference row (e.g. before the client is built).
  const vacio = { cpu: NaN, cpuLlamada: NaN, mb: NaN, retraso: { mediana: NaN, n: 0 } };
  const c = process.env.BANCO_SOLO === 'chromium' ? vacio : await clientes(standin, sonido);
  const k = await chromiums(standin, sonido, pagina);
  const f = (n, d = 1) => (Number.isFinite(n) ? n.toFixed(d) : '—');
  console.log(`\nLlamada de voz entre dos extremos, ${SEGUNDOS} s medidos (por extremo; ${RAFAGAS} ráfagas para el retraso)`);
  console.log('                                   cliente (motor)   Chromium↔Chromium');
  console.log(`CPU de la llamada (% de un núcleo) ${f(c.cpu).padStart(15)}   ${f(k.cpu).padStart(17)}`);
  console.log(`CPU total en llamada (%)           ${f(c.cpuLlamada).padStart(15)}   ${f(k.cpuLlamada).padStart(17)}`);
  console.log(`Memoria de la llamada (MB, PSS)    ${f(c.mb).padStart(15)}   ${f(k.mb).padStart(17)}`);
  console.log(`Boca a oído (ms, mediana)          ${f(c.retraso.mediana, 0).padStart(15)}   ${f(k.retraso.mediana, 0).padStart(17)}`);
  console.log(`Ráfagas detectadas                 ${String(c.retraso.n).padStart(15)}   ${String(k.retraso.n).padStart(17)}`);
  const ok = c.retraso.mediana <= k.retraso.mediana + 20 && c.cpu <= 1.5 * Math.max(k.cpu, 0.1);
  console.log(`Objetivo (retraso ≤ Chromium + 20 ms, CPU ≤ 1,5 × Chromium): ${ok ? 'cumplido' : 'NO cumplido'}`);
} finally {
  await pagina.cerrar();
  await standin.cerrar();
  sonido.cerrar();
}
