// node tests/e2e/cierre.e2e.mjs <tarvelan-launcher>
// Quitting the real client: with closing to the tray off, the window's own close button ends the
// program without touching the destroyed window (work queued before the close still runs after it).
// Under the sanitizer build the program's own output is read: no GLib critical, no sanitizer report.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, test } from 'node:test';
import { Driver, clienteEnPantalla, entornoAislado, puertoLibre } from './webdriver.mjs';
import { hijos, linea, terminado } from './procesos.mjs';

const binario = clienteEnPantalla();
const espera = (ms) => new Promise((r) => setTimeout(r, ms));
// WebKit's own allocator hands its memory to the sanitizer, which then sees a freed view touched.
const conMalloc = (entorno) => ({ ...entorno, Malloc: '1' });

async function hasta(condicion, que, intentos = 1200) {
  for (let i = 0; i < intentos; i++) {
    const v = await condicion();
    if (v) return v;
    await espera(50);
  }
  throw new Error(`tiempo agotado esperando: ${que}`);
}

const sinQuejas = (salida) => {
  for (const mal of ['CRITICAL', 'AddressSanitizer', 'runtime error:', 'LeakSanitizer'])
    assert.ok(!salida.includes(mal), `la salida del programa tiene «${mal}»:\n${salida.slice(-4000)}`);
};

const limpiar = [];
after(async () => {
  for (const f of limpiar.reverse()) await f();
});

test('with closing to the tray off, the close button ends the program cleanly', async () => {
  const aislado = entornoAislado();
  limpiar.push(() => aislado.cerrar());
  // The driver's own process, so that the program's output (it inherits the driver's) is read here.
  const puerto = await puertoLibre();
  const proc = spawn(process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver', [`--port=${puerto}`], {
    env: conMalloc(aislado.entorno),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let salida = '';
  proc.stderr.on('data', (b) => (salida += b));
  limpiar.push(() => proc.kill('SIGTERM'));
  const d = new Driver(`http://127.0.0.1:${puerto}`, proc);
  await hasta(() => fetch(`${d.base}/status`).then(() => true, () => false), 'WebKitWebDriver');
  await d.sesion(binario);
  await d.hasta(`return document.readyState === 'complete' && !!window.__TARVELAN__`, 60000);
  const programa = await hasta(() => hijos(proc.pid).find((p) => linea(p).startsWith(binario)), 'el programa');

  await d.ejecutarAsync(
    `const listo = arguments[0];
     window.__TARVELAN__.invoke('preferencias_bandeja', { cerrarABandeja: false }).then(() => listo(true));`,
  );
  // The page's close button, and in the same turn an answer and a show request that the shell
  // carries out after the window is gone. The driver may lose the page before it answers.
  await d.ejecutar(
    `const t = window.__TARVELAN__;
     t.invoke('marco:ventana|cerrar');
     t.invoke('mostrar_ventana');
     t.invoke('marco:ventana|visible');
     return true;`,
  ).catch(() => {});
  await hasta(() => terminado(programa), 'el fin del programa');
  sinQuejas(salida);
});
