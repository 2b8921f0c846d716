// Starts the stand-in API server in this process on a free loopback port.
import { crearServidor, type ServidorStandin } from '../../../tools/standin/app.mjs';

export interface Standin {
  s: ServidorStandin;
  base: string;
  control(ruta: string, cuerpo?: unknown, metodo?: string): Promise<Response>;
  registro(): ServidorStandin['ctx']['registro'];
}

export async function iniciarStandin(): Promise<Standin> {
  const s = crearServidor();
  await s.escuchar(0);
  const base = s.ctx.base;
  return {
    s,
    base,
    control: (ruta, cuerpo, metodo = 'POST') =>
      fetch(`${base}/__standin/${ruta}`, {
        method: metodo,
        body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
      }),
    registro: () => s.ctx.registro,
  };
}
