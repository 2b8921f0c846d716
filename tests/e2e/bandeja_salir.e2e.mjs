// node tests/e2e/bandeja_salir.e2e.mjs <tarvelan-launcher>
// A page that keeps dying is not loaded again, and then nothing is left to ask about quitting: the
// tray's "Salir", chosen through the menu the tray host reads over D-Bus, ends the program by
// itself, with status 0 and nothing critical in its output.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { clienteEnPantalla, entornoAislado, iniciarVigilanteBandeja } from './webdriver.mjs';
import { clienteConSalida, hastaQue, procesosDePagina, sinQuejas, terminado } from './procesos.mjs';

const binario = clienteEnPantalla();
const hilos = (pid) => {
  try {
    return Number(/^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
};

const limpiar = [];
after(async () => {
  for (const f of limpiar.reverse()) await f();
});

test('with the page gone for good, the tray\'s "Salir" quits with status 0', async () => {
  const aislado = entornoAislado();
  limpiar.push(() => aislado.cerrar());
  const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { env: aislado.entorno, encoding: 'utf8' });
  const vigilante = await iniciarVigilanteBandeja(aislado.entorno);
  limpiar.push(() => vigilante.kill('SIGTERM'));

  // The driver starts the program through this script, which keeps its exit status.
  const codigo = path.join(aislado.entorno.HOME, 'codigo');
  const envoltorio = path.join(aislado.entorno.HOME, 'cliente.sh');
  writeFileSync(envoltorio, '#!/bin/sh\n"$TARVELAN_E2E_BINARIO" "$@"\necho $? > "$TARVELAN_E2E_CODIGO"\n');
  chmodSync(envoltorio, 0o755);
  const { d, programa, salida } = await clienteConSalida(
    { ...aislado.entorno, TARVELAN_E2E_BINARIO: binario, TARVELAN_E2E_CODIGO: codigo },
    binario,
    envoltorio,
  );
  limpiar.push(() => d.proc.kill('SIGTERM'));
  limpiar.push(() => {
    if (!terminado(programa)) process.kill(programa, 'SIGKILL');
  });

  // The tray icon as the watcher took it: "<bus name>/<object path>".
  const item = await hastaQue(() => {
    const r = gdbus('--dest', 'org.kde.StatusNotifierWatcher', '--object-path', '/StatusNotifierWatcher', '--method',
      'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems');
    return /'([^'/]+)(\/[^']*)'/.exec(r);
  }, 'el icono de la bandeja');
  const [, nombre, ruta] = item;
  const menu = /objectpath '([^']+)'/.exec(
    gdbus('--dest', nombre, '--object-path', ruta, '--method', 'org.freedesktop.DBus.Properties.Get',
      'org.kde.StatusNotifierItem', 'Menu'),
  )[1];
  const diseno = gdbus('--dest', nombre, '--object-path', menu, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
  const salir = /\((\d+), \{[^}]*'label': <'Salir'>/.exec(diseno)?.[1];
  assert.ok(salir, `el menú de la bandeja no tiene «Salir»:\n${diseno}`);

  // Every page process is killed as soon as it has started, until the shell gives the page up. One
  // killed before it told the client its process id takes the client down with it (WebKit aborts);
  // it tells that first thing, before it starts any thread.
  const muertos = new Set();
  await hastaQue(() => {
    for (const p of procesosDePagina(programa)) {
      if (muertos.has(p) || hilos(p) < 3) continue;
      muertos.add(p);
      try {
        process.kill(p, 'SIGKILL');
      } catch {}
    }
    return salida().includes('no se vuelve a cargar');
  }, 'que la página deje de cargarse').catch((e) => {
    throw new Error(`${e.message} (${muertos.size} procesos matados); la salida del programa:\n${salida().slice(-4000)}`);
  });

  gdbus('--dest', nombre, '--object-path', menu, '--method', 'com.canonical.dbusmenu.Event', salir, 'clicked', '<int32 0>', '0');
  await hastaQue(() => terminado(programa) && existsSync(codigo), 'el fin del programa', 30000);
  assert.equal(readFileSync(codigo, 'utf8').trim(), '0', `estado de salida; la salida del programa:\n${salida().slice(-4000)}`);
  sinQuejas(salida());
});
