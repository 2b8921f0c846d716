// node tests/e2e/rafagas.e2e.mjs <tarvelan-launcher>
// Bursts of hundreds of concurrent calls from the page, awaited together and repeated, as a busy
// page makes them: every answer must come back right and the process must live through it.
// Many replies carry the same text ({"v":true}, {"v":[]}, the install folder), which is what once
// met a stale entry of WebKit's string table and freed it twice. Run with Malloc=1 so WebKit uses the
// system allocator and a sanitizer build sees its frees; TARVELAN_RAFAGAS sets the number of rounds.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { entornoAislado, usarVentana } from './webdriver.mjs';

const binario = process.argv[2] ?? process.env.TARVELAN_LAUNCHER;
assert.ok(binario, 'falta la ruta del ejecutable');
if (!process.env.DISPLAY) {
  console.log('sin DISPLAY: se omiten las pruebas de punta a punta');
  process.exit(0);
}
const RONDAS = Number(process.env.TARVELAN_RAFAGAS ?? 60);

const aislado = entornoAislado();
aislado.entorno.Malloc = '1';
let d;

usarVentana(aislado, binario, (driver) => {
  d = driver;
});

// One round: `n` calls of cheap commands started at once; the page answers with what each gave.
const RONDA = `
  const [n, listo] = arguments;
  const t = window.__TARVELAN__;
  const cmds = [
    ['get_installed'], ['default_install_dir'], ['sistema_actual'], ['capturas_estado'],
    ['fue_arranque_minimizado'], ['no_existe'], ['marco:app|version'], ['marco:ventana|visible'],
    ['bandeja_no_leidos', { n: -1 }],
  ];
  const llamadas = [];
  for (let i = 0; i < n; i++) {
    const [cmd, args] = cmds[i % cmds.length];
    llamadas.push(t.invoke(cmd, args).then((v) => [cmd, 'ok', JSON.stringify(v)], (e) => [cmd, 'error', String(e)]));
  }
  // Events crossing the replies on the same road.
  for (let i = 0; i < 20; i++) llamadas.push(t.emit('rafaga', i).then(() => ['emit', 'ok', 'null'], (e) => ['emit', 'error', String(e)]));
  Promise.all(llamadas).then(listo, (e) => listo(String(e)));`;

test('hundreds of concurrent calls, repeated, all answered right and the client alive', async () => {
  const esperado = new Map();
  for (let ronda = 0; ronda < RONDAS; ronda++) {
    const n = 100 + ((ronda * 137) % 301);
    const respuestas = await d.ejecutarAsync(RONDA, [n]);
    assert.ok(Array.isArray(respuestas), `round ${ronda}: ${respuestas}`);
    assert.equal(respuestas.length, n + 20);
    for (const [cmd, tipo, valor] of respuestas) {
      // The first answer of each command is the reference; every later one must equal it.
      const clave = cmd;
      if (!esperado.has(clave)) esperado.set(clave, [tipo, valor]);
      assert.deepEqual([tipo, valor], esperado.get(clave), `round ${ronda}, ${cmd}`);
    }
  }
  assert.deepEqual(esperado.get('sistema_actual'), ['ok', '"linux-x64"']);
  assert.deepEqual(esperado.get('no_existe'), ['error', 'Command no_existe not found']);
  assert.deepEqual(esperado.get('marco:app|version'), ['ok', '"1.26.0"']);
  assert.equal(esperado.get('get_installed')[0], 'ok');
  assert.equal(esperado.get('default_install_dir')[0], 'ok');
  assert.equal(esperado.get('bandeja_no_leidos')[0], 'error');
  assert.deepEqual(esperado.get('emit'), ['ok', 'null']);
  // Still answering after it all.
  assert.equal(await d.ejecutarAsync(`window.__TARVELAN__.invoke('sistema_actual').then(arguments[0])`), 'linux-x64');
});
