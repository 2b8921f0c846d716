// node tests/e2e/volver.e2e.mjs <tarvelan-launcher>
// The stand-in API server stopped and started again under the real client: what failed while it
// was away comes back once the client is online again (the coin balance of a start without the
// server), and a download cut by the outage says what to do instead of claiming to be offline.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { clienteConApiLocal, entornoAislado, usarCliente } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite la vuelta del servidor de punta a punta');

const JUEGO = 'glaciar-eterno';
const aislado = entornoAislado();
const standin = crearServidor();
let d;

const control = (ruta, cuerpo, metodo = 'POST') =>
  fetch(`${standin.ctx.base}/__standin/${ruta}`, { method: metodo, body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo) });

/** The server goes away (its open connections too) but keeps its state, as a restarted one would. */
const detener = () => standin.detener();
const volverAArrancar = () => standin.escuchar(puerto);

const saldo = () => d.ejecutar(`return document.querySelector('.side-monedas b')?.textContent ?? ''`);
const offline = () => d.ejecutar(`return !!document.querySelector('.barra-sin-conexion')`);

/** Back online through the offline strip's button, as a user would. */
async function reconectar() {
  await d.clickEn('.barra-sin-conexion button');
  await d.hasta(`return !document.querySelector('.barra-sin-conexion')`, 30000);
}

usarCliente({ standin, aislado, puerto, binario, ingresar: true }, (driver) => {
  d = driver;
});

test('a start without the server shows no balance; back online it loads', async () => {
  await d.hasta(`return document.querySelector('.side-monedas b')?.textContent === '1.250 TVC'`, 30000);
  await detener();
  try {
    // The window loads again while the server is away: signed in from the kept session, offline.
    await d.recargar('.sidebar', 30000);
    await d.hasta(`return !!document.querySelector('.barra-sin-conexion')`, 30000);
    assert.equal(await saldo(), '0 TVC');
  } finally {
    await volverAArrancar();
  }
  await reconectar();
  await d.hasta(`return document.querySelector('.side-monedas b')?.textContent === '1.250 TVC'`, 30000);
});

test('a download cut by the outage: offline it says so, back online it asks for Retry, and Retry finishes it', async () => {
  // Slow files, so the download is still running when the server goes.
  await control('fallas', { ruta: `/archivos/${JUEGO}/`, velocidad: 64 * 1024 });
  await d.instalarDesdeBiblioteca(JUEGO);
  await d.hasta(`return /\\d+%/.test(document.querySelector('.detail .lib-accion')?.textContent ?? '')`, 30000);
  // Paused, then resumed while the server is away: the plan request cannot reach it.
  await d.clickEn('.detail .lib-accion');
  await d.hasta(`return /Reanudar/.test(document.querySelector('.detail .lib-accion')?.textContent ?? '')`, 30000);
  await detener();
  let cortado;
  try {
    await d.clickEn('.detail .lib-accion');
    await d.hasta(`return !!document.querySelector('.detail .hero-error')`, 30000);
    await d.hasta(`return !!document.querySelector('.barra-sin-conexion')`, 30000);
    cortado = await d.ejecutar(`return document.querySelector('.detail .hero-error').textContent`);
    assert.match(cortado, /conexi/i);
  } finally {
    await volverAArrancar();
  }
  await control('fallas', undefined, 'DELETE');
  await reconectar();
  assert.equal(await offline(), false);
  await d.hasta(`return /Conectado/.test(document.querySelector('.sidebar .user')?.textContent ?? '')`);
  // Online now: the line no longer claims offline and says what to do.
  await d.hasta(
    `return document.querySelector('.detail .hero-error')?.textContent === 'La descarga se cortó por falta de conexión. Ya volvió: tocá Reintentar para seguir.'`,
  );
  assert.match(await d.ejecutar(`return document.querySelector('.detail .lib-accion').textContent`), /Reintentar/);
  await d.clickEn('.detail .lib-accion');
  await d.hasta(`return /Jugar/.test(document.querySelector('.detail .lib-accion')?.textContent ?? '')`, 60000);
});
