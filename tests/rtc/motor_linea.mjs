// The engine's line-protocol driver (motor_rtc_cli) as a child process, for the scripts that pit it
// against a browser: commands answered as promises, events kept and awaited.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';

// Only a cap so that a broken peer fails instead of hanging.
export const TOPE = 60_000;

export function arrancarMotor(cli, entorno = {}) {
  const motor = spawn(cli, [], {
    env: { ...process.env, RTC_MIC: 'audiotestsrc is-live=true wave=sine volume=0.5 freq=440', RTC_SALIDA: 'fakesink sync=false', ...entorno },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let n = 0;
  const pendientes = new Map();
  const eventos = [];
  const oyentes = new Set();
  createInterface({ input: motor.stdout }).on('line', (l) => {
    const j = JSON.parse(l);
    if (process.env.RTC_TRAZA) console.error(l);
    if (j.evento) {
      eventos.push(j);
      for (const f of oyentes) f(j);
      return;
    }
    const p = pendientes.get(j.n);
    pendientes.delete(j.n);
    if ('error' in j) p.reject(new Error(j.error));
    else p.resolve(j.ok);
  });
  const cmd = (op, args = {}) =>
    new Promise((resolve, reject) => {
      const id = ++n;
      pendientes.set(id, { resolve, reject });
      motor.stdin.write(JSON.stringify({ n: id, op, args }) + '\n');
    });
  function esperar(pred, que) {
    return new Promise((resolve, reject) => {
      const hecho = eventos.find(pred);
      if (hecho) return resolve(hecho);
      const f = (e) => {
        if (!pred(e)) return;
        clearTimeout(t);
        oyentes.delete(f);
        resolve(e);
      };
      const t = setTimeout(() => {
        oyentes.delete(f);
        reject(new Error('sin ' + que));
      }, TOPE);
      oyentes.add(f);
    });
  }
  const cerrar = () => {
    motor.stdin.end();
    return new Promise((r) => (motor.exitCode !== null ? r() : motor.on('exit', r)));
  };
  /** Closes every link and waits until nothing of the engine runs. */
  async function cerrarTodo() {
    await cmd('cerrar_todos');
    await hasta(async () => {
      const r = await cmd('recuento');
      return r.enlaces === 0 && r.tuberias === 0 && r.hilos === 0;
    }, 'recuento en cero');
  }
  return { cmd, esperar, eventos, cerrar, cerrarTodo, pid: motor.pid };
}

/** Polls `f` until it answers something truthy. */
export async function hasta(f, que) {
  const fin = Date.now() + TOPE;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > fin) throw new Error('sin ' + que);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/**
 * Candidates across between the engine's link `id` and a browser page until the engine reports
 * "connected". `locales()` answers the page's gathered candidates (toJSON forms), `agregar(c)` adds
 * one of the engine's to the page.
 */
export async function cruzar(motor, id, locales, agregar) {
  const dados = new Set();
  const enviados = new Set();
  const conectado = motor.esperar((e) => e.evento === 'rtc-estado' && e.carga.id === id && e.carga.estado === 'connected', 'conexión');
  let listo = false;
  conectado.then(() => (listo = true), () => (listo = true));
  while (!listo) {
    for (const c of await locales()) {
      const k = JSON.stringify(c);
      if (dados.has(k)) continue;
      dados.add(k);
      await motor.cmd('candidato', { id, candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex });
    }
    for (const e of motor.eventos.filter((e) => e.evento === 'rtc-candidato' && e.carga.id === id && e.carga.candidate)) {
      if (enviados.has(e.carga.candidate)) continue;
      enviados.add(e.carga.candidate);
      await agregar({ candidate: e.carga.candidate, sdpMid: e.carga.sdpMid, sdpMLineIndex: e.carga.sdpMLineIndex });
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  await conectado;
}

/**
 * With RTC_GRABAR=<dir>, `grabar(nombre, {sdp})` writes a description exchanged with the browser to
 * <dir>/<navegador>-<nombre>.sdp, without its candidates (this machine's addresses): the recorded
 * descriptions of tests/rtc/descripciones were taken so.
 */
export function grabador(navegador) {
  return (nombre, { sdp }) => {
    const dir = process.env.RTC_GRABAR;
    if (!dir) return;
    mkdirSync(dir, { recursive: true });
    const limpia = sdp.split('\r\n').filter((l) => !l.startsWith('a=candidate:') && l !== 'a=end-of-candidates').join('\r\n');
    writeFileSync(path.join(dir, `${navegador}-${nombre}.sdp`), limpia);
  };
}
