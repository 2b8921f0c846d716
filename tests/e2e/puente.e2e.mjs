// node tests/e2e/puente.e2e.mjs <tarvelan-launcher>
// The page's reply road in the real client: every answer and event is a JSON text the page parses
// on its own, so a bad one fails alone and "__proto__" stays a key; bytes come on the raw road, never
// inside a script; a message without the token gets no answer; a name that is not text is refused.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { clienteEnPantalla, entornoAislado, usarVentana } from './webdriver.mjs';

const binario = clienteEnPantalla();
const aislado = entornoAislado();
const raiz = path.join(aislado.entorno.HOME, 'capturas');
aislado.entorno.TARVELAN_CAPTURAS_DIR = raiz;

// A clip above what one evaluation carries (4 MiB), with its record as the shell writes it.
const clip = randomBytes(8 * 1024 * 1024);
{
  const juego = path.join(raiz, 'glaciar-eterno');
  mkdirSync(juego, { recursive: true });
  writeFileSync(path.join(juego, 'cc33dd44-0001.mp4'), clip);
  writeFileSync(path.join(juego, 'cc33dd44-0001-min.jpg'), 'mi');
  const item = {
    id: 'cc33dd44-0001',
    juego: 'glaciar-eterno',
    tipo: 'clip',
    archivo: 'cc33dd44-0001.mp4',
    miniatura: 'cc33dd44-0001-min.jpg',
    ancho: 1280,
    alto: 720,
    duracionMs: 15000,
    bytes: clip.length,
    miniaturaBytes: 2,
    creado: 1_765_000_000_000,
    subido: null,
  };
  writeFileSync(path.join(juego, 'cc33dd44-0001.json'), JSON.stringify(item));
}

let d;
usarVentana(aislado, binario, (driver) => {
  d = driver;
});

test('an answer or event that cannot travel fails alone; the others of its turn settle', async () => {
  const r = await d.ejecutarAsync(
    `const listo = arguments[0];
     const t = window.__TARVELAN__;
     const hondo = JSON.parse('['.repeat(10000) + ']'.repeat(10000));
     const de = (p) => p.then((v) => ({ ok: v ?? null }), (e) => ({ error: String(e) }));
     Promise.all([de(t.invoke('marco:app|nombre')), de(t.emit('hondo', hondo)), de(t.invoke('marco:app|version'))]).then(listo);`,
  );
  assert.deepEqual(r[0], { ok: 'Tarvelan Games' });
  assert.match(r[1].error ?? '', /nesting deeper than 64 levels/);
  assert.match(r[2].ok ?? '', /^\d+\.\d+\.\d+$/);
});

test('a key "__proto__" stays a key on the way back', async () => {
  const r = await d.ejecutarAsync(
    `const listo = arguments[0];
     const t = window.__TARVELAN__;
     t.listen('eco-proto', (p) => listo({
       propia: Object.prototype.hasOwnProperty.call(p, '__proto__'),
       heredada: p.x ?? null,
       claves: Object.keys(p),
       prototipo: Object.getPrototypeOf(p) === Object.prototype,
     })).then(() => t.emit('eco-proto', JSON.parse('{"__proto__":{"x":1},"y":2}')));`,
  );
  assert.deepEqual(r, { propia: true, heredada: null, claves: ['__proto__', 'y'], prototipo: true });
});

test('a large byte answer comes whole on the raw road, not inside a script', async () => {
  // A hang guard for a busy machine: the sanitizer build reads and hands over the clip slowly.
  await d.pedir('POST', `/session/${d.id}/timeouts`, { script: 300_000 });
  const r = await d.ejecutarAsync(
    `const listo = arguments[0];
     const pedidos = [];
     const fetchPropio = window.fetch;
     window.fetch = (url, ...resto) => (pedidos.push(String(url)), fetchPropio(url, ...resto));
     window.__TARVELAN__.invoke('captura_video', { juego: 'glaciar-eterno', id: 'cc33dd44-0001' })
       .then(async (b) => {
         window.fetch = fetchPropio;
         const suma = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', b)), (x) => x.toString(16).padStart(2, '0')).join('');
         listo({ bytes: b.byteLength, suma, pedidos });
       }, (e) => listo({ error: String(e) }));`,
  );
  assert.equal(r.error, undefined, r.error);
  assert.equal(r.bytes, clip.length);
  assert.equal(r.suma, createHash('sha256').update(clip).digest('hex'));
  assert.equal(r.pedidos.length, 1);
  assert.match(r.pedidos[0], /^tarvelan:\/\/app\/__respuesta\//);
  // Without the token the address gives nothing.
  const otra = await d.ejecutarAsync(
    `const [url, listo] = arguments;
     fetch(url, { method: 'POST' }).then((r) => listo(r.status), (e) => listo(String(e)));`,
    [r.pedidos[0]],
  );
  assert.equal(otra, 403);
});

test('a message without the token is not answered, not even with an error', async () => {
  const r = await d.ejecutarAsync(
    `const listo = arguments[0];
     const t = window.__TARVELAN__;
     const manejador = window.webkit.messageHandlers.tarvelan;
     const propio = manejador.postMessage;
     // The next call leaves with another token: a frame that only guessed the id.
     manejador.postMessage = function (m) {
       manejador.postMessage = propio;
       return propio.call(this, Object.assign({}, m, { t: 'otro' }));
     };
     let sinToken = 'pendiente';
     t.invoke('marco:app|nombre').then((v) => (sinToken = { ok: v }), (e) => (sinToken = { error: String(e) }));
     // Answers come back in the order the shell took the calls: once this one is back, an answer
     // to the first would have come already.
     t.invoke('marco:app|version').then(() => setTimeout(() => listo(sinToken)));`,
  );
  assert.equal(r, 'pendiente');
});

test('a name with a lone surrogate is refused, not cut at it', async () => {
  const r = await d.ejecutarAsync(
    `const listo = arguments[0];
     const t = window.__TARVELAN__;
     const solo = (n) => String.fromCharCode(n);
     const de = (p) => p.then((v) => ({ ok: v ?? null }), (e) => ({ error: String(e) }));
     Promise.all([
       de(t.invoke('marco:app|version' + solo(0xd800) + 'zzz')),
       de(t.invoke('marco:app|nombre' + solo(0xdc00))),
       de(t.emit('evento' + solo(0xd800), null)),
       de(t.invoke('marco:app|nombre')),
     ]).then(listo);`,
  );
  const refusal = { error: 'invalid name: a lone surrogate is not text' };
  assert.deepEqual(r, [refusal, refusal, refusal, { ok: 'Tarvelan Games' }]);
});
