// node tests/e2e/wayland.e2e.mjs <tarvelan-launcher>
// The client on a real Wayland compositor (weston, headless, no X display at all): it starts and
// signs in; minimised, a second start brings it back; closed with no tray it minimises and a second
// start brings it back again; a global shortcut tells why it cannot be had there. What the screen
// shows is read from the compositor's own screenshots.
// Headless weston has no seat: the page gets no keys or pointer from the compositor, so the form is
// filled and the buttons pressed from inside the page; everything after the page is the real road.
// Needs weston, a display to skip on like the others and a loopback API (scripts/test.sh).
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { clienteConApiLocal, entornoAislado, usarCliente } from './webdriver.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const { binario, puerto } = clienteConApiLocal('se omite Wayland de punta a punta');
if (!existsSync('/usr/bin/weston') || !existsSync('/usr/bin/weston-screenshooter')) {
  console.log('sin weston: se omite Wayland de punta a punta');
  process.exit(0);
}
const espera = (ms) => new Promise((r) => setTimeout(r, ms));

const aislado = entornoAislado();
const standin = crearServidor();
const SOCKET = 'wayland-tarvelan';
const ANCHO = 1440;
const ALTO = 900;
const capturas = path.join(aislado.entorno.HOME, 'capturas');
let weston;
let d;

// Node runs a file's top-level hooks side by side: the compositor starts in the client's own hook,
// before the client, or the client could start on the X display of the run.
async function iniciarWeston() {
  // A background no page draws, and no panel over it, so a screenshot tells the window from the desktop.
  const ini = path.join(aislado.entorno.HOME, 'weston.ini');
  writeFileSync(ini, '[shell]\nbackground-color=0xffff00ff\npanel-position=none\n');
  // --debug lets the screenshooter in; the runtime folder is the run's own (0700).
  weston = spawn(
    'weston',
    ['--backend=headless-backend.so', `--socket=${SOCKET}`, '--use-pixman', '--idle-time=0', '--debug', `--config=${ini}`, `--width=${ANCHO}`, `--height=${ALTO}`],
    { env: aislado.entorno, stdio: 'ignore' },
  );
  for (let i = 0; i < 600 && !existsSync(path.join(aislado.entorno.XDG_RUNTIME_DIR, SOCKET)); i++) await espera(100);
  if (!existsSync(path.join(aislado.entorno.XDG_RUNTIME_DIR, SOCKET))) throw new Error('weston no abrió su socket en 60 s');
  // Wayland only, as a GNOME or KDE session without Xwayland gives it: no X display to fall back to.
  Object.assign(aislado.entorno, { WAYLAND_DISPLAY: SOCKET, GDK_BACKEND: 'wayland', XDG_SESSION_TYPE: 'wayland' });
  delete aislado.entorno.DISPLAY;
  mkdirSync(capturas);
}

// Headless weston offers no seat at all, which no desktop session lacks: GTK and WebKit ask the
// display's seat for its keyboard as they start and take focus, and have none.
const SIN_ASIENTO = [/gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \(seat\)' failed$/];
const pararWeston = () => weston?.kill('SIGTERM');
usarCliente({ standin, aislado, puerto, binario, tolerados: SIN_ASIENTO, antes: iniciarWeston, despues: pararWeston }, (driver) => {
  d = driver;
});
process.on('exit', pararWeston);

const segundaInstancia = () =>
  new Promise((resolve) => execFile(binario, [], { env: aislado.entorno, timeout: 30000 }, (err) => resolve(err ? err.code ?? -1 : 0)));
/** Clicks in the page, as a pointer press reaches the element's handlers. */
const pulsar = (css) =>
  d.hasta(`const b = document.querySelector(${JSON.stringify(css)}); if (!b || b.disabled) return false; b.click(); return true;`);

/**
 * Whether the client's window is on the screen, from a screenshot of the compositor: the middle of
 * the output is the page when it is, the desktop's magenta when not.
 */
function ventanaEnPantalla() {
  rmSync(capturas, { recursive: true, force: true });
  mkdirSync(capturas);
  execFileSync('weston-screenshooter', [], { env: aislado.entorno, cwd: capturas, timeout: 20000 });
  const png = path.join(capturas, readdirSync(capturas)[0]);
  const [r, g, b] = execFileSync('convert', [png, '-crop', `200x200+${ANCHO / 2 - 100}+${ALTO / 2 - 100}`, '+repage', '-format', '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]', 'info:'])
    .toString()
    .split(' ')
    .map(Number);
  return !(r > 0.9 && g < 0.1 && b > 0.9);
}
async function hastaEnPantalla(quiero) {
  for (let i = 0; i < 100; i++) {
    if (ventanaEnPantalla() === quiero) return;
    await espera(200);
  }
  assert.fail(quiero ? 'la ventana no volvió' : 'la ventana sigue en pantalla');
}

test('starts on the Wayland display and signs in', async () => {
  assert.equal(await d.ejecutar('return window.__TARVELAN__.etiqueta'), 'main');
  await hastaEnPantalla(true);
  // React reads a field's value from its input event: the value goes in through the element's own setter.
  await d.ejecutar(
    `const poner = (css, v) => {
       const e = document.querySelector(css);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, v);
       e.dispatchEvent(new Event('input', { bubbles: true }));
     };
     poner('input[name=email]', arguments[0]);
     poner('input[name=password]', arguments[1]);
     return true;`,
    ['demo@tarvelan.test', 'demo1234'],
  );
  await pulsar('button.auth-submit');
  await d.hasta(`return !!document.querySelector('.sidebar')`, 30000);
});

test('minimised, a second start brings the window back', async () => {
  await pulsar('.winbar .winbtn[title=Minimizar]');
  await hastaEnPantalla(false);
  assert.equal(await segundaInstancia(), 0);
  await hastaEnPantalla(true);
});

test('closed with no tray it minimises, and a second start brings it back', async () => {
  await pulsar('.winbar .winbtn.cerrar');
  await hastaEnPantalla(false);
  // The program runs on, signed in, and answers.
  assert.equal(await d.ejecutar(`return !!document.querySelector('.sidebar')`), true);
  assert.equal(await segundaInstancia(), 0);
  await hastaEnPantalla(true);
});

// The settings show no shortcut on Linux: the page's bridge asks the shell as they would.
test('a global shortcut tells why it cannot be had on a Wayland display', async () => {
  const r = await d.ejecutarAsync(
    `const listo = arguments[0];
     window.__TARVELAN__.invoke('overlay_probar_atajo', { atajo: 'Shift+F9' }).then((v) => listo({ ok: v }), (e) => listo({ error: String(e) }));`,
  );
  assert.deepEqual(r, { error: 'No se pudo registrar «Shift+F9»: los atajos globales necesitan una sesión X11' });
});
