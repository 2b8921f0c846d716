import * as almacen from './almacen';
import { enShell, invoke } from './puente';

export type Plataforma = 'macos-arm64' | 'linux-x64' | 'windows';

export function plataformaDeAgente(ua: string): Plataforma {
  if (/Macintosh|Mac OS X/.test(ua)) return 'macos-arm64';
  if (/Linux/.test(ua)) return 'linux-x64';
  return 'windows';
}

const agente = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent);

let actual: string = plataformaDeAgente(agente());

export function plataformaActual(): string {
  return actual;
}

export function fijarPlataforma(p: string): void {
  actual = p;
}

/** The shell knows better than the user agent; a failure keeps the guess. */
export async function preguntarPlataforma(): Promise<void> {
  if (!enShell()) return;
  try {
    const p = await invoke<string>('sistema_actual');
    if (typeof p === 'string' && p) actual = p;
  } catch {
    /* se queda la del agente */
  }
}

export function consultaPlataforma(p: string = actual): string {
  return p === 'windows' ? '' : `?plataforma=${p}`;
}

export function nombreDispositivo(ua: string = agente()): string {
  const p = plataformaDeAgente(ua);
  return `Launcher en ${p === 'macos-arm64' ? 'Mac' : p === 'linux-x64' ? 'Linux' : 'Windows'}`;
}

export const CLAVE_DISPOSITIVO = 'tarvelan.dispositivo';
const ID_VALIDO = /^[A-Za-z0-9_-]{8,64}$/;

export function idDispositivo(): string {
  const guardado = almacen.get<unknown>(CLAVE_DISPOSITIVO, null);
  if (typeof guardado === 'string' && ID_VALIDO.test(guardado)) return guardado;
  const nuevo = crypto.randomUUID();
  almacen.set(CLAVE_DISPOSITIVO, nuevo);
  return nuevo;
}
