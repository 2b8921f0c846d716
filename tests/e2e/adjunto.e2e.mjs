// node tests/e2e/adjunto.e2e.mjs <tarvelan-launcher>
// The real client sends a chat attachment to a seeded friend: the file goes through the shell's
// `subir_adjunto` to the stand-in's storage target, which must hold exactly those bytes with their
// type. Needs a display and a build whose API base is on loopback (scripts/test.sh).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { test } from 'node:test';
import { entornoAislado, usarCliente, clienteConApiLocal } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite el adjunto de punta a punta');

const AMIGO = 'u-martin';
const TAMANO = 300_000;
const aislado = entornoAislado();
const standin = crearServidor();
let d;

// The same bytes on both sides: a pattern the page rebuilds from its length.
const patron = (n) => Buffer.from(Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) % 256));
const sha = (b) => createHash('sha256').update(b).digest('hex');
const ARMAR = `const n = arguments[0]; const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 7 + 3) % 256;`;

const control = async (ruta) => (await fetch(`${standin.ctx.base}/__standin/${ruta}`)).json();

usarCliente({ standin, aislado, puerto, binario, ingresar: true }, (driver) => {
  d = driver;
});

test('an attachment dropped on a friend\'s chat reaches storage whole through subir_adjunto', async (t) => {
  const conAmigos = await d.hasta(`return !!document.querySelector('.btn-amigos')`, 15000).catch(() => false);
  if (!conAmigos) return t.skip('sin el panel de amigos en esta versión');
  await d.clickEn('.btn-amigos');
  await d.clickEn(`.ci-fila[data-amigo="${AMIGO}"]`);
  const ventana = `.ci-ventana[data-ventana="${AMIGO}"]`;
  await d.hasta(`return !!document.querySelector('${ventana} .ci-adjuntar')`, 20000);
  // A file dropped from the desktop, as the window's drop handler receives it.
  await d.ejecutar(
    `${ARMAR}
     const dt = new DataTransfer();
     dt.items.add(new File([b], 'notas-e2e.txt', { type: 'text/plain' }));
     const v = document.querySelector(${JSON.stringify(ventana)});
     for (const tipo of ['dragenter', 'dragover', 'drop']) v.dispatchEvent(new DragEvent(tipo, { dataTransfer: dt, bubbles: true, cancelable: true }));`,
    [TAMANO],
  );
  await d.hasta(`return !!document.querySelector('${ventana} [data-adjunto-previa]')`);
  await d.clickEn(`${ventana} .ci-enviar`);
  const id = await d.hasta(
    `const a = [...document.querySelectorAll('${ventana} [data-mensaje] [data-adjunto]')].map((e) => e.dataset.adjunto).find((x) => x !== 'local');
     const fallo = document.querySelector('${ventana} .fallo');
     return a || (fallo && 'fallo: ' + fallo.textContent);`,
    30000,
  );
  assert.match(id, /^adj-/);

  const adjunto = (await control('adjuntos')).find((a) => a.id === id);
  assert.deepEqual(adjunto.destino, { para: AMIGO });
  assert.equal(adjunto.nombre, 'notas-e2e.txt');
  const guardado = (await control('almacen')).find((g) => g.clave === adjunto.archivo);
  assert.ok(guardado, 'el almacenamiento no recibió el archivo');
  assert.equal(guardado.bytes, TAMANO);
  assert.equal(guardado.sha256, sha(patron(TAMANO)));
  assert.equal(guardado.tipo, 'text/plain');
  // The friend's chat holds the message with that attachment.
  const mensajes = standin.ctx.estado.comunidad.mensajes.filter((m) => m.adjunto?.id === id);
  assert.equal(mensajes.length, 1);
  assert.equal(mensajes[0].para, AMIGO);
});

test('subir_adjunto sends the raw body with its type; refuses plain http to another host and bodies over 60 MiB', async () => {
  const invocar = (n, url) =>
    d.ejecutarAsync(
      `${ARMAR}
       const listo = arguments[arguments.length - 1];
       window.__TARVELAN__.invoke('subir_adjunto', b, { headers: { 'x-url': arguments[1], 'x-tipo': 'text/plain' } })
         .then(() => listo('ok'), (e) => listo(String(e)));`,
      [n, url],
    );
  // A storage address handed out for demo's chat with the friend, as the page gets it.
  const token = 'e2e-adjunto';
  standin.ctx.estado.tokens.set(token, { usuarioId: 'u-demo', vence: Date.now() + 600_000 });
  const r = await fetch(`${standin.ctx.base}/comunidad/adjuntos`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ destino: { para: AMIGO }, tipo: 'archivo', nombre: 'datos.bin', mime: 'application/x-tarvelan', bytes: 70_000 }),
  });
  assert.equal(r.status, 201);
  const { subida } = await r.json();
  assert.equal(await invocar(70_000, subida.url), 'ok');
  const clave = new URL(subida.url).pathname.split('/').pop();
  const guardado = (await control('almacen')).find((g) => g.clave === clave);
  assert.deepEqual([guardado?.bytes, guardado?.sha256, guardado?.tipo], [70_000, sha(patron(70_000)), 'text/plain']);

  const antes = (await control('almacen')).length;
  assert.equal(await invocar(10, 'http://example.com/almacen/x'), 'Solo se sube por https');
  assert.equal(await invocar(60 * 1_048_576 + 1, `${standin.ctx.base}/almacen/x`), 'El archivo pesa demasiado');
  assert.equal((await control('almacen')).length, antes);
});
