import { elegir, rellenar } from '../i18n/idioma';
import { avisar } from './avisos';
import { SOPORTE } from './config';
import { enShell, invoke } from './puente';

/** Fields a mail link may fill in; mail programs act on others ("attach", "cc"...). */
const CAMPOS_CORREO = new Set(['subject', 'body']);

function campoDeCorreo(campo: string): boolean {
  if (campo === '') return true;
  const nombre = campo.split('=')[0];
  try {
    return CAMPOS_CORREO.has(decodeURIComponent(nombre).toLowerCase());
  } catch {
    return false;
  }
}

/**
 * Only https: addresses and mail to the support address alone, with at most a subject and a body,
 * leave the app; anything else is ignored.
 */
export function enlacePermitido(url: string): boolean {
  if (/^https:\/\//i.test(url)) return true;
  if (!url.toLowerCase().startsWith('mailto:') || url.includes('#')) return false;
  const resto = url.slice('mailto:'.length);
  const q = resto.indexOf('?');
  if ((q < 0 ? resto : resto.slice(0, q)).toLowerCase() !== SOPORTE) return false;
  return q < 0 || resto.slice(q + 1).split('&').every(campoDeCorreo);
}

/** At most `max` characters: the start and the end kept, the middle as "…" (a notice must fit on screen). */
export function acortarAlMedio(texto: string, max: number): string {
  const c = [...texto];
  if (c.length <= max) return texto;
  const cabeza = Math.ceil((max - 1) * 0.6);
  return `${c.slice(0, cabeza).join('')}…${c.slice(c.length - (max - 1 - cabeza)).join('')}`;
}

export function abrirExterno(url: string): void {
  if (!enlacePermitido(url)) return;
  if (enShell()) {
    // The dialog that asked has closed by now: a refusal is told, or nothing at all would happen.
    invoke('marco:abridor|abrir_url', { url }).catch((e) =>
      avisar(
        rellenar(elegir('No se pudo abrir {url}: {e}', 'Could not open {url}: {e}'), {
          url: acortarAlMedio(url, 90),
          e: acortarAlMedio(String(e), 160),
        }),
      ),
    );
  } else {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}

export async function copiarTexto(texto: string): Promise<void> {
  if (enShell()) {
    await invoke('marco:portapapeles|escribir', { texto });
    return;
  }
  await navigator.clipboard.writeText(texto);
}
