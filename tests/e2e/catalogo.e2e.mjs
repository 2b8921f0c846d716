// node tests/e2e/catalogo.e2e.mjs <tarvelan-launcher>
// A catalogue of 1,000 titles (about 2.4 MB, past what the page keeps in local storage) under the real
// client: its offline copy is kept in the page's IndexedDB, survives the client's restart, and
// the restarted client, with the server gone, shows the library from it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { clienteConApiLocal, Driver, entornoAislado, iniciarLlavero } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite el catálogo grande de punta a punta');

const N = 1000;
const aislado = entornoAislado();
const standin = crearServidor({ mundo: N });
let llavero;
let d;

before(async () => {
  await standin.escuchar(puerto);
  llavero = await iniciarLlavero(aislado.entorno);
});

// A close that fails the run (a critical logged) must not leave the keyring and the server
// keeping the test alive until its time limit.
after(async () => {
  try {
    await d?.cerrar();
  } finally {
    llavero?.kill('SIGTERM');
    await standin.cerrar();
    aislado.cerrar();
  }
});

/** Records of the catalogue's IndexedDB copy, or null while there is none. */
const registrosIdb = () =>
  d.ejecutarAsync(`const listo = arguments[0];
    const p = indexedDB.open('tarvelan', 1);
    p.onupgradeneeded = () => p.result.createObjectStore('cache');
    p.onerror = () => listo('error: ' + p.error);
    p.onsuccess = () => {
      const r = p.result.transaction('cache').objectStore('cache').get('tarvelan.catalogo');
      r.onsuccess = () => { p.result.close(); listo(typeof r.result === 'string' ? JSON.parse(r.result).length : null); };
      r.onerror = () => listo('error: ' + r.error);
    };`);

async function arrancar() {
  d = await Driver.iniciar(aislado.entorno);
  await d.sesion(binario);
}

test('the big catalogue is kept in IndexedDB and an offline restart shows the library from it', async () => {
  await arrancar();
  await d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 30000);
  await d.ingresar();
  let registros = null;
  // Hang guards, not speed targets: a starved machine signs in slowly.
  for (let i = 0; i < 1800 && !(registros >= N); i++) {
    registros = await registrosIdb();
    if (!(registros >= N)) await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(registros >= N, `IndexedDB: ${registros}`);
  assert.equal(await d.ejecutar(`return localStorage.getItem('tarvelan.catalogo')`), null);
  // The world's last title as the favourite: the library's first tile once offline.
  const ultimo = `mundo-${N}`;
  assert.equal(
    await d.ejecutar(`localStorage.setItem('tarvelan.favorites', JSON.stringify([arguments[0]])); return localStorage.getItem('tarvelan.favorites')`, [ultimo]),
    JSON.stringify([ultimo]),
  );

  await d.cerrar();
  d = null;
  await standin.cerrar();

  // The saved session signs in without the server; the catalogue comes from the kept copy.
  await arrancar();
  await d.hasta(`return !!document.querySelector('.barra-sin-conexion') && !!document.querySelector('.vista-biblioteca .grid .tile[data-juego]')`, 180000);
  const primero = await d.ejecutar(`const t = document.querySelector('.vista-biblioteca .grid .tile[data-juego]'); return [t.dataset.juego, t.getAttribute('title')]`);
  assert.deepEqual(primero, [ultimo, standin.ctx.estado.juegos.find((j) => j.slug === ultimo).title]);
});
