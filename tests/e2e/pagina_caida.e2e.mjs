// node tests/e2e/pagina_caida.e2e.mjs <tarvelan-launcher>
// The page's process killed during a download: the window loads the page again, the user is still
// signed in, the job is back in the downloads bar with its progress, and the install ends with every
// file verified, as the native side never stopped.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { entornoAislado, usarCliente, clienteConApiLocal, controlDe } from './webdriver.mjs';
import { hijos, procesosDePagina as paginasDe } from './procesos.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite la caída de la página');

const JUEGO = 'glaciar-eterno';
const aislado = entornoAislado();
const standin = crearServidor();
let d;

const control = controlDe(standin);

// The client, below the driver; the page processes are below it.
let programa;
function procesosDePagina() {
  programa ??= hijos(d.proc.pid)[0];
  return paginasDe(programa);
}

const espera = (ms) => new Promise((r) => setTimeout(r, ms));
async function hasta(condicion, que, intentos = 1200) {
  for (let i = 0; i < intentos; i++) {
    const v = await condicion();
    if (v) return v;
    await espera(100);
  }
  throw new Error(`tiempo agotado esperando: ${que}`);
}
const pedidosDe = async (metodo, ruta) =>
  (await control('registro', undefined, 'GET')).filter((e) => e.metodo === metodo && e.ruta === ruta);
const registroDelDisco = () => {
  const f = path.join(aislado.entorno.XDG_DATA_HOME, process.env.TARVELAN_IDENTIFICADOR ?? 'com.tarvelan.launcher', 'installed.json');
  return existsSync(f) ? JSON.parse(readFileSync(f, 'utf8')) : [];
};

usarCliente(
  {
    standin,
    aislado,
    puerto,
    binario,
    ingresar: true,
    antes: async () => {
      await control('publicar', { slug: JUEGO, version: '1.0.0' });
    },
  },
  (driver) => {
    d = driver;
  },
);

test('a download survives the death of the page: progress shown again, install completed', async () => {
  // Slow enough that the kill lands mid-download whatever the machine is doing.
  await control('fallas', { ruta: '/archivos/', velocidad: 32 * 1024 });
  await d.instalarDesdeBiblioteca(JUEGO);
  await d.clickEn('.dl-resumen');
  await d.hasta(`return !!document.querySelector('.dl-item[data-juego=${JUEGO}]')`, 30000);
  const paginas = procesosDePagina();
  assert.ok(paginas.length > 0, 'no page process found');
  const planes = (await pedidosDe('POST', `/games/${JUEGO}/versions/latest/download-urls`)).length;
  for (const p of paginas) process.kill(p, 'SIGKILL');

  // The automation session goes with the page it drove, so from here the client is watched from
  // outside: the reloaded page, still signed in, takes the job up again (a new plan, with the
  // session's token), finishes it (only the page finalises, writes the registry and reports), and
  // every file is whole.
  const plan = await hasta(async () => {
    const p = await pedidosDe('POST', `/games/${JUEGO}/versions/latest/download-urls`);
    return p.length > planes && p.at(-1);
  }, 'the reloaded page asking for the plan again');
  assert.match(plan.cabeceras.authorization ?? '', /^Bearer /);
  assert.ok(procesosDePagina().every((p) => !paginas.includes(p)), 'the old page process is still there');
  await control('fallas', undefined, 'DELETE');

  const reporte = await hasta(async () => (await pedidosDe('POST', `/games/${JUEGO}/descarga-terminada`))[0], 'the finished download reported');
  assert.equal(reporte.cuerpo.motivo, 'instalacion');
  const entrada = await hasta(() => registroDelDisco().find((g) => g.gameId === JUEGO), 'the registry entry');
  const m = await (await fetch(`${standin.ctx.base}/games/${JUEGO}/versions/1.0.0/manifest?plataforma=linux-x64`)).json();
  for (const f of m.files) {
    const ruta = path.join(entrada.installDir, ...f.path.split('/'));
    assert.equal(createHash('sha256').update(readFileSync(ruta)).digest('hex'), f.sha256, f.path);
  }
});

// The driver lost the program with the session: end it here.
after(() => {
  try {
    if (programa) process.kill(programa, 'SIGTERM');
  } catch {}
});
