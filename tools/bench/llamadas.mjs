#!/usr/bin/env node
// Call benchmark: a client (the shell's engine) calling a Chromium user and another client, beside
// a call between two Chromium instances (their own WebRTC), on the same machine, stand-in and
// PulseAudio daemon.
// node tools/bench/llamadas.mjs <tarvelan-launcher built with a loopback API base> [seconds] [banco_eco]
// Per endpoint: CPU during the call minus idle (the program's whole process tree), PSS during the
// call minus before it, and mouth-to-ear delay each way: a 1 kHz burst played into the shared
// virtual microphone, detected on the loudspeaker (a null sink's monitor) while the other end is
// muted, so only one direction plays; the wall-clock error of starting the player and the recorder
// is the same for every row.
// Echo (banco_eco, the engine's echo test rig on daemons of its own): the engine's loudspeaker heard
// by its microphone while the other end sends a 1 kHz tone and near-end bursts of 400 Hz play in the
// room; the far end's own tone as it comes back, with the voice processing off and on, and the CPU
// of the process (both engines) each way, whose difference is the processing's.
import { readFileSync, readdirSync } from 'node:fs';
import { spawn, spawnSync } from 'node:child_process';
import { abrirCliente, entornoAislado } from '../../tests/e2e/webdriver.mjs';
import { hasta, iniciarSonido, lanzarChromium, servirPagina, usuarioChromium } from '../../tests/e2e/medios.mjs';
import { crearServidor } from '../standin/app.mjs';
import { conectado } from '../standin/util.mjs';
import { arbol, cpuTicks, procesoCon } from '../../tests/rtc/llamada_sala.mjs';

const [binario, segundosTxt, bancoEco] = process.argv.slice(2);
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

/**
 * CPU (% of one core) of each tree over `s` seconds and of its top process alone (where the
 * client's call engine runs), and their PSS at the end (kB).
 */
async function medir(raices, s) {
  const pids = raices.map(arbol);
  const antes = pids.map(cpuTicks);
  const antesRaiz = raices.map((r) => cpuTicks([r]));
  const t0 = Date.now();
  await espera(s * 1000);
  const dt = (Date.now() - t0) / 1000;
  const pct = (ticks) => (ticks / TICKS / dt) * 100;
  return pids.map((p, i) => ({ cpu: pct(cpuTicks(p) - antes[i]), cpuRaiz: pct(cpuTicks([raices[i]]) - antesRaiz[i]), pss: pssKb(arbol(raices[i])) }));
}

// ---- mouth to ear ----

function rafaga() {
  const m = new Int16Array(48000 * 0.2);
  for (let i = 0; i < m.length; i++) m[i] = Math.round(16000 * Math.sin((2 * Math.PI * 1000 * i) / 48000));
  return m;
}

/**
 * Milliseconds from playing a burst into the microphone to its arrival on the loudspeaker, median
 * of the bursts heard. With one end muted only the other end's voice plays: one direction.
 */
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

// ---- the ends of a call: a client (its engine) or a Chromium instance (its own WebRTC) ----

const USUARIOS = [
  ['demo@tarvelan.test', 'u-demo'],
  ['martinp@tarvelan.test', 'u-martin'],
];

async function extremoCliente(standin, sonido, email, usuario) {
  const aislado = entornoAislado();
  Object.assign(aislado.entorno, sonido.entorno);
  const { d, cerrar } = await abrirCliente(aislado, binario, email);
  await hasta(() => conectado(standin.ctx, usuario), 60000, 'el socket');
  const raiz = arbol(d.proc.pid).find((p) => p !== d.proc.pid && readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(binario));
  return {
    nombre: 'cliente',
    raiz,
    clic: (css) => d.clickEn(css),
    hasta: (js) => d.hasta(`return !!(${js})`, 60000),
    cerrar: async () => {
      await cerrar();
      aislado.cerrar();
    },
  };
}

async function extremoChromium(standin, sonido, pagina, email, usuario) {
  // A flag Chromium ignores marks this instance's browser process.
  const marca = `--tarvelan-banco=${usuario}-${process.pid}`;
  const navegador = await lanzarChromium({ pulse: sonido.entorno, extra: [marca] });
  const { pagina: p } = await usuarioChromium(navegador, pagina.url, email);
  await hasta(() => conectado(standin.ctx, usuario), 60000, 'el socket');
  return {
    nombre: 'Chromium',
    raiz: procesoCon(marca),
    // The open chat window may lie over the bar's buttons: the click goes to the element itself.
    clic: (css) => p.locator(css).dispatchEvent('click'),
    hasta: (js) => p.waitForFunction(js, null, { timeout: 60000 }),
    // What Chromium's jitter buffer held on average for the audio it played (ms).
    colchon: () =>
      p.evaluate(async () => {
        let demora = 0;
        let n = 0;
        for (const pc of window.__conexiones ?? []) {
          (await pc.getStats()).forEach((r) => {
            if (r.type !== 'inbound-rtp' || r.kind !== 'audio') return;
            demora += r.jitterBufferDelay ?? 0;
            n += r.jitterBufferEmittedCount ?? 0;
          });
        }
        return n ? (demora / n) * 1000 : NaN;
      }),
    cerrar: () => navegador.close(),
  };
}

const SILENCIAR = '.ll-barra [data-accion="silenciar"]';

/**
 * One call between `a` (the caller, demo) and `b` (martin): CPU and PSS of each end over the call
 * minus idle, and mouth-to-ear each way (the other end muted meanwhile).
 */
async function llamada(sonido, a, b) {
  // A page just signed in is still loading pictures and lists: idle is measured once it settled.
  await espera(10_000);
  const reposo = await medir([a.raiz, b.raiz], 10);
  await a.clic('.btn-amigos');
  await a.clic('.ci-fila[data-amigo="u-martin"]');
  await a.clic('.ci-ventana[data-ventana="u-martin"] [data-llamar]');
  await b.clic('.ll-entrante [data-accion="atender"]');
  for (const x of [a, b]) await x.hasta(`document.querySelector('.ll-barra') && !document.querySelector('.ll-persona.conectando')`);
  const enCalma = await medir([a.raiz, b.raiz], SEGUNDOS);
  const retraso = {};
  for (const [calla, clave] of [
    [b, 'ab'],
    [a, 'ba'],
  ]) {
    await calla.clic(SILENCIAR);
    await calla.hasta(`document.querySelector('${SILENCIAR}')?.getAttribute('aria-pressed') === 'true'`);
    retraso[clave] = { ...(await bocaAOido(sonido)), colchon: await calla.colchon?.() };
    await calla.clic(SILENCIAR);
    await calla.hasta(`document.querySelector('${SILENCIAR}')?.getAttribute('aria-pressed') === 'false'`);
  }
  await a.clic('.ll-barra [data-accion="colgar"]');
  for (const x of [b, a]) await x.hasta(`!document.querySelector('.ll-barra')`);
  return [0, 1].map((i) => ({
    cpu: enCalma[i].cpu - reposo[i].cpu,
    cpuRaiz: enCalma[i].cpuRaiz - reposo[i].cpuRaiz,
    mb: (enCalma[i].pss - reposo[i].pss) / 1024,
  })).concat([retraso]);
}

async function fila(standin, sonido, pagina, tipos) {
  const extremos = [];
  try {
    for (const [i, tipo] of tipos.entries()) {
      const [email, usuario] = USUARIOS[i];
      extremos.push(tipo === 'cliente' ? await extremoCliente(standin, sonido, email, usuario) : await extremoChromium(standin, sonido, pagina, email, usuario));
    }
    const [ea, eb, retraso] = await llamada(sonido, extremos[0], extremos[1]);
    return { a: ea, b: eb, retraso, carga: readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ') };
  } finally {
    for (const x of extremos) await x.cerrar().catch(() => {});
  }
}

const standin = crearServidor();
await standin.escuchar(Number(base[1]));
const sonido = await iniciarSonido();
sonido.pactl('set-default-source', 'microfono_boca');
const pagina = await servirPagina(binario);
try {
  // BANCO_FILAS picks rows, e.g. "Chromium-Chromium" alone before the client is built.
  // An empty BANCO_FILAS leaves only the echo figures.
  const filasPedidas = (process.env.BANCO_FILAS ?? 'cliente-Chromium,cliente-cliente,Chromium-Chromium').split(',').filter(Boolean);
  const combinaciones = filasPedidas.map((f) => f.split('-'));
  if (!combinaciones.every((c) => c.length === 2 && c.every((x) => x === 'cliente' || x === 'Chromium'))) {
    throw new Error(`BANCO_FILAS: filas como "cliente-Chromium", no ${process.env.BANCO_FILAS}`);
  }
  const filas = [];
  for (const c of combinaciones) filas.push([c, await fila(standin, sonido, pagina, c)]);
  const f = (n, d = 1) => (Number.isFinite(n) ? n.toFixed(d) : '—');
  const ms = (r) => `${f(r.mediana, 0)} (${r.n}/${RAFAGAS})${Number.isFinite(r.colchon) ? `, búfer de Chromium ${f(r.colchon, 0)} ms` : ''}`;
  console.log(`\nLlamada de voz de demo (llama) a martin.p, ${SEGUNDOS} s medidos; carga media de la máquina al terminar cada fila`);
  console.log('CPU: la del árbol de procesos del extremo; entre paréntesis, la de su proceso principal (en el cliente, el del motor)');
  console.log('llamada                 extremo    CPU (% núcleo)       PSS (MB)   boca→oído, ms (ráfagas)');
  for (const [[x, y], r] of filas) {
    const nombre = `${x}↔${y}`.padEnd(22);
    console.log(`${nombre}  ${x.padEnd(9)}  ${`${f(r.a.cpu)} (${f(r.a.cpuRaiz)})`.padStart(18)}  ${f(r.a.mb).padStart(8)}   ${x}→${y}: ${ms(r.retraso.ab)}`);
    console.log(`${''.padEnd(22)}  ${y.padEnd(9)}  ${`${f(r.b.cpu)} (${f(r.b.cpuRaiz)})`.padStart(18)}  ${f(r.b.mb).padStart(8)}   ${y}→${x}: ${ms(r.retraso.ba)}`);
    console.log(`${''.padEnd(22)}  carga ${r.carga}`);
  }
  const ref = filas.find(([c]) => c[0] === 'Chromium' && c[1] === 'Chromium')?.[1];
  const mixta = filas.find(([c]) => c[0] === 'cliente' && c[1] === 'Chromium')?.[1];
  if (ref && mixta) {
    const refMs = (ref.retraso.ab.mediana + ref.retraso.ba.mediana) / 2;
    const refCpu = (ref.a.cpu + ref.b.cpu) / 2;
    const peor = Math.max(mixta.retraso.ab.mediana, mixta.retraso.ba.mediana);
    console.log(`\nObjetivo, el cliente frente a Chromium↔Chromium (${f(refMs, 0)} ms, ${f(refCpu)} % de núcleo por extremo):`);
    console.log(`  retraso ≤ Chromium + 20 ms: peor sentido del cliente ${f(peor, 0)} ms → ${peor <= refMs + 20 ? 'cumplido' : 'NO cumplido'}`);
    console.log(`  CPU ≤ 1,5 × Chromium: cliente ${f(mixta.a.cpu)} % → ${mixta.a.cpu <= 1.5 * Math.max(refCpu, 0.1) ? 'cumplido' : 'NO cumplido'}`);
  }
  if (bancoEco) {
    const r = spawnSync(bancoEco, [String(SEGUNDOS)], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
    if (r.status !== 0) throw new Error(`banco_eco terminó con ${r.status ?? r.signal}`);
    const eco = JSON.parse(r.stdout.trim().split('\n').pop());
    console.log(`\nEco: el parlante del cliente entra en su micrófono; el otro extremo manda 1 kHz, cerca suenan ráfagas de 400 Hz (${SEGUNDOS} s medidos)`);
    console.log('proceso de voz   eco de 1 kHz que oye el otro (dBFS)   voz cercana que oye (dBFS)   CPU del proceso (% núcleo)');
    for (const [nombre, x] of [['apagado', eco.sin], ['encendido', eco.con]]) {
      console.log(`${nombre.padEnd(15)}  ${f(x.eco).padStart(35)}  ${f(x.cerca).padStart(26)}  ${f(x.cpu).padStart(26)}`);
    }
    const atenuacion = eco.sin.eco - eco.con.eco;
    console.log(`  atenuación del eco ≥ 25 dB: ${f(atenuacion)} dB → ${atenuacion >= 25 ? 'cumplido' : 'NO cumplido'}`);
    console.log(`  CPU del proceso de voz (encendido − apagado): ${f(eco.con.cpu - eco.sin.cpu)} % de núcleo`);
  }
} finally {
  await pagina.cerrar();
  await standin.cerrar();
  sonido.cerrar();
}
