// node tests/e2e/tarde.e2e.mjs <tarvelan-launcher>
// Answers that arrive long after their call, as a command waiting on a keyring prompt does: the
// commands here block on FIFOs until the test writes to them, past the moment WebKit lets go of the
// idle bridge's JavaScript context. The late answers, and every kind of reply after them, must
// reach the page without harming the process.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { clienteEnPantalla, entornoAislado, usarVentana } from './webdriver.mjs';

const binario = clienteEnPantalla();

const espera = (ms) => new Promise((r) => setTimeout(r, ms));
// WebKit drops the context script messages arrive in after about ten idle seconds.
const MAS_QUE_EL_RESPIRO_DE_WEBKIT = 15000;

const aislado = entornoAislado();
const dir = mkdtempSync(path.join(tmpdir(), 'tarvelan-tarde-'));
let d;

// Starts `cmd` from the page without waiting; its outcome lands in window.__tarde[clave].
const lanzar = (clave, cmd, args) =>
  d.ejecutar(
    `const [clave, cmd, args] = arguments;
     window.__tarde = window.__tarde || {};
     window.__TARVELAN__.invoke(cmd, args).then(
       (v) => { window.__tarde[clave] = { ok: v }; },
       (e) => { window.__tarde[clave] = { error: e, tipo: typeof e }; });`,
    [clave, cmd, args],
  );

function fifo(nombre) {
  const p = path.join(dir, nombre);
  execFileSync('mkfifo', [p]);
  return p;
}

usarVentana(
  aislado,
  binario,
  (driver) => {
    d = driver;
  },
  () => rmSync(dir, { recursive: true, force: true }),
);

test('late answers after the bridge sat idle reach the page, and the bridge keeps working', async () => {
  const tubo = fifo('juego.zip');
  await lanzar('extraer', 'extract_zip', { id: 'tarde', src: tubo, dest: path.join(dir, 'destino') });
  await espera(MAS_QUE_EL_RESPIRO_DE_WEBKIT);
  assert.deepEqual(await d.ejecutar('return window.__tarde'), {}, 'the command answered before its input came');
  try {
    writeFileSync(tubo, 'esto no es un zip');
  } catch (e) {
    // The extraction may give up on the pipe (it cannot seek it) before the bytes are written.
    if (e.code !== 'EPIPE') throw e;
  }
  // What the extraction makes of the bytes is its own business; the answer has to arrive.
  await d.hasta(`return 'extraer' in window.__tarde`, 30000);

  // Every kind of reply, repeatedly, after the late one: values, rejections, raw bytes, events.
  await d.ejecutarAsync(`
    const listo = arguments[0];
    window.__eventos = 0;
    window.__TARVELAN__.listen('de-pagina', () => { window.__eventos++; }).then(() => listo(true));`);
  for (let i = 0; i < 20; i++) {
    assert.deepEqual(await d.invocar('sistema_actual'), { ok: 'linux-x64' });
    assert.deepEqual(await d.invocar('no_existe'), { error: 'Command no_existe not found' });
    assert.deepEqual(await d.invocar('no_existe', [1, 2, 3]), { error: 'Command no_existe not found' });
    assert.deepEqual(await d.invocar('marco:app|version'), { ok: '1.26.0' });
    await d.ejecutar(`window.__TARVELAN__.emit('de-pagina', ${i})`);
  }
  await d.hasta(`return window.__eventos === 20`);
});
