// node tests/e2e/notificaciones.e2e.mjs <tarvelan-launcher>
// Desktop notifications as a real notification server (dunst) on the run's own bus gets them: with
// the application's icon installed in hicolor the server finds it by the name the client sends;
// run from a build tree, where it is not installed, the emblem's pixels go along.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { CARGA_MS, clienteEnPantalla, Driver, entornoAislado } from './webdriver.mjs';

const binario = clienteEnPantalla();
const ID = process.env.TARVELAN_IDENTIFICADOR ?? 'com.tarvelan.launcher';
// Installed system-wide (the package), the icon is always found by name: the build-tree case
// cannot be seen on this machine.
const instaladoEnElSistema = ['32x32', '128x128'].some((t) => existsSync(`/usr/share/icons/hicolor/${t}/apps/${ID}.png`));
const IMAGEN = ['image-data', 'image_data', 'icon_data'];
const espera = (ms) => new Promise((r) => setTimeout(r, ms));

const aislado = entornoAislado();
const e = aislado.entorno;
const iconos = path.join(e.XDG_DATA_HOME, 'icons', 'hicolor', '32x32', 'apps');
let dunst;
let monitor;
let llamadas = '';

const dbus = (...args) => execFileSync('dbus-send', ['--session', '--print-reply', ...args], { env: e, encoding: 'utf8' });
const dunstctl = (...args) => execFileSync('dunstctl', args, { env: e, encoding: 'utf8' });

before(async () => {
  // dunst looks icons up by name in the folders it is given: the user's hicolor 32 × 32 apps here.
  mkdirSync(path.join(e.XDG_CONFIG_HOME, 'dunst'), { recursive: true });
  writeFileSync(path.join(e.XDG_CONFIG_HOME, 'dunst', 'dunstrc'), `[global]\nicon_path = ${iconos}\n`);
  dunst = spawn('dunst', [], { env: e, stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    if (dbus('--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.Notifications').includes('true')) break;
    await espera(100);
  }
  // What the server is handed, as the bus carries it.
  monitor = spawn('dbus-monitor', ['--session', "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], { env: e });
  monitor.stdout.setEncoding('utf8').on('data', (t) => (llamadas += t));
  await espera(500);
});

after(() => {
  monitor?.kill('SIGTERM');
  dunst?.kill('SIGTERM');
  aislado.cerrar();
});

/** Starts the client, has it raise one notification and ends it; answers dunst's record of it. */
async function notificarDesdeElCliente(titulo) {
  const d = await Driver.iniciar(e);
  try {
    await d.sesion(binario);
    await d.hasta(`return document.readyState === 'complete' && !!window.__TARVELAN__`, CARGA_MS);
    const r = await d.ejecutarAsync(
      `const [titulo, listo] = arguments;
       window.__TARVELAN__.invoke('notificar', { titulo, texto: 'Hola <b>', accion: '' }).then((v) => listo({ ok: v }), (e) => listo({ error: String(e) }));`,
      [titulo],
    );
    assert.deepEqual(r, { ok: null });
    // Delivered from a pool thread: dunst shows it shortly.
    for (let i = 0; i < 100 && Number(dunstctl('count', 'displayed')) < 1; i++) await espera(100);
    dunstctl('close-all');
    for (let i = 0; i < 50 && !dunstctl('history').includes(titulo); i++) await espera(100);
  } finally {
    await d.cerrar();
  }
  const historia = JSON.parse(dunstctl('history')).data[0];
  const n = historia.find((x) => x.summary.data === titulo);
  assert.ok(n, `dunst no recibió «${titulo}»`);
  return { appname: n.appname.data, icono: n.icon_path.data, cuerpo: n.body.data };
}

/** The Notify call the bus carried for that title: its app_icon and the names of its hints. */
function llamada(titulo) {
  const bloques = llamadas.split(/\n(?=method call)/).filter((b) => b.includes(`string "${titulo}"`));
  assert.equal(bloques.length, 1, `llamadas a Notify con «${titulo}»:\n${llamadas}`);
  const cadenas = [...bloques[0].matchAll(/^\s+string "(.*)"$/gm)].map((m) => m[1]);
  // app_name, app_icon, summary, body; hint names follow in the dict.
  return { appIcon: cadenas[1], pistas: [...bloques[0].matchAll(/dict entry\(\s+string "([^"]+)"/g)].map((m) => m[1]) };
}

test('with the icon installed in hicolor, the server finds it by the application’s name', async () => {
  mkdirSync(iconos, { recursive: true });
  const emblema = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'src', 'bandeja', 'emblema.png');
  copyFileSync(emblema, path.join(iconos, `${ID}.png`));
  const n = await notificarDesdeElCliente('Con el icono instalado');
  assert.equal(n.appname, 'Tarvelan Games');
  assert.equal(n.icono, path.join(iconos, `${ID}.png`));
  assert.equal(n.cuerpo, 'Hola &lt;b&gt;');
  const l = llamada('Con el icono instalado');
  assert.equal(l.appIcon, ID);
  assert.ok(l.pistas.includes('desktop-entry'), l.pistas.join(', '));
  assert.ok(!l.pistas.some((p) => IMAGEN.includes(p)), 'no hacía falta la imagen');
});

test('run from a build tree, the emblem’s pixels go along with the name', { skip: instaladoEnElSistema && 'el icono está instalado en el sistema' }, async () => {
  rmSync(iconos, { recursive: true, force: true });
  const n = await notificarDesdeElCliente('Desde el árbol de compilación');
  assert.equal(n.appname, 'Tarvelan Games');
  const l = llamada('Desde el árbol de compilación');
  assert.equal(l.appIcon, ID);
  // Each run is a new client, so this is its first notification: the current protocol's hint already,
  // not the old one a server without that version shows as nothing or a broken picture.
  assert.deepEqual(l.pistas.filter((p) => IMAGEN.includes(p)), ['image-data']);
});
