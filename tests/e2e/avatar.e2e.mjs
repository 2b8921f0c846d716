// node tests/e2e/avatar.e2e.mjs <tarvelan-launcher>
// The real client uploads an own profile picture: the crop dialog draws it at 512 × 512, the bytes
// go to the storage address through the native subir_archivo, and the stand-in keeps exactly them.
// Needs a display and a build whose API base is on loopback (scripts/test.sh); otherwise skipped.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { test } from 'node:test';
import { CARGA_MS, entornoAislado, usarCliente, clienteConApiLocal } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite la foto de perfil de punta a punta');

const aislado = entornoAislado();
const standin = crearServidor();
let d;



const subidas = async () => (await fetch(`${standin.ctx.base}/__standin/avatares/subidas`)).json();

usarCliente({ standin, aislado, puerto, binario }, (driver) => {
  d = driver;
});

test('signs in; an unlock notice opens the avatar picker', async () => {
  await d.ingresar();
  // A machine that had seen one unlocked avatar: the start's check announces the others.
  await d.recargar('.sidebar', 30000, `localStorage.setItem('tarvelan.avatares.desbloqueados', '["tv-condor"]')`);
  // The unlock toasts may lie over the bell: the clicks go to the elements themselves. The notice
  // follows two of the start's answers (the profile, then the gallery) and the picker loads its code
  // and the gallery: on two busy cores each took over 20 s, queued with the rest of the page's start.
  const clickDirecto = async (css, limite = 20000) => {
    await d.hasta(`return !!document.querySelector(${JSON.stringify(css)})`, limite);
    await d.ejecutar(`document.querySelector(${JSON.stringify(css)}).click()`);
  };
  await clickDirecto('.campana-boton');
  await clickDirecto('.campana-item[data-id="local:avatar:tv-yaguarete"]', CARGA_MS);
  await d.hasta(`return !!document.querySelector('.av-ventana .av-item')`, CARGA_MS);
});

test('an own picture is cropped, sent through subir_archivo and kept byte for byte by the storage', async () => {
  await d.clickEn('.av-pestana[data-pestana="personalizada"]');
  await d.hasta(`return !!document.querySelector('.av-archivo')`);
  // The storage PUTs as the server sees them: the shell's own client sends no page origin.
  const puts = [];
  standin.servidor.on('request', (req) => {
    if (req.method === 'PUT' && req.url.startsWith('/almacen/avatares/')) puts.push({ url: req.url, cabeceras: req.headers });
  });
  // Choose a 1200 × 800 PNG drawn in the page.
  await d.ejecutarAsync(
    `const listo = arguments[0];
     const c = document.createElement('canvas');
     c.width = 1200;
     c.height = 800;
     const g = c.getContext('2d');
     g.fillStyle = '#2ec5f5';
     g.fillRect(0, 0, 1200, 800);
     g.fillStyle = '#f2c14e';
     g.fillRect(400, 100, 400, 600);
     c.toBlob((b) => {
       const dt = new DataTransfer();
       dt.items.add(new File([b], 'yo.png', { type: 'image/png' }));
       const input = document.querySelector('.av-archivo');
       input.files = dt.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));
       listo(true);
     }, 'image/png');`,
  );
  await d.hasta(`const b = document.querySelector('.av-subir-usar'); return !!b && !b.disabled`, 20000);
  // Shorter side fills the 300 px frame, centred.
  const img = await d.ejecutar(`const i = document.querySelector('.av-marco img'); return [i.style.width, i.style.height, i.style.transform]`);
  assert.deepEqual(img, ['450px', '300px', 'translate(-75px, 0px)']);
  await d.clickEn('.av-subir-usar');
  await d.hasta(`return !document.querySelector('.av-recorte') && !!document.querySelector('.av-propia .av-es-actual')`, 30000);

  const [s] = await subidas();
  assert.equal(puts.length, 1, JSON.stringify(puts));
  assert.equal(puts[0].url, `/almacen/avatares/${s.subidaId}`);
  assert.equal(puts[0].cabeceras.origin, undefined, 'the page sent it, not the shell');
  assert.doesNotMatch(puts[0].cabeceras['user-agent'] ?? '', /AppleWebKit/);
  assert.equal(puts[0].cabeceras['content-type'], s.mime);
  // WebKitGTK may not encode WebP; the picture's own type is sent then.
  assert.ok(['image/webp', 'image/png'].includes(s.mime), s.mime);
  assert.equal(s.usada, true);
  assert.equal(s.recibidos, s.bytes);
  const datos = Buffer.from(s.base64, 'base64');
  assert.equal(createHash('sha256').update(datos).digest('hex'), s.sha256);
  // What the storage keeps is the 512 × 512 picture the page drew.
  const lado = await d.ejecutarAsync(
    `const listo = arguments[1];
     const i = new Image();
     i.onload = () => listo([i.naturalWidth, i.naturalHeight]);
     i.onerror = () => listo(null);
     i.src = arguments[0];`,
    [`${standin.ctx.base}/almacen/avatares/${s.subidaId}`],
  );
  assert.deepEqual(lado, [512, 512]);
});
