// node tools/bench/estres.mjs <tarvelan-launcher> <minutes>
// Drives the real client for a set time, mixing what a busy user and a flaky network do: bursts of
// concurrent calls, slowed installs paused, resumed and cancelled, fast view switches, the stand-in
// server going away and coming back, signing out and in. Any death of the program (or a sanitizer
// report) ends the run with the core's backtrace. Not part of the test run: see estres.sh.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, entornoAislado, iniciarLlavero } from '../../tests/e2e/webdriver.mjs';
import { crearServidor } from '../standin/app.mjs';

const [binario, minutosTxt = '30'] = process.argv.slice(2);
const base = /^http:\/\/127\.0\.0\.1:(\d+)$/.exec(process.env.TARVELAN_API_BASE ?? '');
if (!binario || !base) {
  console.error('uso: TARVELAN_API_BASE=http://127.0.0.1:<puerto> node tools/bench/estres.mjs <cliente> <minutos>');
  process.exit(2);
}
const puerto = Number(base[1]);
const fin = Date.now() + Number(minutosTxt) * 60_000;
const espera = (ms) => new Promise((r) => setTimeout(r, ms));
const azar = (n) => Math.floor(Math.random() * n);
const JUEGOS = ['glaciar-eterno'];

const aislado = entornoAislado();
const carpetaCores = aislado.entorno.HOME;
const standin = crearServidor();
await standin.escuchar(puerto);
const llavero = await iniciarLlavero(aislado.entorno);
const d = await Driver.iniciar(aislado.entorno);
await d.sesion(binario);
const programa = execFileSync('pgrep', ['-P', String(d.proc.pid)]).toString().trim().split('\n')[0];
// Cores land in the run's HOME when the kernel's pattern is a plain name.
try {
  execFileSync('prlimit', ['--pid', programa, '--core=unlimited']);
} catch {}

const control = (ruta, cuerpo, metodo = 'POST') =>
  fetch(`${standin.ctx.base}/__standin/${ruta}`, { method: metodo, body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo) }).catch(() => {});

const vivo = () => {
  try {
    process.kill(Number(programa), 0);
    return true;
  } catch {
    return false;
  }
};

async function ejecutar(script, args) {
  try {
    return await d.ejecutarAsync(script, args);
  } catch (e) {
    return { error: String(e) };
  }
}

const acciones = {
  async rafaga() {
    await ejecutar(
      `const [n, listo] = arguments; const t = window.__TARVELAN__;
       const c = ['get_installed', 'default_install_dir', 'sistema_actual', 'seguro_estado', 'capturas_estado', 'no_existe'];
       Promise.allSettled(Array.from({ length: n }, (_, i) => t.invoke(c[i % c.length]))).then(() => listo(true));`,
      [100 + azar(300)],
    );
  },
  async vistas() {
    for (let i = 0; i < 10; i++) {
      await ejecutar(
        `const [i, listo] = arguments; const b = [...document.querySelectorAll('[data-vista]')];
         if (b.length) b[i % b.length].click(); listo(true);`,
        [azar(100)],
      );
    }
  },
  async instalar() {
    const juego = JUEGOS[azar(JUEGOS.length)];
    await control('fallas', { ruta: '/archivos/', velocidad: 256 * 1024, veces: 4 });
    await ejecutar(
      `const [j, listo] = arguments;
       document.querySelector('.tabs [data-vista=biblioteca]')?.click();
       setTimeout(() => { document.querySelector('.tile[data-juego=' + j + ']')?.click();
         setTimeout(() => { const b = document.querySelector('.detail .lib-accion'); if (b && !b.disabled) b.click(); listo(true); }, 300); }, 300);`,
      [juego],
    );
  },
  async pausarReanudarCancelar() {
    await ejecutar(
      `const [k, listo] = arguments;
       document.querySelector('.dl-resumen:not(.abierto)')?.click();
       setTimeout(() => { const b = [...document.querySelectorAll('.dl-item .icon-btn')]; if (b.length) b[k % b.length].click(); listo(true); }, 200);`,
      [azar(10)],
    );
  },
  async standinCaeYVuelve() {
    await standin.cerrar();
    await espera(500 + azar(3000));
    await volverAEscuchar();
  },
  async salirYEntrar() {
    await ejecutar(
      `const listo = arguments[0];
       document.querySelector('[data-vista=ajustes]')?.click();
       setTimeout(() => { [...document.querySelectorAll('button')].find((b) => /Cerrar sesión|Log out/.test(b.textContent))?.click(); listo(true); }, 500);`,
    );
    for (let i = 0; i < 100; i++) {
      const hay = await ejecutar(`arguments[0](!!document.querySelector('input[name=email]'))`);
      if (hay === true) break;
      await espera(100);
    }
    await ingresar();
  },
};

async function volverAEscuchar() {
  for (let i = 0; ; i++) {
    try {
      return await standin.escuchar(puerto);
    } catch (e) {
      if (i >= 50) throw e;
      await espera(200);
    }
  }
}

// The form keeps what a failed attempt left: empty it before typing again.
async function ingresar() {
  try {
    for (const css of ['input[name=email]', 'input[name=password]']) {
      const el = await d.elemento(css);
      await d.pedir('POST', `/session/${d.id}/element/${el}/clear`, {});
    }
    await d.ingresar();
  } catch {}
}

function backtrace() {
  const cores = readdirSync(carpetaCores).filter((f) => /^core/.test(f));
  for (const c of cores) {
    const r = spawnSync('gdb', ['-batch', '-ex', 'thread apply all bt 30', binario, path.join(carpetaCores, c)], { encoding: 'utf8' });
    console.log(r.stdout);
  }
  if (!cores.length) console.log('(sin core: revisar /proc/sys/kernel/core_pattern)');
}

let ronda = 0;
const cuenta = {};
const colgadas = [];
try {
  await d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, 60000);
  await ingresar();
  const nombres = Object.keys(acciones);
  while (Date.now() < fin) {
    const a = nombres[azar(nombres.length)];
    cuenta[a] = (cuenta[a] ?? 0) + 1;
    // A step that never ends is a finding too (a page that stopped answering), not a reason to hang.
    let guardia;
    const colgada = await Promise.race([
      acciones[a]().then(() => false),
      new Promise((r) => (guardia = setTimeout(() => r(true), 120_000))),
    ]);
    clearTimeout(guardia);
    if (colgada) {
      colgadas.push(`${a} (ronda ${ronda})`);
      console.log(`paso colgado: ${a} en la ronda ${ronda}`);
    }
    ronda++;
    if (!vivo()) {
      console.log(`EL CLIENTE MURIÓ en la ronda ${ronda} (${a})`);
      backtrace();
      process.exitCode = 1;
      break;
    }
  }
} finally {
  console.log(`rondas: ${ronda}`, cuenta);
  if (colgadas.length) console.log('pasos colgados:', colgadas);
  if (vivo()) console.log('el cliente sigue vivo');
  await d.cerrar();
  await standin.cerrar().catch(() => {});
  llavero.kill('SIGTERM');
  aislado.cerrar();
}
