// A test killed at its time limit (CTest kills the test's own process, not its children) leaves
// no sound daemon of its rig behind.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { descendientes, linea, terminado } from './procesos.mjs';

const espera = (ms) => new Promise((r) => setTimeout(r, ms));

const rigs = [
  ['medios.mjs', 'iniciarSonido()'],
  ['../rtc/sala.mjs', 'abrirSala({ retardo: 110 })'],
];
for (const [modulo, abrir] of rigs) {
  const url = new URL(modulo, import.meta.url).href;
  const guion = `const m = await import(${JSON.stringify(url)}); await m.${abrir}; console.log('listo'); setInterval(() => {}, 1e6);`;
  const hijo = spawn(process.execPath, ['--input-type=module', '-e', guion], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((listo, mal) => {
    hijo.stdout.on('data', (b) => String(b).includes('listo') && listo());
    hijo.on('exit', (c, s) => mal(new Error(`${modulo}: el proceso terminó antes (${c ?? s})`)));
  });
  const daemons = descendientes(hijo.pid).filter((p) => linea(p).startsWith('pulseaudio'));
  assert.equal(daemons.length, 1, `${modulo}: un daemon de sonido debajo del proceso`);
  hijo.kill('SIGKILL');
  // A hang guard, not a rule about time: the daemon goes with its parent or never.
  for (let i = 0; i < 300 && !terminado(daemons[0]); i++) await espera(100);
  assert.ok(terminado(daemons[0]), `${modulo}: el daemon ${daemons[0]} sobrevivió al proceso que lo abrió`);
  console.log(`ok: ${modulo}`);
}
