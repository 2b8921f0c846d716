#!/usr/bin/env node
// node tools/standin/server.mjs --port 5380 [--host 127.0.0.1] [--estado <archivo>] [--mundo N]
// Then build or serve the page with VITE_API_BASE=http://127.0.0.1:5380 (web: npm run dev -- --mode standin).
// With --estado the accounts, sessions and everything else the server keeps survive a restart
// (the run command keeps them under the user's data folder); without it the server starts fresh.
// --mundo N seeds N more titles owned by demo and martin.p, N friends of demo and N older messages with martin.p.
import { crearServidor } from './app.mjs';
import { estadoInicial } from './datos.mjs';
import { conMundo } from './mundo.mjs';
import { persistir } from './persistencia.mjs';

const args = process.argv.slice(2);
const valor = (nombre, porDefecto) => {
  const i = args.indexOf(nombre);
  return i >= 0 && args[i + 1] ? args[i + 1] : porDefecto;
};

const s = crearServidor({ mundo: valor('--mundo', 0) });
const archivo = valor('--estado', null);
const inicial = () => conMundo(estadoInicial(), s.ctx.mundo);
const guardado = archivo ? persistir(s.ctx, archivo, { inicial, servidor: s.servidor }) : null;
const puerto = await s.escuchar(Number(valor('--port', 5380)), valor('--host', '127.0.0.1'));
console.log(`[standin] escuchando en ${s.ctx.base} (puerto ${puerto})`);
if (archivo) console.log(`[standin] estado guardado en ${archivo}`);
console.log('[standin] cuentas: demo@tarvelan.test / demo1234, dospasos@tarvelan.test / demo1234, admin@tarvelan.test / admin1234');
const fin = () => {
  try {
    guardado?.guardar();
  } catch (e) {
    console.error(`[standin] no se pudo guardar ${archivo}: ${e.message}`);
  }
  guardado?.parar();
  s.cerrar().then(() => process.exit(0));
};
process.on('SIGINT', fin);
process.on('SIGTERM', fin);
