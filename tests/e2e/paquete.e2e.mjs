// node tests/e2e/paquete.e2e.mjs <build dir>
// The Debian package as a player gets it: made by CPack from this build tree (nothing is compiled
// again), checked by lintian, installed with apt-get, its executable started from the installed
// path against the stand-in and signed in, then purged, leaving only the user's own files.
// Needs root (it installs system-wide), a display and a build whose API base is on loopback.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, lstatSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { ELEMENTO, clienteConApiLocal, entornoAislado, fijarLanzador, usarCliente } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario: build, puerto } = clienteConApiLocal('se omite el paquete de punta a punta');
if (process.getuid() !== 0) {
  console.log('sin root: se omite el paquete de punta a punta');
  process.exit(0);
}
const ID = process.env.TARVELAN_IDENTIFICADOR;
assert.ok(ID, 'falta TARVELAN_IDENTIFICADOR');
const PAQUETE = 'tarvelan-games';
const VERSION = '1.26.0';
const INSTALADO = '/usr/bin/tarvelan-launcher';
const ENTRADA = `/usr/share/applications/${ID}.desktop`;
const ICONOS = { '32x32': 32, '128x128': 128, '128x128@2': 256 };

/**
 * Runs a program without blocking this process: the stand-in serving the client lives in it, and a
 * request left waiting through a long lintian run would make the client's update check time out.
 */
function correr(cmd, args, opciones = {}) {
  return new Promise((resolve, reject) => {
    const hijo = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opciones });
    let stdout = '';
    let stderr = '';
    hijo.stdout.setEncoding('utf8').on('data', (t) => (stdout += t));
    hijo.stderr.setEncoding('utf8').on('data', (t) => (stderr += t));
    hijo.on('error', reject);
    hijo.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}
/** Standard output of a program that must succeed. */
async function salida(cmd, args, opciones) {
  const r = await correr(cmd, args, opciones);
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}:\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}
const apt = (...args) =>
  salida('apt-get', ['-y', '-q', '-o', 'DPkg::Lock::Timeout=300', ...args], {
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
  });
const instalado = async () => (await correr('dpkg-query', ['-W', '-f=${Status}', PAQUETE])).stdout.includes('install ok installed');
/** Width and height from a PNG's header. */
function ladoPng(ruta) {
  const b = readFileSync(ruta);
  assert.equal(b.subarray(1, 4).toString('latin1'), 'PNG', ruta);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}
/** Keys of a desktop entry's main group; repeated keys would be a fault, so they are kept all. */
function claves(texto) {
  const grupo = texto.split(/^\[/m).find((g) => g.startsWith('Desktop Entry]'));
  const out = {};
  for (const l of grupo.split('\n').slice(1)) {
    const m = /^([A-Za-z0-9-]+(?:\[[^\]]+\])?)=(.*)$/.exec(l);
    if (m) (out[m[1]] ??= []).push(m[2]);
  }
  return out;
}

const trabajo = mkdtempSync(path.join(tmpdir(), 'tarvelan-paquete-'));
let deb;
let archivos = []; // what dpkg says the package put on the system
let previos = new Set(); // those of them that were there before (shared folders such as /usr/bin)

/** Builds the package from this build tree, notes which of its paths were already there, installs it. */
async function empaquetarEInstalar() {
  // A package left by an interrupted run would hide what this install brings.
  if (await instalado()) await apt('purge', PAQUETE);
  const cpack = process.env.CPACK ?? 'cpack';
  // gzip instead of the release's xz: four times quicker, and what is checked is the same.
  await salida(cpack, ['--config', path.join(build, 'CPackConfig.cmake'), '-B', trabajo, '-D', 'CPACK_DEBIAN_COMPRESSION_TYPE=gzip'], {
    cwd: build,
  });
  const debs = readdirSync(trabajo).filter((n) => n.endsWith('.deb'));
  assert.equal(debs.length, 1, debs.join(' '));
  deb = path.join(trabajo, debs[0]);
  // `dpkg-deb -c` lists "mode owner size date time ./path".
  previos = new Set(
    (await salida('dpkg-deb', ['-c', deb]))
      .split('\n')
      .filter(Boolean)
      .map((l) => path.normalize(l.split(/\s+/).slice(5).join(' ').replace(/^\./, '/')).replace(/(.)\/$/, '$1'))
      .filter((p) => existsSync(p)),
  );
  await apt('install', deb);
  archivos = (await salida('dpkg-query', ['-L', PAQUETE]))
    .split('\n')
    .filter(Boolean)
    .map((p) => path.normalize(p));
}

// The stand-in offers a newer client, so the installed one has something to say about updating.
const standin = crearServidor();
const aislado = entornoAislado();
let d;
usarCliente(
  {
    standin,
    aislado,
    puerto,
    binario: INSTALADO,
    // The package first: the client that starts is the installed one. (Here, not in a hook of this
    // file: node runs a file's top-level hooks side by side.)
    antes: async () => {
      await empaquetarEInstalar();
      await fijarLanzador(puerto, { modo: 'opcional', version: '1.27.0' });
    },
  },
  (driver) => {
    d = driver;
  },
);

after(async () => {
  // Never leave the package behind on a failing run.
  try {
    if (await instalado()) await apt('purge', PAQUETE);
  } finally {
    rmSync(trabajo, { recursive: true, force: true });
  }
});

test('the package carries the identity, computed dependencies and no lintian error', async () => {
  assert.equal(path.basename(deb), `${PAQUETE}_${VERSION}_amd64.deb`);
  const campo = async (c) => (await salida('dpkg-deb', ['-f', deb, c])).trim();
  assert.equal(await campo('Package'), PAQUETE);
  assert.equal(await campo('Version'), VERSION);
  assert.equal(await campo('Section'), 'net');
  assert.match(await campo('Maintainer'), /^Tarvelan Games <[^@\s]+@[^@\s]+>$/);
  assert.equal((await campo('Description')).split('\n')[0], 'Launcher de Tarvelan Games');
  const depende = (await campo('Depends')).split(/,\s*/).map((x) => x.split(' ')[0]);
  // From the binary's libraries, and what it loads or shows without linking it.
  for (const p of ['libc6', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsecret-1-0', 'libayatana-appindicator3-1', 'fonts-noto-color-emoji', 'gstreamer1.0-plugins-bad', 'gstreamer1.0-nice'])
    assert.ok(depende.includes(p), `${p} falta en Depends: ${depende.join(', ')}`);
  assert.match(await campo('Recommends'), /gnome-keyring/);

  const l = await correr('lintian', ['--fail-on', 'error', '--tag-display-limit', '0', deb]);
  assert.equal(l.status, 0, `lintian:\n${l.stdout}${l.stderr}`);
  if (l.stdout.trim()) console.log(`lintian (avisos):\n${l.stdout}`);
});

test('installed: executable, desktop entry, icons at the three sizes and AppStream data', async () => {
  assert.ok(await instalado());
  for (const p of [INSTALADO, ENTRADA, `/usr/share/metainfo/${ID}.metainfo.xml`, `/usr/share/doc/${PAQUETE}/copyright`])
    assert.ok(archivos.includes(p), `${p} no está en el paquete`);
  const e = claves(readFileSync(ENTRADA, 'utf8'));
  assert.deepEqual(e.Name, ['Tarvelan Games']);
  assert.deepEqual(e.Comment, ['Launcher de Tarvelan Games']);
  assert.deepEqual(e.Icon, [ID]);
  assert.deepEqual(e.StartupWMClass, [ID]);
  assert.ok(e.Categories[0].split(';').includes('Game'));
  // Debian 12's validator knows entry versions up to 1.4 and keys outside the standard only as X-.
  await salida('desktop-file-validate', [ENTRADA]);
  // The entry's command is the installed executable found on the PATH.
  const comando = e.Exec[0].split(' ')[0];
  assert.equal((await salida('sh', ['-c', `command -v ${comando}`])).trim(), INSTALADO);
  for (const [carpeta, lado] of Object.entries(ICONOS)) {
    const icono = `/usr/share/icons/hicolor/${carpeta}/apps/${ID}.png`;
    assert.ok(archivos.includes(icono), icono);
    assert.deepEqual(ladoPng(icono), [lado, lado], icono);
  }
  if (existsSync('/usr/bin/appstreamcli')) {
    await salida('appstreamcli', ['validate', '--no-net', '--explain', `/usr/share/metainfo/${ID}.metainfo.xml`]);
  }
});

test('the installed client signs in; its window class is the entry’s StartupWMClass', async () => {
  await d.ingresar();
  const ventanas = await correr('xdotool', ['search', '--class', `^${ID.replaceAll('.', '\\.')}$`]);
  assert.equal(ventanas.status, 0, `ninguna ventana de clase ${ID}`);
});

test('a "deb" installation is told to get the new version from the site, also in Settings', async () => {
  // The check at start finds the stand-in's newer version.
  const aviso = await d.hasta(
    `const c = document.querySelector('.upd-caja');
     return c && { pista: c.querySelector('.upd-pista')?.textContent, boton: c.querySelector('.upd-principal')?.textContent };`,
  );
  assert.match(aviso.pista, /^En Linux \(\.deb\) no se instala sola: bajala de https:\/\/\S+\/descargar$/);
  assert.equal(aviso.boton, 'Descargá la versión nueva');

  await d.clickEn('.side-nav .nav-item[data-vista=ajustes]');
  // The cards above the last one grow as their data arrives: click once its button stays put.
  const boton = '#acerca .about-botones .btn-play';
  await d.hasta(
    `const b = document.querySelector(${JSON.stringify(boton)});
     if (!b) return false;
     b.scrollIntoView({ block: 'center' });
     const r = JSON.stringify(b.getBoundingClientRect());
     const quieto = r === window.__rectBoton;
     window.__rectBoton = r;
     return quieto;`,
  );
  await d.click(await d.elemento(boton));
  await d.hasta(`return document.querySelector('#acerca .about-resultado')?.textContent`);
  assert.equal(
    await d.ejecutar(`return document.querySelector('#acerca .about-resultado').textContent`),
    'Hay una versión nueva: mirá el aviso abajo a la derecha.',
  );
  if (process.env.TARVELAN_E2E_CAPTURAS) {
    const png = await d.capturaPantalla();
    writeFileSync(path.join(process.env.TARVELAN_E2E_CAPTURAS, 'paquete-ajustes.png'), Buffer.from(png, 'base64'));
  }
});

test('start at login points at the installed executable', async () => {
  const casillas = `[...document.querySelectorAll('section[data-tarjeta="general"] .set-check input')]`;
  await d.hasta(`const c = ${casillas}; return c.length > 0 && !c[0].disabled`);
  await d.click((await d.ejecutar(`return ${casillas}[0]`))[ELEMENTO]);
  await d.hasta(`const c = ${casillas}; return c[0].checked && !c[0].disabled`);
  const entrada = path.join(aislado.entorno.XDG_CONFIG_HOME, 'autostart', 'Tarvelan Games.desktop');
  assert.deepEqual(claves(readFileSync(entrada, 'utf8')).Exec, [`"${INSTALADO}" --minimizado`]);
  await salida('desktop-file-validate', [entrada]);
});

test('purging removes every file the package brought and keeps the user’s data', async () => {
  await d.cerrar();
  // The client has ended once no process runs the installed file.
  const corriendo = () =>
    readdirSync('/proc')
      .filter((n) => /^\d+$/.test(n))
      .some((n) => {
        try {
          return readlinkSync(`/proc/${n}/exe`) === INSTALADO;
        } catch {
          return false;
        }
      });
  for (let i = 0; i < 200 && corriendo(); i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(corriendo(), false, 'el cliente instalado sigue corriendo');
  const datos = readdirSync(aislado.entorno.XDG_DATA_HOME);
  await apt('purge', PAQUETE);
  assert.equal(await instalado(), false);
  const quedan = archivos.filter((p) => !previos.has(p) && lstatExiste(p));
  assert.deepEqual(quedan, []);
  // What the client wrote for the user stays where it was.
  assert.deepEqual(readdirSync(aislado.entorno.XDG_DATA_HOME), datos);
  assert.ok(existsSync(path.join(aislado.entorno.XDG_CONFIG_HOME, 'autostart', 'Tarvelan Games.desktop')));
});

function lstatExiste(p) {
  try {
    lstatSync(p);
    return true;
  } catch {
    return false;
  }
}
