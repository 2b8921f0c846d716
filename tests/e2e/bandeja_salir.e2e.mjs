// node tests/e2e/bandeja_salir.e2e.mjs <tarvelan-launcher>
// The tray's "Salir", chosen through the menu a status-notifier host reads over D-Bus, ends the
// program with status 0 and nothing critical in its output: from the sign-in screen, where no
// signed-in page is there to hear it, and once a page that keeps dying is not loaded again, when
// nobody is left to ask. Under an XEmbed tray (trayer under openbox on this test's display) the icon
// is embedded, closing hides to it and nothing critical is logged from start to quit.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { clienteEnPantalla, entornoAislado, iniciarVigilanteBandeja } from './webdriver.mjs';
import { clienteConSalida, hastaQue, iniciarOpenbox, procesosDePagina, sinQuejas, terminado } from './procesos.mjs';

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
 * A status-notifier host on the run's own bus. Once the client runs, `enBandeja()` waits for its
 * icon and answers how to click "Salir" in the menu the host reads over D-Bus.
 */
async function anfitrionSni(entorno) {
  const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { env: entorno, encoding: 'utf8' });
  const vigilante = await iniciarVigilanteBandeja(entorno);
  limpiar.push(() => vigilante.kill('SIGTERM'));
  return {
    async enBandeja() {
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
      // A click on "Salir", as the host sends it.
      return () =>
        gdbus('--dest', nombre, '--object-path', menu, '--method', 'com.canonical.dbusmenu.Event', salir, 'clicked', '<int32 0>', '0');
    },
  };
}

/** Whether the tray icon's window is inside trayer's panel with a size, as `xwininfo -tree` lists it. */
function iconoEnTrayer(entorno) {
  const lineas = execFileSync('xwininfo', ['-root', '-tree'], { env: entorno, encoding: 'utf8' }).split('\n');
  const sangria = (l) => l.length - l.trimStart().length;
  const panel = lineas.findIndex((l) => l.includes('("panel" "trayer")'));
  if (panel < 0) return false;
  for (let i = panel + 1; i < lineas.length && sangria(lineas[i]) > sangria(lineas[panel]); i++) {
    const m = /"Tarvelan Games": .* (\d+)x(\d+)[+-]/.exec(lineas[i]);
    if (m && Number(m[1]) > 1 && Number(m[2]) > 1) return true;
  }
  return false;
}

/**
 * An XEmbed tray, trayer, under a real window manager on this test's display (none on the bus).
 * Once the client runs, `enBandeja()` waits for its icon inside trayer's panel; its menu is not
 * reached from here (a pointer click from xdotool on the icon under Xvfb opens nothing).
 */
async function anfitrionXembed(entorno) {
  const openbox = await iniciarOpenbox(entorno);
  limpiar.push(() => openbox.kill('SIGTERM'));
  const trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
    env: entorno,
    stdio: 'ignore',
  });
  limpiar.push(() => trayer.kill('SIGTERM'));
  await hastaQue(
    () => execFileSync('xwininfo', ['-root', '-tree'], { env: entorno, encoding: 'utf8' }).includes('("panel" "trayer")'),
    'el panel de trayer',
  );
  return {
    async enBandeja() {
      await hastaQue(() => iconoEnTrayer(entorno), 'el icono en la bandeja de trayer');
      return null;
    },
  };
}

/**
 * The client under a tray host (`anfitrion`: one of the above), started through a script that keeps
 * its exit status; answers what a test needs to pick "Salir" and to see the end.
 */
async function clienteEnBandeja(anfitrion = anfitrionSni) {
  const aislado = entornoAislado();
  limpiar.push(() => aislado.cerrar());
  const host = await anfitrion(aislado.entorno);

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

  const elegir = await host.enBandeja();

  return {
    d,
    programa,
    salida,
    /** "Salir" chosen in the tray's menu, as the host lets a player choose it. */
    elegirSalir: elegir,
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

test('under an XEmbed tray the icon is embedded, closing hides the window to it, and nothing critical is logged from start to quit', async () => {
  const c = await clienteEnBandeja(anfitrionXembed);
  await c.d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 60000);
  await c.d.clickEn('.auth-winbar .winbtn.cerrar');
  await c.d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible').then((v) => v === false)`, 30000);
  // Ended by the page's own quit, what the tray's "Salir" leads to on a signed-in page.
  await c.d.ejecutar(`window.__TARVELAN__.invoke('salir_del_todo'); return true`).catch(() => {});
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
