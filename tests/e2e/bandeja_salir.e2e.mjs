// node tests/e2e/bandeja_salir.e2e.mjs <tarvelan-launcher>
// The tray's "Salir" ends the program with status 0 and nothing critical in its output: from every
// screen before the signed-in frame (sign-in, two-step, the keyring's, a mandatory update's lock and
// the sign-in form after the server could not be reached), where no signed-in page is there to hear
// it, chosen through the menu a status-notifier host reads over D-Bus (also one that starts after
// the client and refuses its first registration) and, under an XEmbed tray
// (trayer under a real window manager on this test's display) and Debian's status-notifier host, by
// clicking the icon and then "Salir" in the menu it opens; and once a page that keeps dying is not
// loaded again, when nobody is left to ask. The screens the server decides need a build whose API
// base is on loopback (scripts/test.sh); otherwise those cases are skipped.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { clienteEnPantalla, entornoAislado, fijarLanzador, iniciarLlavero, iniciarVigilanteBandeja } from './webdriver.mjs';
import { clienteConSalida, hastaQue, iniciarGestorVentanas, procesosDePagina, sinQuejas, terminado } from './procesos.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

const binario = clienteEnPantalla();
// The build's API port when it is on loopback: the stand-in listens there for the cases that need it.
const puertoApi = Number(/^http:\/\/127\.0\.0\.1:(\d+)$/.exec(process.env.TARVELAN_API_BASE ?? '')?.[1] ?? 0);
const hilos = (pid) => {
  try {
    return Number(/^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
};

/**
 * Ends a helper and waits until it is gone: the next case starts its own window manager and tray on
 * the same display, which one still going would keep.
 */
const terminar = (p) =>
  new Promise((listo) => {
    if (p.exitCode !== null || p.signalCode !== null) return listo();
    p.once('exit', listo);
    p.kill('SIGTERM');
    // A hang guard, not a rule.
    setTimeout(() => p.kill('SIGKILL'), 10000).unref();
  });

const limpiar = [];
afterEach(async () => {
  for (const f of limpiar.splice(0).reverse()) await f();
});

/**
 * A status-notifier host on the run's own bus. Once the client runs, `enBandeja()` waits for its
 * icon and answers how to click "Salir" in the menu the host reads over D-Bus. `tardio`: the host
 * starts only once the client runs, and its watcher refuses the first registration, as Debian's
 * host does when it starts after the client (see vigilante_bandeja.py).
 */
async function anfitrionSni(entorno, { tardio = false } = {}) {
  const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { env: entorno, encoding: 'utf8' });
  const vigilar = async (args) => {
    const vigilante = await iniciarVigilanteBandeja(entorno, args);
    limpiar.push(() => terminar(vigilante));
  };
  if (!tardio) await vigilar();
  return {
    async enBandeja() {
      if (tardio) await vigilar(['--rechaza-primero']);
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

/**
 * The display's window tree (`xwininfo -root -tree`), or null when a window went away while it was
 * walked (X's "Bad Window"/"Bad Drawable"): windows come and go as the client and the tray start.
 */
function arbolDeVentanas(entorno) {
  try {
    return execFileSync('xwininfo', ['-root', '-tree'], { env: entorno, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    if (/X Error/.test(String(e.stderr))) return null;
    throw e;
  }
}

/** The centre of the tray icon's window inside trayer's panel, once it has a size there (`xwininfo -tree`). */
function iconoEnTrayer(entorno) {
  const arbol = arbolDeVentanas(entorno);
  if (arbol === null) return null;
  const lineas = arbol.split('\n');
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
 * An XEmbed tray, trayer, under a real window manager (`gestor`: openbox or xfwm4) on this test's
 * display (none on the bus). Once the client runs, `enBandeja(programa, escala)` waits for its icon
 * inside trayer's panel and answers how to choose "Salir" as a player does: a click on the icon,
 * then one on "Salir" in its menu (the client's own, drawn at its `escala`).
 */
async function anfitrionXembed(entorno, gestor = 'openbox') {
  const wm = await iniciarGestorVentanas(entorno, gestor);
  limpiar.push(() => terminar(wm));
  const trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
    env: entorno,
    stdio: 'ignore',
  });
  limpiar.push(() => terminar(trayer));
  await hastaQue(
    () => arbolDeVentanas(entorno)?.includes('("panel" "trayer")'),
    'el panel de trayer',
  );
  const xdotool = (...args) => execFileSync('xdotool', args, { env: entorno });
  return {
    async enBandeja(programa, escala) {
      await hastaQue(() => iconoEnTrayer(entorno), 'el icono en la bandeja de trayer');
      return async () => {
        const icono = await hastaQue(() => iconoEnTrayer(entorno), 'el icono en la bandeja de trayer');
        xdotool('mousemove', String(icono.x), String(icono.y), 'click', '1');
        const menu = await hastaQue(
          () => ventanasEnPantalla(entorno, programa).find((v) => v.emergente),
          'el menú de la bandeja abierto por el clic',
        );
        // "Salir" is the menu's last item: a few of the client's pixels above its bottom edge, inside
        // the item.
        xdotool('mousemove', String(menu.x + Math.floor(menu.ancho / 2)), String(menu.y + menu.alto - 8 * escala), 'click', '1');
      };
    },
  };
}

/**
 * Debian's own status-notifier host, `gtk-sni-tray-standalone --watcher` (its bar along the top of
 * this test's display, the watcher on the run's bus), under openbox, which keeps windows off the
 * strip the bar reserves; answered once its host has registered with its watcher, as a desktop whose
 * panel is up. Once the client's icon is registered, `enBandeja()` answers how a player chooses
 * "Salir" there: a right click on the icon, the bar's first, opens the menu the host read over
 * D-Bus, and a click on "Salir" in it.
 */
async function anfitrionSniDebian(entorno) {
  const wm = await iniciarGestorVentanas(entorno, 'openbox');
  limpiar.push(() => terminar(wm));
  const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { env: entorno, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const vigilante = (propiedad) => {
    try {
      return gdbus('--dest', 'org.kde.StatusNotifierWatcher', '--object-path', '/StatusNotifierWatcher', '--method',
        'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher', propiedad);
    } catch {
      return '';
    }
  };
  let host;
  let quejas;
  for (let intento = 1; ; intento++) {
    const p = spawn('gtk-sni-tray-standalone', ['--watcher', '--top'], { env: entorno, stdio: ['ignore', 'ignore', 'pipe'] });
    limpiar.push(() => terminar(p));
    host = p;
    quejas = '';
    p.stderr.on('data', (b) => (quejas += b));
    await hastaQue(() => p.exitCode !== null || p.signalCode !== null || vigilante('IsStatusNotifierHostRegistered').includes('true'),
      'el anfitrión de Debian con su vigilante');
    if (p.exitCode === null && p.signalCode === null) break;
    // Its watcher takes the name before its object is on the bus, and its own host, asking there
    // first, then ends ("Pattern match failure"): the desktop under test, not the client, so once
    // more.
    const error = `gtk-sni-tray-standalone terminó al arrancar (${p.exitCode ?? p.signalCode}): ${quejas.slice(-2000)}`;
    if (intento >= 3) throw new Error(error);
    console.error(`${error}\nse lo arranca otra vez`);
  }
  const xdotool = (...args) => execFileSync('xdotool', args, { env: entorno });
  return {
    async enBandeja() {
      await hastaQue(() => /\['[^']+'/.test(vigilante('RegisteredStatusNotifierItems')), 'el icono en la barra del anfitrión').catch((e) => {
        const fin = host.exitCode ?? host.signalCode;
        throw new Error(`${e.message}; gtk-sni-tray-standalone ${fin === null ? 'sigue' : `terminó (${fin})`}: ${quejas.slice(-2000)}`);
      });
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

// The sign-in form, which every screen before the signed-in frame starts from.
const alIngreso = (d) => d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 60000);

/**
 * The screens a player meets before the signed-in frame, and how the test brings the client to one:
 * `llegar(d)` waits for it (or leads there as a player does); `cerrar`, its window's ×, if it has
 * one; `standin`: the server is there (`antes(puerto)` sets it up before the client starts);
 * `apiLocal`: the build's API port must be on loopback, nothing listening there; `llaveroQuieto`: the
 * keyring owns its name on the bus but does not answer (stopped), so the session never loads.
 */
const PANTALLAS = {
  ingreso: {
    nombre: 'the sign-in screen',
    llegar: alIngreso,
    cerrar: '.auth-winbar .winbtn.cerrar',
  },
  dosPasos: {
    nombre: 'the two-step screen',
    standin: true,
    async llegar(d) {
      await alIngreso(d);
      await d.ingresar('dospasos@tarvelan.test', 'demo1234', 'form.auth-card .campo-codigo');
    },
    cerrar: '.auth-winbar .winbtn.cerrar',
  },
  actualizacion: {
    nombre: "a mandatory update's lock",
    standin: true,
    antes: (puerto) => fijarLanzador(puerto, { modo: 'obligatoria', version: '1.27.0' }),
    llegar: (d) => d.hasta(`return !!document.querySelector('.upd-bloqueo [role=alertdialog]')`, 60000),
    cerrar: '.upd-bloqueo .winbtn.cerrar',
  },
  sinConexion: {
    nombre: 'the sign-in form once the server could not be reached',
    apiLocal: true,
    async llegar(d) {
      await alIngreso(d);
      await d.ingresar('demo@tarvelan.test', 'demo1234', 'form.auth-card .auth-error');
    },
    cerrar: '.auth-winbar .winbtn.cerrar',
  },
  llavero: {
    nombre: "the keyring's screen, the keyring not answering",
    llaveroQuieto: true,
    // Shown before the application's own frame, with window buttons of its own.
    llegar: (d) => d.hasta(`return !document.querySelector('.app, .auth') && !!document.querySelector('[role=alert] h1')`, 60000),
    cerrar: '[role=alert] .winbtn.cerrar',
  },
};

/**
 * The client under a tray host (`anfitrion`: one of the above) on one of the screens above (see
 * `PANTALLAS`), started through a script that keeps its exit status; answers what a test needs to
 * pick "Salir" and to see the end. `entorno`: more variables for the client.
 */
async function clienteEnBandeja(anfitrion = anfitrionSni, pantalla = PANTALLAS.ingreso, entorno = {}) {
  const aislado = entornoAislado();
  limpiar.push(() => aislado.cerrar());
  // An unlocked keyring, as a signed-in desktop has: without one the keyring's own prompt comes up
  // to make one, and it holds the pointer, so a click on the tray never reaches any tray icon.
  const llavero = await iniciarLlavero(aislado.entorno);
  limpiar.push(() => {
    llavero.kill('SIGCONT');
    llavero.kill('SIGTERM');
  });
  if (pantalla.llaveroQuieto) llavero.kill('SIGSTOP');
  if (pantalla.standin) {
    const standin = crearServidor();
    await standin.escuchar(puertoApi);
    limpiar.push(() => standin.cerrar());
    await pantalla.antes?.(puertoApi);
  }
  const host = await anfitrion(aislado.entorno);

  // The driver starts the program through this script, which keeps its exit status (written whole
  // under another name first: the file is there only once it holds it).
  const codigo = path.join(aislado.entorno.HOME, 'codigo');
  const envoltorio = path.join(aislado.entorno.HOME, 'cliente.sh');
  writeFileSync(
    envoltorio,
    '#!/bin/sh\n"$TARVELAN_E2E_BINARIO" "$@"\necho $? > "$TARVELAN_E2E_CODIGO.tmp"\nmv "$TARVELAN_E2E_CODIGO.tmp" "$TARVELAN_E2E_CODIGO"\n',
  );
  chmodSync(envoltorio, 0o755);
  const { d, programa, salida } = await clienteConSalida(
    { ...aislado.entorno, ...entorno, TARVELAN_E2E_BINARIO: binario, TARVELAN_E2E_CODIGO: codigo },
    binario,
    envoltorio,
  );
  limpiar.push(() => d.proc.kill('SIGTERM'));
  limpiar.push(() => {
    if (!terminado(programa)) process.kill(programa, 'SIGKILL');
  });

  const elegir = await host.enBandeja(programa, Number(entorno.GDK_SCALE ?? 1)).catch((e) => {
    throw new Error(`${e.message}; la salida del programa:\n${salida().slice(-4000)}`);
  });

  return {
    d,
    programa,
    salida,
    /**
     * The client on its screen and, where the screen has a ×, the window closed by it as a player
     * closes it: to the tray (the default).
     */
    async llegarYCerrar() {
      await pantalla.llegar(d);
      if (!pantalla.cerrar) return;
      // Clicked on the screen: WebDriver's own click on the × now and then got no answer once the
      // window was hidden, though it was gone to the tray.
      const ventana = await hastaQue(
        () => ventanasEnPantalla(aislado.entorno, programa).find((v) => !v.emergente && v.ancho > 200),
        'la ventana en la pantalla',
      );
      // The page fills the window, so its points are the window's (in the window's own pixels: at a
      // scale, the page's points times the scale).
      const [x, y] = await d.ejecutar(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect();
         return [Math.round((r.x + r.width / 2) * devicePixelRatio), Math.round((r.y + r.height / 2) * devicePixelRatio)];`,
        [pantalla.cerrar],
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

const SNI = ['a status-notifier host, "Salir" clicked in the menu it reads over D-Bus', anfitrionSni];
const TRAYER = ['an XEmbed tray (trayer under openbox), a click on the icon and one on "Salir" in the menu it opens', anfitrionXembed];
const TRAYER_XFWM4 = [
  'an XEmbed tray (trayer under xfwm4), a click on the icon and one on "Salir" in the menu it opens',
  (entorno) => anfitrionXembed(entorno, 'xfwm4'),
];
const SNI_TARDIO = [
  'a status-notifier host started after the client, whose watcher refuses the first registration, "Salir" clicked in the menu it reads over D-Bus',
  (entorno) => anfitrionSni(entorno, { tardio: true }),
];
const SNI_DEBIAN = [
  'Debian\'s status-notifier host, a right click on the icon and a click on "Salir" in the menu it shows',
  anfitrionSniDebian,
];
for (const [pantalla, [bandeja, anfitrion], entorno = {}] of [
  [PANTALLAS.ingreso, SNI],
  [PANTALLAS.ingreso, TRAYER],
  [PANTALLAS.ingreso, SNI_DEBIAN],
  [PANTALLAS.ingreso, SNI_TARDIO],
  [PANTALLAS.ingreso, TRAYER_XFWM4],
  // A 1280 × 800 screen at scale 2 is 640 × 400, shorter than the sign-in card.
  [PANTALLAS.ingreso, TRAYER, { GDK_SCALE: '2' }],
  [PANTALLAS.ingreso, TRAYER_XFWM4, { GDK_SCALE: '2' }],
  [PANTALLAS.dosPasos, TRAYER],
  [PANTALLAS.actualizacion, SNI_DEBIAN],
  [PANTALLAS.sinConexion, TRAYER],
  [PANTALLAS.llavero, SNI],
  [PANTALLAS.llavero, SNI_DEBIAN],
  [PANTALLAS.llavero, TRAYER],
]) {
  const escala = entorno.GDK_SCALE ? ` (at scale ${entorno.GDK_SCALE})` : '';
  test(
    `from ${pantalla.nombre}${pantalla.cerrar ? ' closed to the tray' : ''}, the tray's "Salir" quits with status 0 and nothing critical logged: ${bandeja}${escala}`,
    { skip: (pantalla.standin || pantalla.apiLocal) && !puertoApi && 'the build\'s API base is not on loopback' },
    async () => {
      const c = await clienteEnBandeja(anfitrion, pantalla, entorno);
      await c.llegarYCerrar();
      await c.elegirSalir();
      await c.terminaBien();
    },
  );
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
