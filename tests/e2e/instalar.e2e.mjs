// node tests/e2e/instalar.e2e.mjs <tarvelan-launcher>
// The real client against the stand-in API server: sign in, install a game from the library through
// the native commands, update it fetching only what changed, uninstall it. The client must be built
// with its API base on loopback (scripts/test.sh does so); otherwise the test is skipped.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { entornoAislado, usarCliente, clienteConApiLocal, controlDe } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite la instalación de punta a punta');

const JUEGO = 'glaciar-eterno';
const aislado = entornoAislado();
const standin = crearServidor();
let d;

const control = controlDe(standin);
const manifiesto = async (version) =>
  (await fetch(`${standin.ctx.base}/games/${JUEGO}/versions/${version}/manifest?plataforma=linux-x64`)).json();
const instalados = async () => (await d.invocar('get_installed')).ok ?? [];
const carpetaJuego = path.join(aislado.entorno.XDG_DATA_HOME, 'Tarvelan Games', 'Juegos', JUEGO);
const sha = (f) => createHash('sha256').update(readFileSync(f)).digest('hex');

const registroDelDisco = () => {
  const f = path.join(aislado.entorno.XDG_DATA_HOME, process.env.TARVELAN_IDENTIFICADOR ?? 'com.tarvelan.launcher', 'installed.json');
  return existsSync(f) ? JSON.parse(readFileSync(f, 'utf8')) : null;
};

// The page's state for a failed wait, with the game's main button and the page's own record of its
// download jobs (phase and error of each).
async function estado() {
  const leer = (script) => d.ejecutar(script).catch((e) => `(${e.message})`);
  return [
    await d.estadoPagina(),
    `botón: ${await leer(`return document.querySelector('.detail .lib-accion')?.innerText ?? null`)}`,
    `trabajos: ${await leer(`return sessionStorage.getItem('tarvelan.descargas')`)}`,
  ].join('\n');
}

async function hastaInstalado(condicion) {
  for (let i = 0; i < 600; i++) {
    const g = (await instalados()).find((x) => x.gameId === JUEGO);
    if (condicion(g)) return g;
    await new Promise((r) => setTimeout(r, 100));
  }
  return (await instalados()).find((x) => x.gameId === JUEGO);
}

usarCliente(
  {
    standin,
    aislado,
    puerto,
    binario,
    antes: async () => {
      await control('publicar', { slug: JUEGO, version: '1.0.0' });
    },
  },
  (driver) => {
    d = driver;
  },
);

test('signs in against the stand-in and opens the library', async () => {
  await d.ingresar();
  await d.clickEn('.tabs [data-vista=biblioteca]');
  await d.clickEn(`.tile[data-juego=${JUEGO}]`);
  await d.hasta(`return document.querySelector('.detail')?.dataset.juego === ${JSON.stringify(JUEGO)}`);
});

test('installs the game: every file matches its digest and the registry lists it', async () => {
  await d.instalarDesdeBiblioteca(JUEGO, false);
  const entrada = await hastaInstalado((g) => g);
  if (!entrada) assert.fail(`el juego no quedó instalado\n${await estado()}`);
  assert.equal(entrada.version, '1.0.0');
  assert.equal(entrada.installDir, carpetaJuego);
  const m = await manifiesto('1.0.0');
  for (const f of m.files) assert.equal(sha(path.join(carpetaJuego, ...f.path.split('/'))), f.sha256, f.path);
  assert.equal(entrada.exePath, path.join(carpetaJuego, ...m.executable.split('/')));
  const registro = registroDelDisco();
  assert.ok(registro?.some((g) => g.gameId === JUEGO && g.version === '1.0.0'), 'installed.json no lo lista');
  assert.ok(existsSync(path.join(carpetaJuego, '.tarvelan', 'instalado.json')));
  const reportes = await control('descargas', undefined, 'GET');
  assert.ok(reportes.some((r) => r.slug === JUEGO && r.motivo === 'instalacion'));
});

test('updates to the next version fetching only the files that changed', async () => {
  const antes = await manifiesto('1.0.0');
  await control('publicar', { slug: JUEGO, version: '1.1.0' });
  const despues = await manifiesto('1.1.0');
  const viejos = new Map(antes.files.map((f) => [f.path, f.sha256]));
  const cambiados = despues.files.filter((f) => viejos.get(f.path) !== f.sha256).map((f) => f.path).sort();
  await control('registro', undefined, 'DELETE');
  // The page checks for updates when it starts: a reload finds the new version. Automatic game
  // updates are turned off so the library's update button is what fetches it.
  await d.recargar(
    '.sidebar',
    30000,
    `const a = JSON.parse(localStorage.getItem('tarvelan.settings') || '{}');
     localStorage.setItem('tarvelan.settings', JSON.stringify({ ...a, autoActualizarJuegos: false }))`,
  );
  await d.clickEn('.tabs [data-vista=biblioteca]');
  await d.clickEn(`.tile[data-juego=${JUEGO}]`);
  await d.pulsarAccion(/1\.1\.0/);
  const actualizado = await hastaInstalado((g) => g?.version === '1.1.0');
  if (actualizado?.version !== '1.1.0') assert.fail(`no se actualizó (${actualizado?.version})\n${await estado()}`);
  for (const f of despues.files) assert.equal(sha(path.join(carpetaJuego, ...f.path.split('/'))), f.sha256, f.path);
  const bajados = (await control('registro', undefined, 'GET'))
    .filter((e) => e.metodo === 'GET' && e.ruta.startsWith(`/archivos/${JUEGO}/`))
    .map((e) => decodeURIComponent(e.ruta.split('/').slice(4).join('/')));
  assert.deepEqual([...new Set(bajados)].sort(), cambiados);
});

test('uninstalls it: folder and registry entry gone', async () => {
  await d.clickEn('.detail .hero-opciones');
  await d.hasta(`return [...document.querySelectorAll('.menu-ctx-item')].some((b) => b.textContent.includes('Desinstalar'))`);
  await d.ejecutar(
    `[...document.querySelectorAll('.menu-ctx-item')].find((b) => b.textContent.includes('Desinstalar')).click()`,
  );
  await d.clickEn('.lib-desinstalar');
  await d.hasta(`return !document.querySelector('.lib-desinstalar')`, 30000);
  for (let i = 0; i < 100 && existsSync(carpetaJuego); i++) await new Promise((r) => setTimeout(r, 100));
  if (existsSync(carpetaJuego)) assert.fail(`la carpeta sigue ahí\n${await estado()}`);
  assert.equal((await instalados()).some((g) => g.gameId === JUEGO), false);
  assert.equal(registroDelDisco()?.some((g) => g.gameId === JUEGO) ?? false, false);
});
