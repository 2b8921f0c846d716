// Global set-up of the page tests: the stand-in server on a free port, a build of the page
// pointed at it, and a static server for that build.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { crearServidor } from '../../tools/standin/app.mjs';
import { servirEstatico } from './servidor-estatico';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

declare module 'vitest' {
  export interface ProvidedContext {
    apiBase: string;
    pagina: string;
  }
}

export default async function preparar(proyecto: TestProject) {
  const standin = crearServidor();
  await standin.escuchar(0);
  const salida = path.join(WEB, '.pagina', 'dist');
  process.env.VITE_API_BASE = standin.ctx.base;
  process.env.VITE_PORTAL_HOST = standin.ctx.base.replace(/^http:\/\//, '');
  process.env.TARVELAN_SALIDA = salida;
  await build({ root: WEB, configFile: path.join(WEB, 'vite.config.ts'), mode: 'standin', logLevel: 'warn' });
  const estatico = await servirEstatico(salida);
  proyecto.provide('apiBase', standin.ctx.base);
  proyecto.provide('pagina', estatico.url);
  return async () => {
    await estatico.cerrar();
    await standin.cerrar();
  };
}
