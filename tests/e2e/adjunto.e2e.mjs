// node tests/e2e/adjunto.e2e.mjs <tarvelan-launcher>
// The real client sends a chat attachment to a seeded friend: the file goes through the shell's
// `subir_adjunto` to the stand-in's storage target, which must hold exactly those bytes with their
// type. Needs a display and a build whose API base is on loopback (scripts/test.sh).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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

/** Drops a file made by `armar` (page script answering a Blob) on the friend's chat, sends it and answers its attachment. */
async function enviarImagen(nombre, tipo, armar, args = []) {
  const ventana = `.ci-ventana[data-ventana="${AMIGO}"]`;
  await d.hasta(`return !!document.querySelector('${ventana} .ci-adjuntar')`, 20000);
  const previos = (await control('adjuntos')).map((a) => a.id);
  await d.ejecutarAsync(
    `const [nombre, tipo, ...resto] = arguments;
     const listo = resto.pop();
     (async function () { ${armar} })(...resto).then((blob) => {
       const dt = new DataTransfer();
       dt.items.add(new File([blob], nombre, { type: tipo }));
       const v = document.querySelector(${JSON.stringify(ventana)});
       for (const t of ['dragenter', 'dragover', 'drop']) v.dispatchEvent(new DragEvent(t, { dataTransfer: dt, bubbles: true, cancelable: true }));
       listo(true);
     });`,
    [nombre, tipo, ...args],
  );
  await d.hasta(`return !!document.querySelector('${ventana} [data-adjunto-previa]')`);
  await d.clickEn(`${ventana} .ci-enviar`);
  let adjunto;
  await d.hasta(`return !document.querySelector('${ventana} [data-adjunto-previa]')`);
  for (let i = 0; i < 300 && !adjunto; i++) {
    adjunto = (await control('adjuntos')).find((a) => !previos.includes(a.id) && a.nombre === nombre && standin.ctx.estado.almacen.get(a.archivo)?.datos);
    if (!adjunto) await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(adjunto, `no llegó el adjunto ${nombre}`);
  // The message is stored once the thumbnail went too.
  await d.hasta(`return [...document.querySelectorAll('${ventana} [data-adjunto]')].some((e) => e.dataset.adjunto === ${JSON.stringify(adjunto.id)})`, 30000);
  return adjunto;
}

const guardado = (clave) => standin.ctx.estado.almacen.get(clave);
const esWebp = (b) => b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP';
const esPng = (b) => b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));

test('pictures get a real WebP thumbnail in the shell; a WebP picture goes out as WebP', async () => {
  // A PNG the page draws: the web view's canvas cannot make WebP, the thumbnail must still be one.
  const png = await enviarImagen(
    'foto-e2e.png',
    'image/png',
    `const c = document.createElement('canvas'); c.width = 1200; c.height = 900;
     const g = c.getContext('2d'); const gr = g.createLinearGradient(0, 0, 1200, 900);
     gr.addColorStop(0, '#1d6fa5'); gr.addColorStop(1, '#f5da94'); g.fillStyle = gr; g.fillRect(0, 0, 1200, 900);
     return new Promise((r) => c.toBlob(r, 'image/png'));`,
  );
  assert.deepEqual([png.ancho, png.alto], [1200, 900]);
  assert.ok(png.miniatura, 'sin miniatura');
  const mini = guardado(png.miniatura);
  assert.ok(esWebp(mini.datos), 'la miniatura no es WebP');
  assert.equal(mini.recibido?.tipo, 'image/webp');
  assert.ok(mini.datos.length <= 389_120);
  const grande = guardado(png.archivo);
  assert.ok(esPng(grande.datos));
  assert.equal(grande.recibido?.tipo, 'image/png');

  // A WebP picture re-encoded in the shell stays WebP under its own type.
  const webp = execFileSync('convert', ['-size', '640x400', 'gradient:#2ec5f5-#0b1220', 'webp:-']);
  assert.ok(esWebp(webp));
  const w = await enviarImagen(
    'foto-e2e.webp',
    'image/webp',
    `return new Blob([new Uint8Array(arguments[0])]);`,
    [[...webp]],
  );
  const principal = guardado(w.archivo);
  assert.ok(esWebp(principal.datos), 'los bytes enviados como image/webp no son WebP');
  assert.equal(principal.recibido?.tipo, 'image/webp');
  assert.ok(w.miniatura && esWebp(guardado(w.miniatura).datos));
});

test('subir_adjunto sends the raw body with its type; refuses plain http to another host and bodies over 60 MiB', async () => {
  // Building and handing over a 60 MiB body takes a sanitizer build on busy cores past WebDriver's
  // 30 s script guard.
  await d.pedir('POST', `/session/${d.id}/timeouts`, { script: 180_000 });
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
