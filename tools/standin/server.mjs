#!/usr/bin/env node
// node tools/standin/server.mjs --port 5380 [--host 127.0.0.1]
// Then build or serve the page with VITE_API_BASE=http://127.0.0.1:5380 (web: npm run dev -- --mode standin).
import { crearServidor } from './app.mjs';

const args = process.argv.slice(2);
const valor = (nombre, porDefecto) => {
  const i = args.indexOf(nombre);
  return i >= 0 && args[i + 1] ? args[i + 1] : porDefecto;
};

const s = crearServidor();
const puerto = await s.escuchar(Number(valor('--port', 5380)), valor('--host', '127.0.0.1'));
console.log(`[standin] escuchando en ${s.ctx.base} (puerto ${puerto})`);
console.log('[standin] cuentas: demo@tarvelan.test / demo1234, dospasos@tarvelan.test / demo1234, admin@tarvelan.test / admin1234');
const fin = () => s.cerrar().then(() => process.exit(0));
process.on('SIGINT', fin);
process.on('SIGTERM', fin);
