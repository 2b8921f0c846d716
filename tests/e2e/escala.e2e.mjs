// node tests/e2e/escala.e2e.mjs <tarvelan-launcher>
// At scale 2 a 1920 × 1080 screen is 960 × 540 for GTK, below the layout's 900 × 700 floor: under a
// real window manager (openbox) the window's first size, its floor and "maximised" fit the screen.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { test } from 'node:test';
import { clienteEnPantalla, entornoAislado, iniciarLlavero, usarVentana } from './webdriver.mjs';
import { iniciarOpenbox } from './procesos.mjs';

const binario = clienteEnPantalla();
const aislado = entornoAislado();
aislado.entorno.GDK_SCALE = '2';
const espera = (ms) => new Promise((r) => setTimeout(r, ms));

let d;
let wm;
let llavero;


usarVentana(
  aislado,
  binario,
  (driver) => {
    d = driver;
  },
  () => {
    wm?.kill('SIGTERM');
    llavero?.kill('SIGTERM');
  },
);
wm = await iniciarOpenbox(aislado.entorno);
llavero = await iniciarLlavero(aislado.entorno);

const tamano = () => d.ejecutar('return [innerWidth, innerHeight, screen.width, screen.height]');

test('at scale 2 on 1920 × 1080 the window, its floor and maximised fit the 960 × 540 screen', async () => {
  const [w, h, sw, sh] = await tamano();
  assert.deepEqual([sw, sh], [960, 540]);
  assert.ok(w <= sw && h <= sh, `primera ventana ${w} × ${h} en una pantalla de ${sw} × ${sh}`);
  assert.deepEqual(await d.invocar('marco:ventana|alternar_maximizado'), { ok: null });
  let t = await tamano();
  for (let i = 0; i < 50 && !(await d.invocar('marco:ventana|maximizada')).ok; i++) await espera(100);
  await espera(300);
  t = await tamano();
  assert.ok(t[0] <= sw && t[1] <= sh, `maximizada ${t[0]} × ${t[1]} en una pantalla de ${sw} × ${sh}`);
});
