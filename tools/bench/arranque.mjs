#!/usr/bin/env node
// Start-up benchmark: the client and WebKitGTK's MiniBrowser on the same page, side by side.
// node tools/bench/arranque.mjs <tarvelan-launcher> <built page folder> [rounds]
// Times from asking WebKitWebDriver for a session (which starts the program): until the document
// reports "complete", and until the first screen the user can use is drawn (the sign-in form or the
// signed-in frame, two animation frames after it is in the document; needs the front end's build).
// Memory: PSS of the UI process and its web and network processes.
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { Driver, entornoAislado } from '../../tests/e2e/webdriver.mjs';

const [binario, dist, rondasTxt] = process.argv.slice(2);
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
    const archivo = path.join(dist, path.normalize(ruta));
    if (!archivo.startsWith(path.resolve(dist)) || !existsSync(archivo)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TIPOS[path.extname(archivo)] ?? 'application/octet-stream' });
    res.end(readFileSync(archivo));
  });
  return new Promise((r) => s.listen(0, '127.0.0.1', () => r(s)));
}

function hijos() {
  const mapa = new Map();
  for (const p of readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!mapa.has(ppid)) mapa.set(ppid, []);
      mapa.get(ppid).push(Number(p));
    } catch {}
  }
  return mapa;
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

// Resolves once the sign-in form or the signed-in frame is in the document and has been painted.
const PANTALLA_USABLE = `
  const listo = arguments[arguments.length - 1];
  const usable = () => [...document.querySelectorAll('form.auth-card, aside.sidebar')].some((e) => e.getClientRects().length);
  const pintado = () => requestAnimationFrame(() => requestAnimationFrame(() => listo(true)));
  if (usable()) return pintado();
  const fin = setTimeout(() => { o.disconnect(); listo(false); }, 25000);
  const o = new MutationObserver(() => { if (usable()) { o.disconnect(); clearTimeout(fin); pintado(); } });
  o.observe(document, { subtree: true, childList: true, attributes: true });`;

async function medir(nombre, binarioProg, args, url) {
  const aislado = entornoAislado();
  const d = await Driver.iniciar(aislado.entorno);
  try {
    const t0 = performance.now();
    await d.sesion(binarioProg, args);
    if (url) await d.pedir('POST', `/session/${d.id}/url`, { url });
    await d.hasta(`return document.readyState === 'complete' && location.href !== 'about:blank'`, 60000);
    const ms = performance.now() - t0;
    const usable = await d
      .ejecutarAsync(PANTALLA_USABLE)
      .then((ok) => (ok ? performance.now() - t0 : NaN), () => NaN);
    await espera(2000);
    const programa = (hijos().get(d.proc.pid) ?? [])[0];
    const mem = programa ? pssArbol(programa) : { mb: NaN, procesos: [] };
    return { nombre, ms, usable, ...mem };
  } finally {
    await d.cerrar();
    await espera(300);
    aislado.cerrar();
  }
}

if (!process.env.DISPLAY) {
  console.error('Hace falta una pantalla: xvfb-run -a dbus-run-session -- node tools/bench/arranque.mjs ...');
  process.exit(2);
}
const servidor = await servidorEstatico();
const url = `http://127.0.0.1:${servidor.address().port}/index.html`;
const filas = [];
for (let i = 0; i < rondas; i++) {
  filas.push(await medir('tarvelan-launcher', path.resolve(binario), [], null));
  if (MINIBROWSER) filas.push(await medir('MiniBrowser', MINIBROWSER, ['--automation'], url));
}
servidor.close();
const mediana = (v) => (v.length ? [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] : NaN);
const ms = (v) => (Number.isFinite(v) ? v.toFixed(0) + ' ms' : '—');
console.log(`\nArranque y memoria (PSS), mediana de ${rondas} rondas, misma página:`);
console.log('programa            página cargada   primera pantalla usable    PSS total   procesos (MB)');
for (const nombre of ['tarvelan-launcher', 'MiniBrowser']) {
  const f = filas.filter((x) => x.nombre === nombre);
  if (!f.length) continue;
  const ultimo = f[f.length - 1];
  console.log(`${nombre.padEnd(20)}${ms(mediana(f.map((x) => x.ms))).padStart(12)}` +
    `${ms(mediana(f.map((x) => x.usable).filter(Number.isFinite))).padStart(26)}` +
    `${(mediana(f.map((x) => x.mb)).toFixed(0) + ' MB').padStart(13)}   ${ultimo.procesos.join(' ')}`);
}
const a = filas.filter((x) => x.nombre === 'tarvelan-launcher'), b = filas.filter((x) => x.nombre === 'MiniBrowser');
if (a.length && b.length)
  console.log(`relación launcher/MiniBrowser: tiempo ${(mediana(a.map((x) => x.ms)) / mediana(b.map((x) => x.ms))).toFixed(2)}x, ` +
    `memoria ${(mediana(a.map((x) => x.mb)) / mediana(b.map((x) => x.mb))).toFixed(2)}x`);
