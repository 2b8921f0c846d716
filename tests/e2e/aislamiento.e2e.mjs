// Isolated sessions side by side on one display, as the end-to-end tests run them: one ending must
// leave the others' services alone (an accessibility bus taken away stalled every client on it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { entornoAislado } from './webdriver.mjs';

const preguntar = (direccion, ...orden) =>
  execFileSync('dbus-send', [`--bus=${direccion}`, '--print-reply', ...orden], {
    encoding: 'utf8',
    timeout: 30000,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
const identidad = (direccion) =>
  /string "([^"]+)"/.exec(
    preguntar(direccion, '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetId'),
  )[1];
const direccionAccesible = (entorno) =>
  /string "([^"]+)"/.exec(
    preguntar(entorno.DBUS_SESSION_BUS_ADDRESS, '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress'),
  )[1];

test("a session's accessibility bus outlives another session's on the same display", { skip: !process.env.DISPLAY }, () => {
  const uno = entornoAislado();
  try {
    const accesible = direccionAccesible(uno.entorno);
    const antes = identidad(accesible);
    const otro = entornoAislado();
    direccionAccesible(otro.entorno);
    otro.cerrar();
    assert.equal(identidad(accesible), antes);
  } finally {
    uno.cerrar();
  }
});
