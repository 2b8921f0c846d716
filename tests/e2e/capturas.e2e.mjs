// node tests/e2e/capturas.e2e.mjs <tarvelan-launcher>
// The real client lists the capture files of a temporary captures folder (TARVELAN_CAPTURAS_DIR),
// shows their thumbnails through the native commands, and deletes one from disk. Needs a display
// and a build whose API base is on loopback (scripts/test.sh); otherwise skipped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { entornoAislado, usarCliente, clienteConApiLocal } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omiten las capturas de punta a punta');

const aislado = entornoAislado();
const raiz = path.join(aislado.entorno.HOME, 'capturas');
aislado.entorno.TARVELAN_CAPTURAS_DIR = raiz;
const standin = crearServidor();
let d;

/** Two screenshots of a game, drawn by ImageMagick, with their records as the shell writes them. */
function sembrar() {
  const juego = path.join(raiz, 'glaciar-eterno');
  mkdirSync(juego, { recursive: true });
  const capturas = [
    { id: 'aa11bb22-0001', color: 'SteelBlue', creado: 1_765_000_000_000 },
    { id: 'aa11bb22-0002', color: 'DarkOrange', creado: 1_764_000_000_000 },
  ];
  for (const c of capturas) {
    const archivo = `${c.id}.jpg`;
    const miniatura = `${c.id}-min.jpg`;
    execFileSync('convert', ['-size', '640x360', `gradient:${c.color}-black`, path.join(juego, archivo)]);
    execFileSync('convert', ['-size', '320x180', `gradient:${c.color}-black`, path.join(juego, miniatura)]);
    const item = {
      id: c.id,
      juego: 'glaciar-eterno',
      tipo: 'captura',
      archivo,
      miniatura,
      ancho: 640,
      alto: 360,
      duracionMs: null,
      bytes: readFileSync(path.join(juego, archivo)).length,
      miniaturaBytes: readFileSync(path.join(juego, miniatura)).length,
      creado: c.creado,
      subido: null,
    };
    writeFileSync(path.join(juego, `${c.id}.json`), JSON.stringify(item, null, 2));
  }
  // A record whose file is gone is not listed.
  writeFileSync(path.join(juego, 'ffff0000-0003.json'), JSON.stringify({ id: 'ffff0000-0003', juego: 'glaciar-eterno', tipo: 'captura', archivo: 'ffff0000-0003.jpg', miniatura: 'x.jpg', ancho: 1, alto: 1, bytes: 1, miniaturaBytes: 1, creado: 1, subido: null }));
  return { juego, capturas };
}

let semilla;

usarCliente(
  {
    standin,
    aislado,
    puerto,
    binario,
    antes: async () => {
      semilla = sembrar();
    },
  },
  (driver) => {
    d = driver;
  },
);

test('"Mis capturas" lists the files of the captures folder with the shell\'s thumbnails', async () => {
  await d.ingresar();
  // The community view's tab when it is there, else the seeded "liked your screenshot" notice.
  const conPestana = await d.ejecutar(`return !!document.querySelector('[data-pestana="capturas"][role="tab"]')`);
  if (conPestana) {
    await d.clickEn('[data-pestana="capturas"][role="tab"]');
  } else {
    await d.clickEn('.campana-boton');
    await d.hasta(`return [...document.querySelectorAll('.campana-item')].some((i) => i.textContent.includes('les gustó tu captura'))`);
    await d.ejecutar(`[...document.querySelectorAll('.campana-item')].find((i) => i.textContent.includes('les gustó tu captura')).click()`);
  }
  await d.hasta(`return document.querySelectorAll('[data-capturas] .cap-card').length === 2`, 20000);
  const ids = await d.ejecutar(`return [...document.querySelectorAll('.cap-card')].map((c) => c.dataset.captura)`);
  assert.deepEqual(ids, semilla.capturas.map((c) => c.id));
  const fuentes = await d.hasta(
    `const s = [...document.querySelectorAll('.cap-card img.cap-mini')].map((i) => i.src); return s.length === 2 && s`,
  );
  for (const [i, c] of semilla.capturas.entries()) {
    const esperado = `data:image/jpeg;base64,${readFileSync(path.join(semilla.juego, `${c.id}-min.jpg`)).toString('base64')}`;
    assert.equal(fuentes[i], esperado, c.id);
  }
  // The browser decoded them: real pictures, not placeholders.
  assert.ok(await d.hasta(`return [...document.querySelectorAll('.cap-card img.cap-mini')].every((i) => i.complete && i.naturalWidth === 320)`));
});

test('deleting one asks first, then removes its files from disk and the card from the list', async () => {
  const [, segunda] = semilla.capturas;
  await d.clickEn(`.cap-card[data-captura="${segunda.id}"] .cap-borrar`);
  await d.hasta(`return !!document.querySelector('.modal[aria-label^="¿Borrar este archivo de tu PC?"]')`);
  assert.ok(existsSync(path.join(semilla.juego, `${segunda.id}.jpg`)), 'borró antes de confirmar');
  await d.ejecutar(`[...document.querySelectorAll('.modal-acciones button')].find((b) => b.textContent === 'Sí').click()`);
  await d.hasta(`return !document.querySelector('.cap-card[data-captura="${segunda.id}"]')`);
  assert.deepEqual(
    readdirSync(semilla.juego).filter((f) => f.startsWith(segunda.id)),
    [],
  );
  assert.ok(existsSync(path.join(semilla.juego, `${semilla.capturas[0].id}.jpg`)), 'la otra captura sigue');
  assert.equal(await d.ejecutar(`return document.querySelectorAll('.cap-card').length`), 1);
});
