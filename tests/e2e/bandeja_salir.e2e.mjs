// node tests/e2e/bandeja_salir.e2e.mjs <tarvelan-launcher>
// The tray's "Salir", chosen through the menu the tray host reads over D-Bus, ends the program with
// status 0 and nothing critical in its output: from the sign-in screen, where no signed-in page is
// there to hear it, and once a page that keeps dying is not loaded again, when nobody is left to ask.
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

/**
 * The client under a status-notifier host on its own bus, started through a script that keeps its
 * exit status; answers what a test needs to pick "Salir" and to see the end.
 */
async function clienteEnBandeja() {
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

  return {
    d,
    programa,
    salida,
    /** A click on "Salir", as the host sends it. */
    elegirSalir: () =>
      gdbus('--dest', nombre, '--object-path', menu, '--method', 'com.canonical.dbusmenu.Event', salir, 'clicked', '<int32 0>', '0'),
    async terminaBien() {
      await hastaQue(() => terminado(programa) && existsSync(codigo), 'el fin del programa', 30000).catch((e) => {
        throw new Error(`${e.message}; la salida del programa:\n${salida().slice(-4000)}`);
      });
      assert.equal(readFileSync(codigo, 'utf8').trim(), '0', `estado de salida; la salida del programa:\n${salida().slice(-4000)}`);
      sinQuejas(salida());
    },
  };
}

test('on the sign-in screen, with the window closed to the tray, the tray\'s "Salir" quits with status 0', async () => {
  const c = await clienteEnBandeja();
  await c.d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 60000);
  // Closed as a player closes it, to the tray (the default).
  await c.d.clickEn('.auth-winbar .winbtn.cerrar');
  await c.d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible').then((v) => v === false)`, 30000);
  c.elegirSalir();
  await c.terminaBien();
});

test('with the page gone for good, the tray\'s "Salir" quits with status 0', async () => {
  const { programa, salida, ...c } = await clienteEnBandeja();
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

  c.elegirSalir();
  await c.terminaBien();
});
