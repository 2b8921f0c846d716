// node tests/e2e/ajustes.e2e.mjs <tarvelan-launcher>
// The real client's start-at-login check box in Settings: turning it on writes the XDG autostart
// entry that starts this very executable hidden, turning it off removes it, and a folder it cannot
// write shows the failure instead of a ticked box.
// Needs a display and a build whose API base is on loopback (scripts/test.sh); otherwise skipped.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { ELEMENTO, entornoAislado, usarCliente, clienteConApiLocal } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite el inicio automático de punta a punta');

const aislado = entornoAislado();
const carpetaAutoarranque = path.join(aislado.entorno.XDG_CONFIG_HOME, 'autostart');
const entrada = path.join(carpetaAutoarranque, 'Tarvelan Games.desktop');
const standin = crearServidor();
let d;



// The General card's boxes in their order: start at login, start minimised, update games.
const CASILLAS = `[...document.querySelectorAll('section[data-tarjeta="general"] .set-check input')]`;
const estado = () =>
  d.ejecutar(
    `const c = ${CASILLAS};
     const e = document.querySelector('section[data-tarjeta="general"] .set-error');
     return { auto: c[0].checked, autoHabilitada: !c[0].disabled, minimizadoHabilitada: !c[1].disabled, error: e ? e.textContent : '' };`,
  );
async function clickAuto() {
  // Enabled once the shell answered whether the entry exists.
  await d.hasta(`const c = ${CASILLAS}; return c.length > 0 && !c[0].disabled`);
  const el = await d.ejecutar(`return ${CASILLAS}[0]`);
  await d.click(el[ELEMENTO]);
}
async function abrirAjustes() {
  // Another view first, so the card mounts again and asks the shell afresh.
  await d.clickEn('.side-nav .nav-item[data-vista=biblioteca]');
  await d.clickEn('.side-nav .nav-item[data-vista=ajustes]');
  await d.hasta(`const c = ${CASILLAS}; return c.length === 3 && !c[0].disabled`, 20000);
}

usarCliente({ standin, aislado, puerto, binario }, (driver) => {
  d = driver;
});

test('signs in and opens Settings with start at login off', async () => {
  await d.ingresar();
  await abrirAjustes();
  assert.deepEqual(await estado(), { auto: false, autoHabilitada: true, minimizadoHabilitada: false, error: '' });
  assert.equal(existsSync(carpetaAutoarranque), false);
});

test('turning it on writes an entry that starts this executable hidden; off removes it', async () => {
  await clickAuto();
  await d.hasta(`const c = ${CASILLAS}; return c[0].checked && !c[0].disabled`);
  assert.deepEqual(readdirSync(carpetaAutoarranque), ['Tarvelan Games.desktop']);
  const lineas = readFileSync(entrada, 'utf8').split('\n');
  assert.equal(lineas[0], '[Desktop Entry]');
  assert.ok(lineas.includes('Type=Application'), lineas.join('\n'));
  assert.deepEqual(
    lineas.filter((l) => l.startsWith('Exec=')),
    [`Exec="${realpathSync(binario)}" --minimizado`],
  );
  assert.deepEqual(await estado(), { auto: true, autoHabilitada: true, minimizadoHabilitada: true, error: '' });

  // What the box shows comes from the file, not from the page's memory.
  await abrirAjustes();
  assert.equal((await estado()).auto, true);

  await clickAuto();
  await d.hasta(`const c = ${CASILLAS}; return !c[0].checked && !c[0].disabled`);
  assert.equal(existsSync(entrada), false);
  assert.deepEqual(await estado(), { auto: false, autoHabilitada: true, minimizadoHabilitada: false, error: '' });

  // An entry left by an earlier run shows as on; off takes it away.
  mkdirSync(carpetaAutoarranque, { recursive: true });
  writeFileSync(entrada, '[Desktop Entry]\nType=Application\nExec=viejo --minimizado\n');
  await abrirAjustes();
  assert.equal((await estado()).auto, true);
  await clickAuto();
  await d.hasta(`const c = ${CASILLAS}; return !c[0].checked && !c[0].disabled`);
  assert.equal(existsSync(entrada), false);
});

test('an autostart folder that cannot be made shows the failure and leaves the box off', async () => {
  rmSync(carpetaAutoarranque, { recursive: true, force: true });
  // A plain file where the folder goes stops any user, root included, where permissions would not.
  writeFileSync(carpetaAutoarranque, 'no es una carpeta');
  await abrirAjustes();
  await clickAuto();
  await d.hasta(`return !!document.querySelector('section[data-tarjeta="general"] .set-error')`);
  const e = await estado();
  assert.equal(e.auto, false);
  assert.equal(e.minimizadoHabilitada, false);
  assert.notEqual(e.error.trim(), '');
  assert.equal(readFileSync(carpetaAutoarranque, 'utf8'), 'no es una carpeta');
  rmSync(carpetaAutoarranque, { force: true });
});
