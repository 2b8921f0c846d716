// Global set-up of the page tests: one build of the page for every test file. The build points
// at a placeholder address; each test file starts its own stand-in server and serves the build
// with the placeholder replaced by that server's address, so files run in parallel.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { BASE_FALSA, SALIDA } from './servidor-estatico';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export default async function preparar() {
  process.env.VITE_API_BASE = `http://${BASE_FALSA}`;
  process.env.VITE_PORTAL_HOST = BASE_FALSA;
  process.env.TARVELAN_SALIDA = SALIDA;
  await build({ root: WEB, configFile: path.join(WEB, 'vite.config.ts'), mode: 'standin', logLevel: 'warn' });
}
