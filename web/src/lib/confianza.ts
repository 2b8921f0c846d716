import * as almacen from './almacen';
import { enShell, invoke } from './puente';

const CLAVE_LOCAL = 'tarvelan.confianza';

export async function leerConfianza(): Promise<string | null> {
  if (!enShell()) {
    const v = almacen.get<unknown>(CLAVE_LOCAL, null);
    return typeof v === 'string' && v ? v : null;
  }
  try {
    const v = await invoke<string | null>('seguro_leer', { nombre: 'confianza' });
    return typeof v === 'string' && v ? v : null;
  } catch {
    return null;
  }
}

export async function guardarConfianza(token: string | null): Promise<void> {
  if (!enShell()) {
    if (token) almacen.set(CLAVE_LOCAL, token);
    else almacen.remove(CLAVE_LOCAL);
    return;
  }
  try {
    if (token) await invoke('seguro_guardar', { nombre: 'confianza', valor: token });
    else await invoke('seguro_borrar', { nombre: 'confianza' });
  } catch (e) {
    console.warn('[Tarvelan] No se pudo guardar el dispositivo de confianza:', e);
  }
}
