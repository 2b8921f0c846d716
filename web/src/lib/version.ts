// The program's own version: asked of the shell once, a build constant in a plain browser.
import * as almacen from './almacen';
import { VERSION } from './config';
import { enShell, invoke } from './puente';

export const INSTANTE_COMPILACION = '2026-12-01T18:55:54.251Z';
export const CLAVE_VERSION_VISTA = 'tarvelan.versionVista';

let pedida: Promise<string> | null = null;
let conocida: string | null = null;

export function versionApp(): Promise<string> {
  if (!pedida) {
    pedida = (enShell() ? invoke<string>('marco:app|version') : Promise.resolve(VERSION))
      .then((v) => (typeof v === 'string' && v ? v : VERSION))
      .catch(() => VERSION)
      .then((v) => (conocida = v));
  }
  return pedida;
}

/** The version once known (the sidebar's button waits for it). */
export const versionConocida = (): string | null => conocida;

/**
 * The version this start runs when the previous start ran another one; none on the very first
 * start or when nothing changed. Always remembers the current version.
 */
export async function versionNueva(): Promise<string | null> {
  const actual = await versionApp();
  const vista = almacen.get<unknown>(CLAVE_VERSION_VISTA, null);
  almacen.set(CLAVE_VERSION_VISTA, actual);
  return typeof vista === 'string' && vista !== '' && vista !== actual ? actual : null;
}
