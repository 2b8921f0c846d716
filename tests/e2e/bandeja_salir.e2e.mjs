// node tests/e2e/bandeja_salir.e2e.mjs <tarvelan-launcher>
// The tray's "Salir" ends the program with status 0 and nothing critical in its output: from the
// sign-in screen, where no signed-in page is there to hear it, chosen through the menu a
// status-notifier host reads over D-Bus and, under an XEmbed tray (trayer under openbox on this
// test's display) and Debian's status-notifier host, by clicking the icon and then "Salir" in the
// menu it opens; and once a page that keeps dying is not loaded again, when nobody is left to ask.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { clienteEnPantalla, entornoAislado, iniciarLlavero, iniciarVigilanteBandeja } from './webdriver.mjs';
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
afterEach(async () => {
  for (const f of limpiar.splice(0).reverse()) await f();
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

/** The centre of the tray icon's window inside trayer's panel, once it has a size there (`xwininfo -tree`). */
function iconoEnTrayer(entorno) {
  const lineas = execFileSync('xwininfo', ['-root', '-tree'], { env: entorno, encoding: 'utf8' }).split('\n');
  const sangria = (l) => l.length - l.trimStart().length;
  const panel = lineas.findIndex((l) => l.includes('("panel" "trayer")'));
  if (panel < 0) return null;
  for (let i = panel + 1; i < lineas.length && sangria(lineas[i]) > sangria(lineas[panel]); i++) {
    const m = /"Tarvelan Games": .* (\d+)x(\d+)[+-]\d+[+-]\d+\s+([+-]\d+)([+-]\d+)/.exec(lineas[i]);
    if (m && Number(m[1]) > 1 && Number(m[2]) > 1)
      return { x: Number(m[3]) + Math.floor(Number(m[1]) / 2), y: Number(m[4]) + Math.floor(Number(m[2]) / 2) };
  }
  return null;
}

/** The client's windows shown on the screen (`xdotool` finds them by process, `xwininfo` places them). */
function ventanasEnPantalla(entorno, programa) {
  const texto = (prog, args) => execFileSync(prog, args, { env: entorno, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  let ids = [];
  try {
    ids = texto('xdotool', ['search', '--onlyvisible', '--pid', String(programa)]).split('\n').filter(Boolean);
  } catch {}
  const ventanas = [];
  for (const id of ids) {
    let info;
    try {
      info = texto('xwininfo', ['-id', id]);
    } catch {
      continue; // gone meanwhile
    }
    if (!/Map State: IsViewable/.test(info)) continue;
    const n = (campo) => Number(new RegExp(`${campo}:\\s+(-?\\d+)`).exec(info)[1]);
    const v = { x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), ancho: n('Width'), alto: n('Height') };
    // GTK keeps small windows of its own mapped off the screen.
    if (v.x >= 0 && v.y >= 0 && v.ancho > 20 && v.alto > 20)
      ventanas.push({ ...v, emergente: /Override Redirect State: yes/.test(info) });
  }
  return ventanas;
}

/**
 * An XEmbed tray, trayer, under a real window manager on this test's display (none on the bus).
 * Once the client runs, `enBandeja(programa)` waits for its icon inside trayer's panel and answers
 * how to choose "Salir" as a player does: a click on the icon, then one on "Salir" in its menu.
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
  const xdotool = (...args) => execFileSync('xdotool', args, { env: entorno });
  return {
    async enBandeja(programa) {
      await hastaQue(() => iconoEnTrayer(entorno), 'el icono en la bandeja de trayer');
      return async () => {
        const icono = iconoEnTrayer(entorno);
        xdotool('mousemove', String(icono.x), String(icono.y), 'click', '1');
        const menu = await hastaQue(
          () => ventanasEnPantalla(entorno, programa).find((v) => v.emergente),
          'el menú de la bandeja abierto por el clic',
        );
        // "Salir" is the menu's last item: a few pixels above its bottom edge, inside the item.
        xdotool('mousemove', String(menu.x + Math.floor(menu.ancho / 2)), String(menu.y + menu.alto - 8), 'click', '1');
      };
    },
  };
}

/**
 * Debian's own status-notifier host, `gtk-sni-tray-standalone --watcher` (its bar along the top of
 * this test's display, the watcher on the run's bus). Once the client's icon is registered,
 * `enBandeja()` answers how a player chooses "Salir" there: a right click on the icon, the bar's
 * first, opens the menu the host read over D-Bus, and a click on "Salir" in it.
 */
async function anfitrionSniDebian(entorno) {
  const host = spawn('gtk-sni-tray-standalone', ['--watcher', '--top'], { env: entorno, stdio: 'ignore' });
  limpiar.push(() => host.kill('SIGTERM'));
  const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { env: entorno, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const xdotool = (...args) => execFileSync('xdotool', args, { env: entorno });
  return {
    async enBandeja() {
      await hastaQue(() => {
        try {
          return /\['[^']+'/.test(gdbus('--dest', 'org.kde.StatusNotifierWatcher', '--object-path', '/StatusNotifierWatcher', '--method',
            'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems'));
        } catch {
          return false;
        }
      }, 'el icono en la barra del anfitrión');
      const barra = await hastaQue(() => ventanasEnPantalla(entorno, host.pid).find((v) => !v.emergente), 'la barra del anfitrión');
      return async () => {
        // The bar's first icon is a square as tall as the bar, at its left end.
        const lado = Math.floor(barra.alto / 2);
        xdotool('mousemove', String(barra.x + lado), String(barra.y + lado), 'click', '3');
        const menu = await hastaQue(
          () => ventanasEnPantalla(entorno, host.pid).find((v) => v.emergente),
          'el menú que abre el anfitrión',
        );
        // "Salir" is the menu's last item: a few pixels above its bottom edge, inside the item.
        xdotool('mousemove', String(menu.x + Math.floor(menu.ancho / 2)), String(menu.y + menu.alto - 8), 'click', '1');
      };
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
  // An unlocked keyring, as a signed-in desktop has: without one the keyring's own prompt comes up
  // to make one, and it holds the pointer, so a click on the tray never reaches any tray icon.
  const llavero = await iniciarLlavero(aislado.entorno);
  limpiar.push(() => llavero.kill('SIGTERM'));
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

  const elegir = await host.enBandeja(programa);

  return {
    d,
    programa,
    salida,
    /** The window closed by its × on the sign-in screen, as a player closes it: to the tray (the default). */
    async cerrarALaBandeja() {
      await d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 60000);
      // Clicked on the screen: WebDriver's own click on the × now and then got no answer once the
      // window was hidden, though it was gone to the tray.
      const ventana = await hastaQue(
        () => ventanasEnPantalla(aislado.entorno, programa).find((v) => !v.emergente && v.ancho > 200),
        'la ventana en la pantalla',
      );
      // The page fills the window, so its points are the window's.
      const [x, y] = await d.ejecutar(
        `const r = document.querySelector('.auth-winbar .winbtn.cerrar').getBoundingClientRect();
         return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`,
      );
      execFileSync('xdotool', ['mousemove', String(ventana.x + x), String(ventana.y + y), 'click', '1'], { env: aislado.entorno });
      await d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible').then((v) => v === false)`, 30000);
    },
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

for (const [bandeja, anfitrion] of [
  ['a status-notifier host, "Salir" clicked in the menu it reads over D-Bus', anfitrionSni],
  ['an XEmbed tray (trayer under openbox), a click on the icon and one on "Salir" in the menu it opens', anfitrionXembed],
  ['Debian\'s status-notifier host, a right click on the icon and a click on "Salir" in the menu it shows', anfitrionSniDebian],
]) {
  test(`on the sign-in screen closed to the tray, the tray's "Salir" quits with status 0 and nothing critical logged: ${bandeja}`, async () => {
    const c = await clienteEnBandeja(anfitrion);
    await c.cerrarALaBandeja();
    await c.elegirSalir();
    await c.terminaBien();
  });
}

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

  await c.elegirSalir();
  await c.terminaBien();
});
