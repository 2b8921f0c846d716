// What the signed-in frame shares with the features: views that need the server, and the game
// the share button points at.
import { avisar } from './avisos';
import { PORTAL } from './config';
import { copiarTexto } from './enlaces';
import { t } from '../i18n/tabla';

export type VistaPrincipal = 'tienda' | 'biblioteca' | 'comunidad' | 'ajustes' | 'revision';

/** Views that are not available offline: their tabs are disabled and the frame leaves them. */
export const SOLO_EN_LINEA: readonly VistaPrincipal[] = ['tienda', 'comunidad', 'revision'];

export const soloEnLinea = (v: string): boolean => (SOLO_EN_LINEA as readonly string[]).includes(v);

/**
 * The address the share button copies, given by whichever view is in front (the store's product
 * page, the library's selection); null means the portal's home.
 */
let destinoCompartir: () => string | null = () => null;

export function fijarDestinoCompartir(f: () => string | null): () => void {
  destinoCompartir = f;
  return () => {
    if (destinoCompartir === f) destinoCompartir = () => null;
  };
}

export function enlaceCompartir(): string {
  return destinoCompartir() ?? `${PORTAL}/`;
}

export async function compartir(): Promise<void> {
  const link = enlaceCompartir();
  try {
    await copiarTexto(link);
    avisar(`${t().linkCopied} ${link}`, 'ok');
  } catch {
    avisar(`${t().linkNotCopied} ${link}`, 'alerta');
  }
}

/** A title's page on the maker's web site, in the page's language. */
export function enlaceJuego(juego: { id: string; kind: string }, idioma: 'es' | 'en'): string {
  const seccion = juego.kind === 'software' ? 'software' : 'juegos';
  return `${PORTAL}${idioma === 'en' ? '/en' : ''}/${seccion}/${encodeURIComponent(juego.id)}`;
}
