// node tests/e2e/jugar.e2e.mjs <tarvelan-launcher>
// The real client against the stand-in API server: install the game whose build talks to the local
// channel, press play; the real game posts an achievement through the real channel, the page
// stores it (toast) and sends it on; the game exits and its session reaches the server. A second
// start with "--jugar <slug>" selects the game; an admin sees the review queue. Skipped unless the
// client is built with its API base on loopback (scripts/test.sh does so).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Driver, entornoAislado, usarCliente, clienteConApiLocal, controlDe } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';
import { LOGRO_POR_CANAL } from '../../tools/standin/armado.mjs';

const { binario, puerto } = clienteConApiLocal('se omite el juego de punta a punta');

const JUEGO = LOGRO_POR_CANAL.slug;
const aislado = entornoAislado();
// The game waits a few seconds after its achievement, so the session is long enough to count.
aislado.entorno.TARVELAN_DEMO_SEGUNDOS = '4';
const standin = crearServidor();
let d;


const control = controlDe(standin);

const textoAccion = () => d.ejecutar(`return document.querySelector('.detail .lib-accion')?.textContent ?? ''`);
const hastaAccion = (re, limite = 30000) =>
  d.hasta(`return ${re}.test(document.querySelector('.detail .lib-accion')?.textContent ?? '')`, limite);

usarCliente({ standin, aislado, puerto, binario }, (driver) => {
  d = driver;
});

test('signs in and installs the game that talks to the local channel', async () => {
  await d.ingresar();
  await d.instalarDesdeBiblioteca(JUEGO);
  await hastaAccion('/^Jugar$/', 120000);
  const g = ((await d.invocar('get_installed')).ok ?? []).find((x) => x.gameId === JUEGO);
  assert.ok(g, 'no quedó instalado');
});

test('play: the real game reports its achievement through the channel, the page keeps it, the session reaches the server', async () => {
  await control('registro', undefined, 'DELETE');
  await d.clickEn('.detail .lib-accion');
  await hastaAccion('/^Jugando$/', 15000);
  // 201 from the page shows this toast; the achievement then goes to the server (online).
  await d.hasta(
    `return [...document.querySelectorAll('.avisos .aviso')].some((a) => a.textContent.includes('Logro guardado'))`,
    20000,
  );
  for (let i = 0; i < 100 && !standin.ctx.estado.logros['u-demo']?.[JUEGO]?.[LOGRO_POR_CANAL.codigo]; i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(standin.ctx.estado.logros['u-demo'][JUEGO][LOGRO_POR_CANAL.codigo], 'el logro no llegó al servidor');

  // "game-exited" ends the session: the button comes back and the report reaches the stand-in.
  await hastaAccion('/^Jugar$/', 30000);
  let jugar;
  for (let i = 0; i < 100; i++) {
    jugar = await control('jugar', undefined, 'GET');
    if (jugar.sesiones.some((s) => s.slug === JUEGO)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const [sesion] = jugar.sesiones.filter((s) => s.slug === JUEGO);
  assert.ok(sesion, 'el servidor no recibió la sesión');
  assert.equal(sesion.origen, 'fin');
  assert.ok(sesion.segundos >= 3, `segundos: ${sesion.segundos}`);
  const log = await control('registro', undefined, 'GET');
  const rutas = log.filter((e) => e.metodo === 'POST').map((e) => e.ruta);
  assert.ok(rutas.includes(`/games/${JUEGO}/launch-token`), rutas.join(', '));
  assert.ok(rutas.includes('/sincronizar/sin-conexion'), rutas.join(', '));
  assert.ok(rutas.indexOf(`/games/${JUEGO}/sesion/fin`) > rutas.indexOf(`/games/${JUEGO}/launch-token`), rutas.join(', '));
});

test('a second start with --jugar selects the game in the library and starts it', async () => {
  await d.cerrar();
  await new Promise((r) => setTimeout(r, 1500));
  await control('registro', undefined, 'DELETE');
  d = await Driver.iniciar(aislado.entorno);
  await d.sesion(binario, ['--jugar', JUEGO]);
  // Still signed in (the keyring kept the session): the request opens the library on the game.
  await d.hasta(`return document.querySelector('.detail')?.dataset.juego === ${JSON.stringify(JUEGO)}`, 90000);
  assert.equal(await d.ejecutar(`return document.querySelector('.tabs .tab.active')?.dataset.vista`), 'biblioteca');
  await hastaAccion('/^Jugando$/', 20000);
  await hastaAccion('/^Jugar$/', 30000);
  assert.ok((await textoAccion()) === 'Jugar');
});

test("the admin's review queue lists the stand-in's submissions", async () => {
  await d.clickEn('.sidebar .user-datos');
  await d.clickEn('.account-row .btn-play');
  await d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 30000);
  await d.ingresar('admin@tarvelan.test', 'admin1234');
  await d.clickEn('.side-nav .nav-item[data-vista=revision]');
  const ids = await d.hasta(
    `const c = [...document.querySelectorAll('.review-lista .review-card')].map((x) => x.dataset.envio); return c.length ? c : null`,
    30000,
  );
  assert.deepEqual(ids, ['env-ciudad-03', 'env-glaciar-12', 'env-tormenta-15', 'env-mate-07']);
});
