// The processes of a client an end-to-end test started, found below the process that started it,
// and the client's own output.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { CARGA_MS, Driver, puertoLibre } from './webdriver.mjs';

/**
 * The children of `pid`, lowest first, from the kernel's list for each of its threads: a wait that
 * asks this every poll started a `pgrep` per process, each reading every process on the machine.
 */
export const hijos = (pid) => {
  let hilos;
  try {
    hilos = readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  const todos = hilos.flatMap((t) => {
    try {
      return readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
    } catch {
      return []; // a thread that ended meanwhile
    }
  });
  return [...new Set(todos)].sort((a, b) => a - b);
};

export const linea = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
};

/** Every process below `pid`, children before grandchildren. */
export function descendientes(pid) {
  const todos = [];
  const pendientes = [pid];
  while (pendientes.length) {
    for (const h of hijos(pendientes.shift())) {
      todos.push(h);
      pendientes.push(h);
    }
  }
  return todos;
}

/** Gone, or a zombie its parent has not collected yet. */
export const terminado = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
};

/** The processes of the page below the client `pid`: WebKit starts them as its children. */
export const procesosDePagina = (pid) => descendientes(pid).filter((p) => linea(p).includes('WebKitWebProcess'));

/**
 * Polls `condicion` until it answers something; past `limite` ms the error names `que`. The pause
 * grows from 20 ms to 250: many conditions start a program (gdbus, xwininfo, xdotool), some 50 ms of
 * CPU each, and at a steady 20 ms a wait for a client starting on two busy cores took it half a core.
 */
export async function hastaQue(condicion, que, limite = 60000) {
  const fin = Date.now() + limite;
  let pausa = 20;
  while (Date.now() < fin) {
    const v = await condicion();
    if (v) return v;
    await new Promise((r) => setTimeout(r, pausa));
    pausa = Math.min(250, Math.round(pausa * 1.5));
  }
  throw new Error(`tiempo agotado esperando: ${que}`);
}

/**
 * The real client started by a driver of its own, whose output the client inherits and `salida()`
 * answers, once its page has loaded. `lanzar` is what the driver starts (the client, or a script
 * that runs it); `programa` the client's process id. The caller ends the driver (`d.proc`).
 */
export async function clienteConSalida(entorno, binario, lanzar = binario) {
  const puerto = await puertoLibre();
  const proc = spawn(process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver', [`--port=${puerto}`], {
    env: entorno,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let salida = '';
  proc.stderr.on('data', (b) => (salida += b));
  const d = new Driver(`http://127.0.0.1:${puerto}`, proc);
  try {
    await hastaQue(() => fetch(`${d.base}/status`).then(() => true, () => false), 'WebKitWebDriver');
    await d.sesion(lanzar);
    await d.hasta(`return document.readyState === 'complete' && !!window.__TARVELAN__`, CARGA_MS);
    const programa = await hastaQue(() => descendientes(proc.pid).find((p) => linea(p).startsWith(binario)), 'el programa');
    return { d, programa, salida: () => salida };
  } catch (e) {
    proc.kill('SIGTERM');
    throw e;
  }
}

/** No GLib critical and no sanitizer report in the client's output. */
export function sinQuejas(salida) {
  for (const mal of ['CRITICAL', 'AddressSanitizer', 'runtime error:', 'LeakSanitizer'])
    assert.ok(!salida.includes(mal), `la salida del programa tiene «${mal}»:\n${salida.slice(-4000)}`);
}

/**
 * Starts a window manager on the test's display (`programa`: openbox or xfwm4); it owns the screen
 * once the root window names a check window that carries its name (one left by a window manager
 * that ran before on the display is gone, or names another).
 */
export async function iniciarGestorVentanas(entorno, programa = 'openbox', intentos = 2) {
  const args = { openbox: ['--sm-disable', '--replace'], xfwm4: ['--sm-client-disable', '--compositor=off', '--replace'] }[programa];
  const p = spawn(programa, args, { env: entorno, stdio: ['ignore', 'ignore', 'pipe'] });
  let quejas = '';
  p.stderr.on('data', (b) => (quejas += b));
  const cerrado = new Promise((listo) => p.once('close', listo));
  const xprop = (...a) => execFileSync('xprop', a, { env: entorno, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  for (let i = 0; i < 300; i++) {
    // One that ended will not take the screen: say why at once (its whole output, which may come
    // after its exit), and start it once more, since it is the desktop under test, not the client.
    if (p.exitCode !== null || p.signalCode !== null) {
      await cerrado;
      const error = `${programa} terminó al arrancar (${p.exitCode ?? p.signalCode}): ${quejas.slice(-2000)}`;
      if (intentos <= 1) throw new Error(error);
      // Openbox says nothing when the display refuses it; a loaded X server may refuse for a moment.
      console.error(`${error}\nse lo arranca otra vez`);
      await new Promise((ok) => setTimeout(ok, 1000));
      return iniciarGestorVentanas(entorno, programa, intentos - 1);
    }
    try {
      const id = /window id # (0x[0-9a-f]+)/.exec(xprop('-root', '_NET_SUPPORTING_WM_CHECK'))?.[1];
      if (id && new RegExp(programa, 'i').test(xprop('-id', id, '_NET_WM_NAME'))) return p;
    } catch {}
    await new Promise((ok) => setTimeout(ok, 100));
  }
  p.kill('SIGTERM');
  throw new Error(`${programa} no arrancó`);
}

export const iniciarOpenbox = (entorno) => iniciarGestorVentanas(entorno, 'openbox');
