// node tests/e2e/llamadas.e2e.mjs <tarvelan-launcher>
// Calls in the real client, whose web view has no WebRTC: the shell's call engine answers the
// page's probe and sits idle (no link, pipeline or thread) with a PulseAudio daemon of the run's
// own; a shell built without the engine keeps the unavailable notice. The client must be built
// with its API base on loopback (scripts/test.sh does so); otherwise the test is skipped.
// The call cases against Chromium users, a second client and a group (tests/e2e/medios.mjs holds
// their helpers) come back once the engine's microphone start no longer blocks its thread.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { entornoAislado, usarCliente, clienteConApiLocal } from './webdriver.mjs';
import { hasta, iniciarSonido } from './medios.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';
import { conectado } from '../../tools/standin/util.mjs';

const { binario, puerto } = clienteConApiLocal('se omiten las llamadas de punta a punta');

const aislado = entornoAislado();
const standin = crearServidor();
let sonido;
let d;

usarCliente(
  {
    standin,
    aislado,
    puerto,
    binario,
    ingresar: true,
    antes: async () => {
      sonido = await iniciarSonido();
      Object.assign(aislado.entorno, sonido.entorno);
    },
  },
  (driver) => {
    d = driver;
  },
);
test.after(() => sonido?.cerrar());

/** A framework command of the client's own bridge, as the page calls it. */
const rtc = (cmd, args = {}) =>
  d.ejecutarAsync(
    `const listo = arguments[arguments.length - 1];
     window.__TARVELAN__.invoke(${JSON.stringify(`marco:rtc|${cmd}`)}, ${JSON.stringify(args)}).then(listo, (e) => listo({ error: String(e) }));`,
  );

const AVISO = 'Las llamadas y compartir pantalla no funcionan en esta versión para Linux: el visor web del sistema no trae WebRTC.';

test('the engine is there and idle: no links, no pipelines (without it, a call answered shows the notice)', async () => {
  assert.equal(await d.ejecutar('return typeof RTCPeerConnection'), 'undefined', 'este visor web trae WebRTC');
  const capacidades = await rtc('capacidades');
  if (capacidades?.error) {
    await hasta(() => conectado(standin.ctx, 'u-demo'), 60000, 'el socket del cliente');
    const sesion = await (await fetch(`${standin.ctx.base}/auth/login`, { method: 'POST', body: JSON.stringify({ email: 'martinp@tarvelan.test', password: 'demo1234' }) })).json();
    const r = await fetch(`${standin.ctx.base}/comunidad/llamadas`, { method: 'POST', headers: { Authorization: `Bearer ${sesion.token}` }, body: JSON.stringify({ para: 'u-demo' }) });
    assert.equal(r.status, 201);
    await d.hasta(`return document.querySelector('.ll-entrante-titulo')?.textContent === 'martin.p te está llamando'`, 60000);
    await d.clickEn('.ll-entrante [data-accion="atender"]');
    await d.hasta(`return [...document.querySelectorAll('.aviso')].some((a) => a.textContent.includes(${JSON.stringify(AVISO)}))`);
    const [llamada] = await (await fetch(`${standin.ctx.base}/__standin/llamadas`)).json();
    assert.deepEqual(llamada.participantes, ['u-martin'], 'no debió unirse');
    return;
  }
  assert.equal(capacidades.audio, true, JSON.stringify(capacidades));
  const r = await rtc('recuento');
  assert.deepEqual([r.enlaces, r.tuberias], [0, 0]);
});
