// node tests/e2e/llamadas.e2e.mjs <tarvelan-launcher>
// The real client's web view has no WebRTC: a call offered to it shows up, and answering it tells
// the user in Spanish that calls do not work here instead of failing silently. The client must be
// built with its API base on loopback (scripts/test.sh does so); otherwise the test is skipped.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { entornoAislado, usarCliente, clienteConApiLocal } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';
import { conectado } from '../../tools/standin/util.mjs';

const { binario, puerto } = clienteConApiLocal('se omiten las llamadas de punta a punta');

const AVISO = 'Las llamadas y compartir pantalla no funcionan en esta versión para Linux: el visor web del sistema no trae WebRTC.';
const aislado = entornoAislado();
const standin = crearServidor();
let d;

async function hasta(condicion, limite = 20000) {
  for (const fin = Date.now() + limite; Date.now() < fin; ) {
    if (condicion()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('tiempo agotado');
}

usarCliente({ standin, aislado, puerto, binario, ingresar: true }, (driver) => {
  d = driver;
});

test('a call offered to the web view without WebRTC: the card rings, answering shows the notice', async () => {
  assert.equal(await d.ejecutar('return typeof RTCPeerConnection'), 'undefined', 'este visor web trae WebRTC');
  // The client's community socket is up, then a friend calls it.
  await hasta(() => conectado(standin.ctx, 'u-demo'), 30000);
  const sesion = await (await fetch(`${standin.ctx.base}/auth/login`, {
    method: 'POST',
    body: JSON.stringify({ email: 'martinp@tarvelan.test', password: 'demo1234' }),
  })).json();
  const r = await fetch(`${standin.ctx.base}/comunidad/llamadas`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${sesion.token}` },
    body: JSON.stringify({ para: 'u-demo' }),
  });
  assert.equal(r.status, 201);
  await d.hasta(`return document.querySelector('.ll-entrante-titulo')?.textContent === 'martin.p te está llamando'`);

  await d.clickEn('.ll-entrante [data-accion="atender"]');
  await d.hasta(`return [...document.querySelectorAll('.aviso')].some((a) => a.textContent.includes(${JSON.stringify(AVISO)}))`);
  // Nothing was asked of the server: no join, no call bar.
  assert.equal(await d.ejecutar(`return !!document.querySelector('.ll-barra')`), false);
  const [llamada] = await (await fetch(`${standin.ctx.base}/__standin/llamadas`)).json();
  assert.deepEqual(llamada.participantes, ['u-martin']);

});

test('the call button of a friend\'s chat is shown unavailable and a press shows the notice', async () => {
  await d.clickEn('.btn-amigos');
  await d.clickEn('.ci-fila[data-amigo="u-martin"]');
  const boton = '.ci-ventana[data-ventana="u-martin"] [data-llamar]';
  await d.hasta(`return !!document.querySelector(${JSON.stringify(boton)})`);
  assert.deepEqual(
    await d.ejecutar(`const b = document.querySelector(${JSON.stringify(boton)}); return [b.title, b.getAttribute('aria-disabled')]`),
    [AVISO, 'true'],
  );
  const avisos = `return [...document.querySelectorAll('.aviso')].filter((a) => a.textContent.includes(${JSON.stringify(AVISO)})).length`;
  const antes = await d.ejecutar(avisos);
  await d.clickEn(boton);
  await d.hasta(`${avisos.replace('return ', 'return (')}) > ${antes}`);
  assert.equal((await (await fetch(`${standin.ctx.base}/__standin/llamadas`)).json()).length, 1, 'no debió empezar otra llamada');
});
