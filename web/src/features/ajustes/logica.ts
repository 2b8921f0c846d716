// What the settings cards compute, apart from drawing: shortcut capture, support text, dates.
import * as ajustes from '../../lib/ajustes';
import { fechaHora } from '../../i18n/formatos';
import { enShell, invoke } from '../../lib/puente';
import { enviarAjustesNativos } from './lanzador';

export const LIMITES_MBS = [0, 1, 2, 5, 10, 25, 50] as const;
export const POSICIONES = ['arriba-izquierda', 'arriba-derecha', 'abajo-izquierda', 'abajo-derecha'] as const;
export const POSICIONES_NOTIF = ['arriba-derecha', 'arriba-izquierda', 'abajo-derecha', 'abajo-izquierda'] as const;
export const TIPOS_CAMPANA = ['launcher', 'juegos', 'mensajes', 'solicitudes', 'comunidad', 'avatares', 'noticias', 'envios'] as const;

export interface Tecla {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const TAL_CUAL = new Set(['Tab', 'Backquote', 'Insert', 'Home', 'End', 'PageUp', 'PageDown', 'Pause', 'ScrollLock']);

/**
 * The accelerator text of a key press, or null when the key cannot be one (waiting goes on). A key
 * without a modifier counts only when it is a function key.
 */
export function aceleradorDeTecla(e: Tecla): string | null {
  let tecla: string | null = null;
  let funcion = false;
  if (/^F([1-9]|1\d|2[0-4])$/.test(e.code)) {
    tecla = e.code;
    funcion = true;
  } else if (/^Key[A-Z]$/.test(e.code)) tecla = e.code.slice(3);
  else if (/^Digit\d$/.test(e.code)) tecla = e.code.slice(5);
  else if (TAL_CUAL.has(e.code)) tecla = e.code;
  if (!tecla) return null;
  const mods = [
    e.ctrlKey && 'Control',
    e.altKey && 'Alt',
    e.shiftKey && 'Shift',
    e.metaKey && 'Super',
  ].filter((m): m is string => !!m);
  if (mods.length === 0 && !funcion) return null;
  return [...mods, tecla].join('+');
}

/** Build instant as two-digit day, month, numeric year and the language's time of day. */
export function fechaCompilacion(iso: string, tag: string): string {
  return fechaHora(iso, tag === 'en-US' ? 'en' : 'es');
}

/** The three lines the user pastes into a mail to support. */
export function textoSoporte(version: string, compilado: string, sistema: string, rotuloCarpeta: string, carpeta: string): string {
  return [`Tarvelan Launcher ${version} (compilado ${compilado})`, sistema, `${rotuloCarpeta}: ${carpeta}`].join('\n');
}

/** The accelerator test of the shell; refuses "«a» no es un atajo válido" and the like. */
export async function probarAtajo(atajo: string): Promise<void> {
  if (enShell()) await invoke('overlay_probar_atajo', { atajo });
}

/** Stores a capture shortcut ("" is none) after the checks; answers the confirmation text. */
export async function guardarAtajoCaptura(atajo: string, textos: { guardado: string; ninguno: string; choca: string }): Promise<string> {
  if (atajo && atajo === ajustes.leer('overlayAtajo')) throw new Error(textos.choca);
  if (atajo) await probarAtajo(atajo);
  ajustes.update({ capturaAtajo: atajo });
  await enviarAjustesNativos();
  return atajo ? textos.guardado.replace('{n}', atajo) : textos.ninguno;
}

/** Stores the overlay shortcut once the shell accepted it; a refusal keeps the old one. */
export async function guardarAtajoOverlay(atajo: string): Promise<void> {
  await probarAtajo(atajo);
  ajustes.update({ overlayAtajo: atajo });
  await enviarAjustesNativos();
}
