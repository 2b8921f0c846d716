// node tests/e2e/ventana.e2e.mjs <tarvelan-launcher>
// The frameless main window under a real window manager (openbox) on this test's own display:
// resized by its edges and corners with the pointer, never below 900 × 700, no handles while
// maximised; minimised and brought back by a second start.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { clienteEnPantalla, entornoAislado, iniciarLlavero, usarVentana } from './webdriver.mjs';
import { iniciarOpenbox } from './procesos.mjs';

const binario = clienteEnPantalla();
const aislado = entornoAislado();
const espera = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { env: aislado.entorno }).toString().trim();

let d;
let wm;
let ventana;


usarVentana(
  aislado,
  binario,
  async (driver) => {
    d = driver;
    const programa = execFileSync('pgrep', ['-P', String(d.proc.pid)]).toString().trim().split('\n')[0];
    ventana = xdotool('search', '--onlyvisible', '--pid', programa).split('\n')[0];
    // Counts presses on the handles, before the page's own handler asks the shell to resize.
    await d.ejecutar(`window.__presionesEnBordes = 0;
      document.addEventListener('mousedown', (e) => { if (e.target.dataset?.borde) window.__presionesEnBordes++; }, true);`);
  },
  () => {
    wm?.kill('SIGTERM');
    llavero?.kill('SIGTERM');
  },
);
// Before the client maps its window, so that the manager frames it as a desktop would; an unlocked
// keyring, or the one the bus would start asks for a password and takes the pointer.
wm = await iniciarOpenbox(aislado.entorno);
const llavero = await iniciarLlavero(aislado.entorno);

const tamano = () => d.ejecutar('return [innerWidth, innerHeight]');
/** What the page has under a point of the window: the handle's edge and the pointer it shows. */
const bajo = (x, y) =>
  d.ejecutar(
    `const e = document.elementFromPoint(arguments[0], arguments[1]);
     return { borde: e?.dataset.borde ?? null, cursor: e ? getComputedStyle(e).cursor : null };`,
    [x, y],
  );

/**
 * Presses at (x, y) of the window, moves the pointer by (dx, dy) in steps and lets go. A user holds
 * the button for as long as the page takes to ask for the resize; so does this, on a slow machine.
 */
async function arrastrar(x, y, dx, dy, pedido = true) {
  const antes = await d.ejecutar('return window.__presionesEnBordes');
  xdotool('mousemove', '--window', ventana, x, y);
  xdotool('mousedown', '1');
  if (pedido) {
    await d.hasta(`return window.__presionesEnBordes > ${antes}`);
    // The page's messages reach the shell in order: once this one is answered, so was the resize.
    await d.invocar('marco:ventana|visible');
  }
  for (let i = 1; i <= 5; i++) {
    xdotool('mousemove', '--window', ventana, x + Math.round((dx * i) / 5), y + Math.round((dy * i) / 5));
    await espera(50);
  }
  xdotool('mouseup', '1');
}

/** Waits for the window to change size and stay put; answers the new size. */
async function nuevoTamano(antes) {
  let ultimo = antes;
  for (let i = 0; i < 100; i++) {
    await espera(100);
    const t = await tamano();
    if (JSON.stringify(t) !== JSON.stringify(antes) && JSON.stringify(t) === JSON.stringify(ultimo)) return t;
    ultimo = t;
  }
  return ultimo;
}

test('every edge and corner of the margin is a handle with the pointer a user expects', async () => {
  const [w, h] = await tamano();
  const casos = [
    [w / 2, 3, 'n', 'n-resize'],
    [w / 2, h - 3, 's', 's-resize'],
    [w - 3, h / 2, 'e', 'e-resize'],
    [3, h / 2, 'w', 'w-resize'],
    [3, 3, 'nw', 'nw-resize'],
    [w - 3, 3, 'ne', 'ne-resize'],
    [3, h - 3, 'sw', 'sw-resize'],
    [w - 3, h - 3, 'se', 'se-resize'],
  ];
  for (const [x, y, borde, cursor] of casos) assert.deepEqual(await bajo(x, y), { borde, cursor }, `${x},${y}`);
  // Inside the panel the page is itself.
  assert.equal((await bajo(w / 2, h / 2)).borde, null);
  if (process.env.TARVELAN_E2E_CAPTURAS) {
    const png = await d.capturaPantalla();
    writeFileSync(path.join(process.env.TARVELAN_E2E_CAPTURAS, 'ventana-bordes.png'), Buffer.from(png, 'base64'));
  }
});

test('pulling the right edge changes the width; the bottom-right corner both sides', async () => {
  const [w, h] = await tamano();
  await arrastrar(w - 4, h / 2, -120, 0);
  const [w2, h2] = await nuevoTamano([w, h]);
  assert.ok(Math.abs(w2 - (w - 120)) <= 2, `ancho ${w2}, esperado ${w - 120}`);
  assert.equal(h2, h);
  await arrastrar(w2 - 4, h2 - 4, -60, -40);
  const [w3, h3] = await nuevoTamano([w2, h2]);
  assert.ok(Math.abs(w3 - (w2 - 60)) <= 2 && Math.abs(h3 - (h2 - 40)) <= 2, `${w3}×${h3}`);
});

test('never below 900 × 700, however far the corner goes', async () => {
  const [w, h] = await tamano();
  await arrastrar(w - 4, h - 4, -900, -900);
  assert.deepEqual(await nuevoTamano([w, h]), [900, 700]);
  // The top-left corner moves the window's other sides.
  await arrastrar(4, 4, 800, 800);
  await espera(500);
  assert.deepEqual(await tamano(), [900, 700]);
});

test('maximised there are no handles and the edge does not resize', async () => {
  assert.deepEqual(await d.invocar('marco:ventana|alternar_maximizado'), { ok: null });
  await d.hasta(`return document.documentElement.classList.contains('ventana-maximizada')`);
  assert.deepEqual(await d.invocar('marco:ventana|maximizada'), { ok: true });
  const [w, h] = await tamano();
  assert.equal((await bajo(w - 3, h / 2)).borde, null);
  // Even asked directly, a maximised window keeps its size.
  assert.deepEqual(await d.invocar('marco:ventana|redimensionar', { borde: 'e' }), { ok: null });
  assert.deepEqual(await d.invocar('marco:ventana|redimensionar', { borde: 'este' }), {
    error: 'invalid args `borde` for command `marco:ventana|redimensionar`: unknown edge este',
  });
  await arrastrar(w - 3, h / 2, -200, 0, false);
  await espera(500);
  assert.deepEqual(await tamano(), [w, h]);
  assert.deepEqual(await d.invocar('marco:ventana|alternar_maximizado'), { ok: null });
  await d.hasta(`return !document.documentElement.classList.contains('ventana-maximizada')`);
  assert.deepEqual(await tamano(), [900, 700]);
});

const estadoX = () => execFileSync('xprop', ['-id', ventana, '_NET_WM_STATE'], { env: aislado.entorno }).toString();

test('minimised, a second start brings the window back and focused', async () => {
  assert.deepEqual(await d.invocar('marco:ventana|minimizar'), { ok: null });
  for (let i = 0; i < 100 && !/_NET_WM_STATE_HIDDEN/.test(estadoX()); i++) await espera(100);
  assert.match(estadoX(), /_NET_WM_STATE_HIDDEN/);
  const estado = await new Promise((resolve) =>
    execFile(binario, [], { env: aislado.entorno, timeout: 30000 }, (err) => resolve(err ? err.code ?? -1 : 0)),
  );
  assert.equal(estado, 0);
  for (let i = 0; i < 100 && /_NET_WM_STATE_HIDDEN/.test(estadoX()); i++) await espera(100);
  assert.doesNotMatch(estadoX(), /_NET_WM_STATE_HIDDEN/);
  await d.hasta(`return document.visibilityState === 'visible'`);
  assert.equal(xdotool('getactivewindow'), ventana);
});
