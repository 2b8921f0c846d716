// Types for the page's tests, which start the stand-in server in-process.
import type { Server } from 'node:http';

export interface ContextoStandin {
  base: string;
  /** Size of the large player's world seeded on top of the seed (0: none). */
  mundo: number;
  estado: Record<string, unknown> & { duracionTokenMs: number };
  fallas: unknown[];
  registro: { metodo: string; ruta: string; consulta: string; cabeceras: Record<string, string | null>; cuerpo: unknown; status?: number }[];
  /** Addresses handed out by plans: lifetime, born expired, or only the next n plans expired. */
  urls: { duracionMs: number; vencidas: boolean; vencerProximos: number };
}

export interface ServidorStandin {
  ctx: ContextoStandin;
  servidor: Server;
  escuchar(puerto?: number, host?: string): Promise<number>;
  /** Stops listening and drops the open connections, keeping the state; `escuchar` starts it again. */
  detener(): Promise<void>;
  cerrar(): Promise<void>;
}

export function crearServidor(opciones?: { registrar?: boolean; mundo?: number }): ServidorStandin;
export function origenPermitido(origen: string | undefined): boolean;
