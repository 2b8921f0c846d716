// node tests/e2e/clave_perdida.e2e.mjs <tarvelan-launcher>
// A desktop with no keyring, and data left encrypted with a key that is nowhere: a sign-in holds for
// the run, the player is told once in their language why it will not be remembered, and the data
// are kept, with no new key made over them. Needs a display and a build whose API base is on
// loopback (scripts/test.sh); otherwise skipped.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { CARGA_MS, clienteConApiLocal, entornoAislado, Driver } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite la clave perdida de punta a punta');

test('with the secure store key lost, a sign-in holds for the run and is told once, in each language', async () => {
  // Nothing is started on demand on this bus: no keyring answers.
  const aislado = entornoAislado({ sinActivar: true });
  const seguro = path.join(aislado.entorno.XDG_DATA_HOME, 'com.tarvelan.launcher', 'seguro');
  mkdirSync(seguro, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(seguro, 'ajustes.bin'), Buffer.alloc(80, 7));
  const standin = crearServidor();
  await standin.escuchar(puerto);
  let d;
  try {
    d = await Driver.iniciar(aislado.entorno);
    await d.sesion(binario);
    await d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 60000);
    for (const [idioma, texto] of [
      ['es', /^Tarvelan no va a recordar tu sesión: no encuentra la clave del almacén seguro/],
      ['en', /^Tarvelan will not remember your session: the secure store’s key is missing/],
    ]) {
      if (idioma === 'en') {
        // A new page, as at the next start: nothing was kept, so it asks to sign in again.
        await d.recargar('form.auth-card input[name=email]', 60000,
          `localStorage.setItem('tarvelan.settings', JSON.stringify({ ...JSON.parse(localStorage.getItem('tarvelan.settings') ?? '{}'), language: 'en' }))`);
      }
      // The shell hands the page's "sesion-cambio" back to it, and the page reads the store again:
      // a read asked once this page heard it answers after the page's own was asked. A notice goes
      // away after its 15 s, which a starved machine's sign-in and reads can outlast: every one the
      // page shows is recorded as it comes.
      await d.ejecutar(`window.__ecos = 0;
        window.__TARVELAN__.listen('sesion-cambio', () =>
          window.__TARVELAN__.invoke('seguro_leer', { nombre: 'sesion' }).catch(() => {}).finally(() => window.__ecos++));
        const vistos = new WeakSet();
        window.__avisos = [];
        new MutationObserver(() => {
          for (const a of document.querySelectorAll('.aviso .aviso-texto'))
            if (!vistos.has(a)) vistos.add(a), window.__avisos.push(a.textContent);
        }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
      await d.ingresar();
      await d.hasta(`return window.__ecos > 0 && window.__avisos.length > 0`, CARGA_MS);
      const vista = await d.ejecutar(`return {
        avisos: window.__avisos,
        dentro: !!document.querySelector('.sidebar') && !document.querySelector('form.auth-card'),
      }`);
      assert.equal(vista.dentro, true, `${idioma}: sigue adentro`);
      assert.equal(vista.avisos.length, 1, JSON.stringify(vista.avisos));
      assert.match(vista.avisos[0], texto);
    }
    // The data stay, and no key was made over them.
    assert.ok(existsSync(path.join(seguro, 'ajustes.bin')));
    assert.ok(!readdirSync(seguro).includes('.clave'), readdirSync(seguro).join(', '));
  } finally {
    try {
      await d?.cerrar();
    } finally {
      await standin.cerrar();
      aislado.cerrar();
    }
  }
});
