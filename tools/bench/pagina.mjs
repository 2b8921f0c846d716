#!/usr/bin/env node
// How the page's cost grows with the player's world: the stand-in seeds N titles (in the store and
// owned by demo), N friends and a chat of N messages (its world switch), and the page is measured
// at each N in Chromium (the production build) or in the real client through WebKitWebDriver.
//
//   node tools/bench/pagina.mjs chromium <page build made with API base http://127.0.0.1:65531> [rondas] [N,N,...]
//   node tools/bench/pagina.mjs webkit <tarvelan-launcher built with a loopback API base> [rondas] [N,N,...]
//
// Per N and round (a fresh sign-in each round): the time to draw the library, the store grid and
// the friends panel (from the click that asks for the view until its list is in the document and
// two animation frames later), and to open the long chat; then each is scrolled (60 steps of 90%
// of its height, a jump to the end and back; the chat is paged back to its first message) while
// recording the longest main-thread task (Chromium's trace) and the longest gap between frames
// (both browsers); last, the page's JavaScript heap after a collection (Chromium) or the web
// process's PSS (WebKit, which exposes no heap figure). Figures are medians of the rounds.
// BANCO_DETALLE prints each view's stages and the web process's memory as it goes, and the page's
// timeline from signing in to the first view drawn (requests with their sizes, start steps, views' code).
// BANCO_TRAZA=/tmp/x keeps each scroll's Chrome trace (/tmp/x-<list>.json, last round);
// BANCO_PERFIL=/tmp/x also records the CPU profile of each scroll (/tmp/x-<list>.cpuprofile, for the
// DevTools Performance panel), which slows the page: figures taken with it are not comparable.
import { createRequire } from 'node:module';
import { readFileSync, existsSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { crearServidor } from '../standin/app.mjs';
import { arbol, hijosDeProcesos } from '../../tests/e2e/medios.mjs';

const RAIZ = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const [modo, objetivo, rondasTxt, tamanosTxt] = process.argv.slice(2);
if (!['chromium', 'webkit'].includes(modo) || !objetivo) {
  console.error('uso: node tools/bench/pagina.mjs chromium|webkit <página construida | tarvelan-launcher> [rondas] [N,N,...]');
  process.exit(2);
}
const rondas = Number(rondasTxt ?? 3);
const tamanos = (tamanosTxt ?? '100,1000,5000').split(',').map(Number);
/** The address the Chromium build is made with; the static server swaps in the stand-in's. */
const BASE_FALSA = '127.0.0.1:65531';
const espera = (ms) => new Promise((r) => setTimeout(r, ms));
const mediana = (v) => {
  const x = v.filter(Number.isFinite).sort((a, b) => a - b);
  return x.length ? x[Math.floor(x.length / 2)] : NaN;
};

// --- What runs inside the page (the same text for both drivers) ---

/**
 * Clicks `clic` (when given), waits for `espera` and two animation frames. Answers the ms in all
 * (`total`), until `espera` was in the document (`dom`: the view's code, data and React render;
 * the rest is the browser's style, layout and painting of the frame) and until the first frame
 * (`cuadro1`); and what the page waited on meanwhile (`esperas`: the requests and code it asked for,
 * with when each ended, in ms from the click), each stage also a performance.measure ("banco:…").
 */
const DIBUJAR = `async (clic, espera) => {
  const t0 = performance.now();
  let dom = 0;
  if (clic) performance.mark('banco:clic ' + clic);
  if (clic) document.querySelector(clic).click();
  await new Promise((ok, mal) => {
    if (document.querySelector(espera)) return ok();
    const fin = setTimeout(() => { o.disconnect(); mal(new Error('no apareció ' + espera)); }, 180000);
    const o = new MutationObserver(() => { if (document.querySelector(espera)) { o.disconnect(); clearTimeout(fin); ok(); } });
    o.observe(document, { subtree: true, childList: true, attributes: true });
  });
  const t1 = performance.now();
  dom = t1 - t0;
  const t2 = await new Promise((r) => requestAnimationFrame(() => r(performance.now())));
  await new Promise((r) => requestAnimationFrame(r));
  const t3 = performance.now();
  performance.measure('banco:documento ' + espera, { start: t0, end: t1 });
  performance.measure('banco:primer cuadro ' + espera, { start: t1, end: t2 });
  performance.measure('banco:segundo cuadro ' + espera, { start: t2, end: t3 });
  const esperas = [
    ...performance.getEntriesByType('resource').filter((r) => r.startTime >= t0 && r.startTime <= t3)
      .map((r) => new URL(r.name).pathname + ' ' + (r.startTime - t0).toFixed(0) + '→' + (r.responseEnd - t0).toFixed(0)),
    ...performance.getEntriesByType('mark').filter((m) => m.startTime >= t0 && m.startTime <= t3 && m.name.startsWith('tarvelan:codigo'))
      .map((m) => m.name + ' ' + (m.startTime - t0).toFixed(0)),
  ];
  return { total: t3 - t0, dom, cuadro1: t2 - t0, esperas };
}`;

/**
 * Scrolls `sel` and answers the longest gap between animation frames. A list scrolls down in 60
 * steps, jumps to the end and back to the top; the chat ("arriba") is scrolled to its top until
 * `fin` is in the document (every older page loaded), then down in steps.
 */
const DESPLAZAR = `async (sel, arriba, fin) => {
  const el = document.querySelector(sel);
  const cuadro = () => new Promise((r) => requestAnimationFrame(r));
  let max = 0, previo = 0, sigue = true;
  const mirar = (t) => { if (previo) max = Math.max(max, t - previo); previo = t; if (sigue) requestAnimationFrame(mirar); };
  requestAnimationFrame(mirar);
  await cuadro();
  let llego = true;
  if (arriba) {
    const limite = performance.now() + 240000;
    while (!document.querySelector(fin) && performance.now() < limite) {
      el.scrollTop = 0;
      el.dispatchEvent(new Event('scroll'));
      await cuadro();
    }
    llego = !!document.querySelector(fin);
    for (let i = 0; i < 60 && el.scrollTop + el.clientHeight < el.scrollHeight; i++) { el.scrollTop += el.clientHeight * 0.9; await cuadro(); }
  } else {
    for (let i = 0; i < 60; i++) { el.scrollTop += el.clientHeight * 0.9; await cuadro(); }
    el.scrollTop = el.scrollHeight; await cuadro(); await cuadro();
    el.scrollTop = el.scrollHeight / 2; await cuadro(); await cuadro();
    el.scrollTop = 0; await cuadro(); await cuadro();
  }
  await cuadro();
  sigue = false;
  return { hueco: max, completo: llego };
}`;

/**
 * The page's timeline since the last sign-in request, as lines: each API request (start, end and
 * size; pictures and the page's own files left out) and each mark (the start steps, the views' code, the bench's clicks).
 */
const LINEA_INGRESO = `async () => {
  const api = performance.getEntriesByType('resource').filter((r) => /^https?:/.test(r.name) && !r.name.startsWith(location.origin + '/') && !/\\/(covers|avatares)\\//.test(r.name));
  const ingreso = api.filter((r) => new URL(r.name).pathname === '/auth/login').at(-1);
  const t0 = ingreso ? ingreso.startTime : 0;
  const filas = [
    ...api.filter((r) => r.startTime >= t0).map((r) => {
      const u = new URL(r.name);
      const tam = r.encodedBodySize || r.transferSize || 0;
      return [r.startTime, (r.startTime - t0).toFixed(0).padStart(6) + ' → ' + (r.responseEnd - t0).toFixed(0).padStart(6) + ' ms  ' + u.pathname + u.search + (tam > 100000 ? '  ' + (tam / 1e6).toFixed(1) + ' MB' : '')];
    }),
    ...performance.getEntriesByType('mark').filter((m) => m.startTime >= t0 && /^(tarvelan|banco):/.test(m.name))
      .map((m) => [m.startTime, (m.startTime - t0).toFixed(0).padStart(6) + '           ' + m.name]),
  ];
  return filas.sort((a, b) => a[0] - b[0]).map((f) => f[1]);
}`;

/** Scrolls `sel` down until `buscado` is drawn (a windowed list draws only what is near the view). */
const BUSCAR = `async (sel, buscado) => {
  const el = document.querySelector(sel);
  el.scrollTop = 0;
  for (let i = 0; i < 2000 && !document.querySelector(buscado); i++) {
    el.scrollTop += el.clientHeight * 0.9;
    await new Promise((r) => requestAnimationFrame(r));
  }
  document.querySelector(buscado).scrollIntoView({ block: 'center' });
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return 0;
}`;

// The views: how to ask for each, what shows it drawn, and what scrolls.
const VISTAS = [
  { nombre: 'biblioteca', ir: '.tabs .tab[data-vista="biblioteca"]', listo: '.vista-biblioteca .grid .tile[data-juego]', lista: '.vista-biblioteca .grid' },
  { nombre: 'tienda', ir: '.tabs .tab[data-vista="tienda"]', listo: '.vista-tienda .store-grid .store-card[data-juego]', lista: '.vista-tienda .store-scroll' },
  { nombre: 'amigos', ir: '.btn-amigos', listo: '.ci-panel .ci-fila[data-amigo]', lista: '.ci-panel .ci-cuerpo' },
  { nombre: 'chat', ir: '.ci-panel .ci-fila[data-amigo="u-martin"]', listo: '.ci-ventana[data-ventana="u-martin"] .ci-burbuja', lista: '.ci-ventana[data-ventana="u-martin"] .ci-mensajes' },
  { nombre: 'pestaña amigos', ir: '.comunidad-tab[data-pestana="amigos"]', listo: '.comunidad-amigos-lista .ci-fila[data-amigo]', lista: '.comunidad-cuerpo' },
];
// Where the view switch starts from: another view, so the measured view mounts anew.
const OTRA = { ir: '.tabs .tab[data-vista="comunidad"]', listo: '[data-vista-actual="comunidad"]' };

/**
 * Resolves once the page is online (no offline bar): a slow probe of a busy stand-in can take the
 * page offline for a while, and an offline page leaves the views that need the server.
 */
const EN_LINEA = `async () => {
  const limite = performance.now() + 180000;
  while (document.querySelector('.barra-sin-conexion')) {
    if (performance.now() > limite) throw new Error('la página siguió sin conexión');
    await new Promise((r) => setTimeout(r, 250));
  }
  return 0;
}`;

/**
 * One step of a round, once the page is online; a step whose wait gives up while the page went
 * offline is tried once more. Answers the step's value or throws naming the wait that gave up.
 */
async function paso(p, nombre, hacer) {
  for (let intento = 0; ; intento++) {
    await p.enLinea();
    try {
      return await hacer();
    } catch (e) {
      const motivo = String(e?.message ?? e);
      if (intento === 0 && (await p.sinConexion().catch(() => false))) continue;
      throw new Error(`${nombre}: ${motivo}`);
    }
  }
}

/** One round at the world size the stand-in holds: sign in, then every view in turn. */
async function ronda(p, n) {
  await p.cargar();
  await p.dibujar(null, 'form.auth-card input[name=email]');
  await p.ingresar();
  await p.dibujar(null, 'aside.sidebar');
  const fila = { n, fallos: [] };
  for (const v of VISTAS) {
    try {
      await paso(p, v.nombre, async () => {
        if (v.nombre === 'biblioteca' || v.nombre === 'tienda') await p.dibujar(OTRA.ir, OTRA.listo);
        if (v.nombre === 'chat') await p.buscar('.ci-panel .ci-cuerpo', v.ir);
        // The community view opens on its news tab: the friends tab is drawn anew from there.
        if (v.nombre === 'pestaña amigos') {
          await p.dibujar(OTRA.ir, OTRA.listo);
          await p.dibujar('.comunidad-tab[data-pestana="noticias"]', '[data-pestana="noticias"][aria-selected="true"]');
        }
        const cpu0 = p.cpu();
        const r = await p.dibujar(v.ir, v.listo);
        const cpu1 = p.cpu();
        fila[v.nombre] = r.total;
        fila[`dom_${v.nombre}`] = r.dom;
        fila[`cuadro1_${v.nombre}`] = r.cuadro1;
        fila[`esperas_${v.nombre}`] = r.esperas;
        fila[`cpuWeb_${v.nombre}`] = cpu1.web - cpu0.web;
        fila[`cpuUi_${v.nombre}`] = cpu1.ui - cpu0.ui;
      });
      if (process.env.BANCO_DETALLE) {
        console.error(`  ${v.nombre}: ${fila[v.nombre].toFixed(0)} ms (documento ${fila[`dom_${v.nombre}`].toFixed(0)} ms, ` +
          `primer cuadro ${(fila[`cuadro1_${v.nombre}`] - fila[`dom_${v.nombre}`]).toFixed(0)} ms); esperó: ${fila[`esperas_${v.nombre}`].join(', ') || 'nada'}`);
      }
      if (process.env.BANCO_DETALLE) console.error(`    memoria tras dibujar ${v.nombre}: ${(await p.memoria(0)).toFixed(0)} MB`);
      // The first view drawn after signing in waits for the start's requests: its timeline says which.
      if (process.env.BANCO_DETALLE && v === VISTAS[0]) {
        console.error(`    desde el ingreso (N=${n}):`);
        for (const l of await p.linea()) console.error(`      ${l}`);
      }
      const fin = v.nombre === 'chat' && n > 0 ? `[data-mensaje="msg-mundo-1"]` : '';
      const r = await paso(p, `desplazar ${v.nombre}`, () => p.desplazar(v.lista, v.nombre === 'chat', fin));
      fila[`hueco_${v.nombre}`] = r.hueco;
      fila[`tarea_${v.nombre}`] = r.tarea;
      fila[`cpu_${v.nombre}`] = r.cpu;
      if (process.env.BANCO_DETALLE) console.error(`    memoria tras desplazar ${v.nombre}: ${(await p.memoria(0)).toFixed(0)} MB`);
      if (!r.completo) console.error(`  aviso: el chat no llegó a su primer mensaje con N=${n}`);
    } catch (e) {
      // The row goes on without this view: its cells stay empty and the reason is printed.
      fila.fallos.push(e.message);
      console.error(`  N=${n}, se rindió la espera de ${e.message}`);
    }
  }
  fila.memoria = await p.memoria();
  return fila;
}

// --- Chromium (playwright-core from web/) ---

const TIPOS = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.woff': 'font/woff', '.png': 'image/png' };
function servirPagina(dist, base) {
  const s = http.createServer((req, res) => {
    const ruta = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let archivo = path.join(dist, path.normalize(ruta));
    if (!archivo.startsWith(path.resolve(dist)) || !existsSync(archivo) || ruta.endsWith('/')) archivo = path.join(dist, 'index.html');
    const datos = readFileSync(archivo);
    const ext = path.extname(archivo);
    res.writeHead(200, { 'Content-Type': TIPOS[ext] ?? 'application/octet-stream' });
    res.end(/\.(js|html|css)$/.test(ext) ? datos.toString('utf8').replaceAll(BASE_FALSA, base) : datos);
  });
  return new Promise((r) => s.listen(0, '127.0.0.1', () => r(s)));
}

/**
 * The longest task of the renderer's main thread in a Chrome trace, in ms: as the clock saw it and
 * in the thread's own CPU time (on a busy machine the first includes time the thread waited for a core).
 */
function tareaMasLarga(traza, nombre) {
  if (process.env.BANCO_TRAZA) writeFileSync(`${process.env.BANCO_TRAZA}-${nombre}.json`, traza);
  const eventos = JSON.parse(traza.toString('utf8')).traceEvents ?? [];
  const principal = new Set(
    eventos.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`),
  );
  // A task already running when tracing started can come with a bogus span: keep those inside the trace.
  let desde = Infinity;
  let hasta = 0;
  for (const e of eventos) {
    if (!(e.ts > 0)) continue;
    desde = Math.min(desde, e.ts);
    hasta = Math.max(hasta, e.ts);
  }
  let max = 0;
  let cpu = 0;
  for (const e of eventos) {
    if (e.ph === 'X' && e.name === 'RunTask' && principal.has(`${e.pid}:${e.tid}`) && e.ts >= desde && e.ts + (e.dur ?? 0) <= hasta) {
      max = Math.max(max, (e.dur ?? 0) / 1000);
      cpu = Math.max(cpu, (e.tdur ?? NaN) / 1000);
    }
  }
  return { max, cpu };
}

async function chromium(dist) {
  const requerir = createRequire(path.join(RAIZ, 'web', 'package.json'));
  const { chromium: cr } = requerir('playwright-core');
  const standin = crearServidor({ registrar: false });
  await standin.escuchar(0);
  const estatico = await servirPagina(path.resolve(dist), standin.ctx.base.replace(/^http:\/\//, ''));
  const url = `http://127.0.0.1:${estatico.address().port}/`;
  const navegador = await cr.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
  const filas = [];
  try {
    for (const n of tamanos) {
      await fetch(`${standin.ctx.base}/__standin/mundo`, { method: 'POST', body: JSON.stringify({ n }) });
      for (let i = 0; i < rondas; i++) {
        const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
        const pagina = await contexto.newPage();
        const cdp = await contexto.newCDPSession(pagina);
        if (process.env.BANCO_PERFIL) await cdp.send('Profiler.enable');
        pagina.on('pageerror', (e) => console.error(`  error de la página: ${String(e).slice(0, 500)}`));
        const p = {
          cargar: () => pagina.goto(url),
          cpu: () => ({ web: NaN, ui: NaN }),
          enLinea: () => pagina.evaluate(`(${EN_LINEA})()`),
          sinConexion: () => pagina.evaluate(`!!document.querySelector('.barra-sin-conexion')`),
          dibujar: (clic, sel) => pagina.evaluate(`(${DIBUJAR})(${JSON.stringify(clic)}, ${JSON.stringify(sel)})`),
          linea: () => pagina.evaluate(`(${LINEA_INGRESO})()`),
          buscar: (sel, buscado) => pagina.evaluate(`(${BUSCAR})(${JSON.stringify(sel)}, ${JSON.stringify(buscado)})`),
          ingresar: async () => {
            await pagina.fill('input[name=email]', 'demo@tarvelan.test');
            await pagina.fill('input[name=password]', 'demo1234');
            await pagina.click('button.auth-submit');
          },
          desplazar: async (sel, arriba, fin) => {
            const nombre = sel.split(' ')[0].replace(/\W/g, '');
            await navegador.startTracing(pagina, { categories: process.env.BANCO_TRAZA ? ['disabled-by-default-devtools.timeline', 'devtools.timeline', 'disabled-by-default-v8.cpu_profiler', 'v8.execute', 'blink.user_timing'] : ['disabled-by-default-devtools.timeline', 'devtools.timeline'] });
            if (process.env.BANCO_PERFIL) await cdp.send('Profiler.start');
            const r = await pagina.evaluate(`(${DESPLAZAR})(${JSON.stringify(sel)}, ${arriba}, ${JSON.stringify(fin)})`);
            if (process.env.BANCO_PERFIL) {
              const { profile } = await cdp.send('Profiler.stop');
              writeFileSync(`${process.env.BANCO_PERFIL}-${nombre}.cpuprofile`, JSON.stringify(profile));
            }
            const t = tareaMasLarga(await navegador.stopTracing(), nombre);
            return { ...r, tarea: t.max, cpu: t.cpu };
          },
          memoria: async () => {
            await cdp.send('HeapProfiler.collectGarbage');
            const { usedSize } = await cdp.send('Runtime.getHeapUsage');
            return usedSize / 2 ** 20;
          },
        };
        filas.push(await rondaSegura(p, n));
        await contexto.close();
        console.error(`  chromium N=${n} ronda ${i + 1}/${rondas} lista`);
      }
      imprimirFila(filas.filter((x) => x.n === n));
    }
  } finally {
    await navegador.close();
    estatico.close();
    await standin.cerrar();
  }
  return filas;
}

// --- The real client through WebKitWebDriver ---

function pssDe(pid) {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0) / 1024;
  } catch {
    return NaN;
  }
}
function procesoWeb(raiz) {
  return (
    arbol(raiz).find((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
      } catch {
        return false;
      }
    }) ?? null
  );
}

/** Clock ticks per second of /proc's CPU times (USER_HZ, 100 on Linux). */
const TICKS = 100;
/** CPU time (user + system) a process has used, in ms. */
function cpuDe(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return ((Number(f[11]) + Number(f[12])) * 1000) / TICKS;
  } catch {
    return NaN;
  }
}
/** The client the driver started (its direct child). */
function procesoCliente(driver) {
  return (hijosDeProcesos().get(driver) ?? [])[0] ?? null;
}

async function webkit(binario) {
  const { Driver, entornoAislado, iniciarLlavero } = await import('../../tests/e2e/webdriver.mjs');
  const puerto = Number(/^http:\/\/127\.0\.0\.1:(\d+)$/.exec(process.env.TARVELAN_API_BASE ?? '')?.[1]);
  if (!puerto) throw new Error('TARVELAN_API_BASE debe ser la dirección de loopback con la que se construyó el cliente');
  if (!process.env.DISPLAY) throw new Error('hace falta una pantalla (xvfb-run -a dbus-run-session -- ...)');
  const standin = crearServidor({ registrar: false });
  await standin.escuchar(puerto);
  const filas = [];
  try {
    for (const n of tamanos) {
      await fetch(`${standin.ctx.base}/__standin/mundo`, { method: 'POST', body: JSON.stringify({ n }) });
      for (let i = 0; i < rondas; i++) {
        const aislado = entornoAislado();
        const llavero = await iniciarLlavero(aislado.entorno);
        const d = await Driver.iniciar(aislado.entorno);
        const ejecutar = (fn, ...args) =>
          d.ejecutarAsync(`const listo = arguments[arguments.length - 1];
            (${fn})(...${JSON.stringify(args)}).then(listo, (e) => listo({ error: String(e) }));`);
        const valor = async (fn, ...args) => {
          const r = await ejecutar(fn, ...args);
          if (r && typeof r === 'object' && 'error' in r) throw new Error(r.error);
          return r;
        };
        try {
          const p = {
            cargar: async () => {
              await d.sesion(path.resolve(binario));
              // Paging a long chat back takes longer than the driver's default 30 s for a script.
              await d.pedir('POST', `/session/${d.id}/timeouts`, { script: 600000 });
            },
            enLinea: () => valor(EN_LINEA),
            sinConexion: () => d.ejecutar(`return !!document.querySelector('.barra-sin-conexion')`),
            dibujar: (clic, sel) => valor(DIBUJAR, clic, sel),
            linea: () => valor(LINEA_INGRESO),
            cpu: () => {
              const web = procesoWeb(d.proc.pid);
              const ui = procesoCliente(d.proc.pid);
              return { web: web ? cpuDe(web) : NaN, ui: ui ? cpuDe(ui) : NaN };
            },
            buscar: (sel, buscado) => valor(BUSCAR, sel, buscado),
            ingresar: () => d.ingresar(),
            desplazar: async (sel, arriba, fin) => ({ ...(await valor(DESPLAZAR, sel, arriba, fin)), tarea: NaN }),
            memoria: async (reposo = 1000) => {
              await espera(reposo);
              const web = procesoWeb(d.proc.pid);
              return web ? pssDe(web) : NaN;
            },
          };
          filas.push(await rondaSegura(p, n));
        } finally {
          await d.cerrar();
          llavero.kill('SIGTERM');
          await espera(300);
          aislado.cerrar();
        }
        console.error(`  webkit N=${n} ronda ${i + 1}/${rondas} lista`);
      }
      imprimirFila(filas.filter((x) => x.n === n));
    }
  } finally {
    await standin.cerrar();
  }
  return filas;
}

// --- The table: its header first, then each N's row as soon as that N is done ---

const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(0)} ms` : '—');
/** Targets: a figure over its target is marked with "!". */
const META_DIBUJAR_MS = 300;
const META_CUADRO_MS = 50;
const META_PSS_MB = 350;
const META_PSS_N = 5000;
const marca = (v, meta) => (Number.isFinite(v) && v > meta ? '!' : ' ');
const columnas = [
  ['N', (f) => String(f[0].n)],
  ...VISTAS.map((v) => [v.nombre === 'chat' ? 'abrir chat' : v.nombre, (f) => {
    const x = mediana(f.map((y) => y[v.nombre]));
    return ms(x) + marca(x, META_DIBUJAR_MS);
  }]),
  ...(modo === 'chromium'
    ? VISTAS.map((v) => [
        `tarea ${v.nombre}`,
        (f) => `${ms(mediana(f.map((x) => x[`tarea_${v.nombre}`])))} (${ms(mediana(f.map((x) => x[`cpu_${v.nombre}`])))} CPU)`,
      ])
    : []),
  ...VISTAS.map((v) => [`cuadro ${v.nombre}`, (f) => {
    const x = mediana(f.map((y) => y[`hueco_${v.nombre}`]));
    return ms(x) + marca(x, META_CUADRO_MS);
  }]),
  [modo === 'chromium' ? 'heap JS' : 'PSS web', (f) => {
    const x = mediana(f.map((y) => y.memoria));
    return `${Number.isFinite(x) ? x.toFixed(0) : '—'} MB` + (modo === 'webkit' && f[0].n >= META_PSS_N ? marca(x, META_PSS_MB) : ' ');
  }],
  ['carga', (f) => f[0].carga ?? ''],
];
// Widths fixed up front, so rows printed one by one line up under the header.
const anchos = columnas.map(([c]) => Math.max(c.length, 10));
const linea = (celdas) => celdas.map((c, i) => c.padStart(anchos[i])).join('  ');
const carga = () => os.loadavg().map((x) => x.toFixed(1)).join(' ');

function encabezado() {
  console.log(`\nPágina en ${modo === 'chromium' ? 'Chromium (build de producción)' : 'el cliente (WebKitGTK, WebKitWebDriver)'}, mediana de ${rondas} rondas por N`);
  console.log('dibujar: del clic a la lista en pantalla (etapas: hasta que está en el documento, el primer cuadro que la pinta y el segundo; en WebKit, la CPU de los procesos web y del cliente); tarea: la tarea más larga del hilo principal al desplazar (reloj y CPU del hilo);');
  console.log('cuadro: el mayor intervalo entre cuadros al desplazar; memoria tras visitar todo (heap tras recolectar en Chromium);');
  console.log(`carga: la de la máquina (1, 5 y 15 min) al terminar el N. Metas: dibujar <= ${META_DIBUJAR_MS} ms y cuadro <= ${META_CUADRO_MS} ms ` +
    `con cada N${modo === 'webkit' ? `, PSS web <= ${META_PSS_MB} MB con N=${META_PSS_N}` : ''}; "!" marca lo que no la cumple, "—" lo que no se midió.`);
  console.log(linea(columnas.map(([c]) => c)));
}

/** Prints the row of one N (the medians of its rounds) and why any of its waits gave up. */
function imprimirFila(filasN) {
  if (!filasN.length) return;
  filasN[0].carga = carga();
  console.log(linea(columnas.map(([, f]) => f(filasN))));
  const etapas = VISTAS.map((v) => {
    const m = (k) => mediana(filasN.map((y) => y[`${k}${v.nombre}`]));
    const cpu = modo === 'webkit' ? `, CPU web ${ms(m('cpuWeb_'))} + cliente ${ms(m('cpuUi_'))}` : '';
    return `${v.nombre === 'chat' ? 'abrir chat' : v.nombre} ${ms(m('dom_'))} en el documento + ${ms(m('cuadro1_') - m('dom_'))} el primer cuadro + ${ms(m('') - m('cuadro1_'))} el segundo${cpu}`;
  });
  console.log(`   N=${filasN[0].n}, etapas: ${etapas.join('; ')}`);
  for (const x of filasN) for (const m of x.fallos ?? []) console.log(`   N=${x.n}: se rindió la espera de ${m}`);
}

/** One round that could not even sign in still leaves its row, with the reason. */
async function rondaSegura(p, n) {
  try {
    return await ronda(p, n);
  } catch (e) {
    console.error(`  N=${n}: la ronda no terminó: ${e.message}`);
    return { n, fallos: [`la ronda: ${e.message}`] };
  }
}

encabezado();
if (modo === 'chromium') await chromium(objetivo);
else await webkit(objetivo);
