// node tests/e2e/bandeja.e2e.mjs <tarvelan-launcher>
// Closing to the tray on desktops with and without a tray: without a status-notifier watcher on
// the session bus (and no XEmbed tray on this display) closing the main window minimises it and
// tells the page nothing; once a watcher appears the window hides to the tray and the page is
// told; when it goes away, closing minimises again.
import assert from 'node:assert/strict';
import { test, after, before } from 'node:test';
import { CARGA_MS, clienteEnPantalla, Driver, entornoAislado, iniciarVigilanteBandeja } from './webdriver.mjs';

const binario = clienteEnPantalla();

const aislado = entornoAislado();
let d;
let vigilante;

let marcas = 0;
/**
 * Closes the main window and answers whether the shell said it hid it to the tray. A page event
 * sent after the close goes through the same ordered queue, so once it is back every event of the
 * close has arrived.
 */
async function cerrar() {
  const antes = await d.ejecutar(`return window.__recibidos.filter(([e]) => e === 'oculto-en-bandeja').length`);
  assert.deepEqual(await d.invocar('marco:ventana|cerrar'), { ok: null });
  const marca = ++marcas;
  await d.ejecutar(`window.__TARVELAN__.emit('marca', ${marca})`);
  await d.hasta(`return window.__recibidos.some(([e, p]) => e === 'marca' && p === ${marca})`);
  return (await d.ejecutar(`return window.__recibidos.filter(([e]) => e === 'oculto-en-bandeja').length`)) > antes;
}

before(async () => {
  d = await Driver.iniciar(aislado.entorno);
  await d.sesion(binario);
  await d.hasta(`return document.readyState === 'complete' && !!window.__TARVELAN__`, CARGA_MS);
  await d.ejecutarAsync(`
    const listo = arguments[0];
    window.__recibidos = [];
    const t = window.__TARVELAN__;
    Promise.all(['oculto-en-bandeja', 'marca'].map((ev) => t.listen(ev, (p) => window.__recibidos.push([ev, p]))))
      .then(() => listo(true));`);
});

after(async () => {
  vigilante?.kill('SIGTERM');
  try {
    await d?.cerrar();
  } finally {
    aislado.cerrar();
  }
});

test('without a tray host closing minimises: the window stays, nothing is hidden, the page is not told', async () => {
  assert.equal(await cerrar(), false);
  assert.deepEqual(await d.invocar('marco:ventana|visible'), { ok: true });
  // The program is still there and answers.
  assert.deepEqual(await d.invocar('fue_arranque_minimizado'), { ok: false });
});

test('a tray host that appears later makes closing hide to the tray again', async () => {
  vigilante = await iniciarVigilanteBandeja(aislado.entorno);
  // The shell learns of the new name from the bus; until then a close still minimises.
  let oculto = false;
  for (let i = 0; i < 50 && !oculto; i++) oculto = await cerrar();
  assert.equal(oculto, true, 'la ventana no se ocultó con la bandeja presente');
  assert.deepEqual(await d.invocar('marco:ventana|visible'), { ok: false });
  assert.deepEqual(await d.invocar('mostrar_ventana'), { ok: null });
  await d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible')`);
  assert.equal(await cerrar(), true);
  assert.deepEqual(await d.invocar('mostrar_ventana'), { ok: null });
  await d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible')`);
});

test('when the tray host goes away closing minimises again', async () => {
  vigilante.kill('SIGTERM');
  await new Promise((r) => vigilante.once('exit', r));
  vigilante = null;
  let oculto = true;
  for (let i = 0; i < 50 && oculto; i++) {
    oculto = await cerrar();
    if (oculto) {
      await d.invocar('mostrar_ventana');
      await d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible')`);
    }
  }
  assert.equal(oculto, false);
  assert.deepEqual(await d.invocar('marco:ventana|visible'), { ok: true });
});
