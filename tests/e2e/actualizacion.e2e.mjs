// node tests/e2e/actualizacion.e2e.mjs <tarvelan-launcher>
// A mandatory update locks the real client's page, but the frameless window keeps its frame over
// the lock: a press at the top lands on a drag region, and the window buttons there answer.
// Needs a display and a build whose API base is on loopback (scripts/test.sh); otherwise skipped.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { clienteConApiLocal, entornoAislado, fijarLanzador, iniciarVigilanteBandeja, usarCliente } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite la actualización obligatoria de punta a punta');
const standin = crearServidor();
const aislado = entornoAislado();
let d;
// A desktop with a tray: closing the window hides it there.
let vigilante;

usarCliente(
  {
    standin,
    aislado,
    puerto,
    binario,
    antes: async () => {
      await fijarLanzador(puerto, { modo: 'obligatoria', version: '1.27.0' });
      vigilante = await iniciarVigilanteBandeja(aislado.entorno);
    },
  },
  (driver) => {
    d = driver;
  },
);

after(() => vigilante?.kill('SIGTERM'));

/** What a press at the middle of the element under `css` hits. */
const golpe = (css) =>
  d.ejecutar(
    `const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
     const e = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
     return { boton: e?.closest('.winbtn')?.title ?? null, arrastre: !!e?.closest('[data-tarvelan-drag-region]'), bajoBloqueo: !!e?.closest('.app') };`,
  );

test('the lock covers the page but not the window frame', async () => {
  await d.hasta(`return !!document.querySelector('.upd-bloqueo [role=alertdialog]')`, 30000);
  assert.equal(await d.ejecutar(`return document.querySelector('.app').hasAttribute('inert')`), true);
  for (const titulo of ['Minimizar', 'Maximizar', 'Cerrar']) {
    assert.deepEqual(await golpe(`.upd-bloqueo .winbtn[title="${titulo}"]`), { boton: titulo, arrastre: true, bajoBloqueo: false });
  }
  // The strip left of the buttons moves the window.
  const franja = await d.ejecutar(
    `const r = document.querySelector('.upd-marco').getBoundingClientRect();
     const e = document.elementFromPoint(r.x + 200, r.y + r.height / 2);
     return { arrastre: !!e?.closest('[data-tarvelan-drag-region]'), boton: !!e?.closest('button') };`,
  );
  assert.deepEqual(franja, { arrastre: true, boton: false });
});

test('its close button closes the window to the tray, which brings it back still locked', async () => {
  assert.deepEqual(await d.invocar('marco:ventana|visible'), { ok: true });
  // The press itself (the hit test above showed nothing covers the button); a driver click would
  // wait on a window that hides under it.
  await d.ejecutar(`document.querySelector('.upd-bloqueo .winbtn[title="Cerrar"]').click()`);
  await d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible').then((v) => !v)`);
  assert.deepEqual(await d.invocar('mostrar_ventana'), { ok: null });
  await d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible')`);
  assert.equal(await d.ejecutar(`return !!document.querySelector('.upd-bloqueo [role=alertdialog]')`), true);
});

test('a hostile manifest nested deep is refused by the check, and the client goes on', async () => {
  for (const profundidad of [100000, 10000]) {
    await fijarLanzador(puerto, { modo: 'profundo', version: '1.27.0', profundidad });
    const r = await d.invocar('marco:actualizador|buscar');
    assert.match(r.error ?? '', /^manifiesto de actualización inválido: nesting deeper than 64 levels/, JSON.stringify(r).slice(0, 200));
    assert.deepEqual(await d.invocar('marco:app|nombre'), { ok: 'Tarvelan Games' });
  }
  // Shallow enough to read, but not the list of names the page reads: only the names go on.
  await fijarLanzador(puerto, { modo: 'profundo', version: '1.27.0', profundidad: 3 });
  const r = await d.invocar('marco:actualizador|buscar');
  assert.deepEqual(Object.keys(r.ok ?? {}).sort(), ['fecha', 'notas', 'obligatoriaEn', 'version']);
  assert.deepEqual(r.ok.obligatoriaEn, []);
  await fijarLanzador(puerto, { modo: 'obligatoriaEn', version: '1.27.0' });
  assert.deepEqual((await d.invocar('marco:actualizador|buscar')).ok.obligatoriaEn, ['linux-x86_64', 'darwin-aarch64']);
});
