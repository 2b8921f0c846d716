import { SOPORTE } from './config';
import { enShell, invoke } from './puente';

/** Only https: addresses and mail to the support address leave the app; anything else is ignored. */
export function enlacePermitido(url: string): boolean {
  return /^https:\/\//i.test(url) || url.toLowerCase().startsWith(`mailto:${SOPORTE}`);
}

export function abrirExterno(url: string): void {
  if (!enlacePermitido(url)) return;
  if (enShell()) {
    invoke('marco:abridor|abrir_url', { url }).catch((e) => console.warn('[Tarvelan] no se pudo abrir', url, e));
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
