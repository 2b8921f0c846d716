// Addresses on the maker's web site that the store page points at.
import { PORTAL } from '../../lib/config';
import { enlaceJuego } from '../../lib/marco';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';

/** The title's page, without a language prefix: what the phone scans. */
export const paginaCelular = (e: Pick<EntradaCatalogo, 'id' | 'kind'>) => enlaceJuego(e, 'es');

export const paginaAppCelular = () => `${PORTAL}/movil`;

export function paginaJugar(id: string, idioma: 'es' | 'en', version?: string): string {
  const q = new URLSearchParams({ juego: id });
  if (version) q.set('version', version);
  return `${PORTAL}${idioma === 'en' ? '/en' : ''}/jugar?${q}`;
}

export function mensajeCompartir(titulo: string, idioma: 'es' | 'en'): string {
  return idioma === 'en' ? `Check out ${titulo} on Tarvelan Games` : `Mirá ${titulo} en Tarvelan Games`;
}

export function direccionesCompartir(link: string, mensaje: string) {
  const q = (o: Record<string, string>) => new URLSearchParams(o).toString();
  return {
    whatsapp: `https://wa.me/?${q({ text: `${mensaje}: ${link}` })}`,
    x: `https://x.com/intent/post?${q({ text: mensaje, url: link })}`,
    facebook: `https://www.facebook.com/sharer/sharer.php?${q({ u: link })}`,
  };
}

/** Where the 250 px menu goes: 6 px below the button when more than 300 px remain, else above. */
export function posicionMenu(
  boton: { top: number; bottom: number; left: number; right: number },
  ventana: { ancho: number; alto: number },
  compacto: boolean,
  alto: number,
  ancho = 250,
): { left: number; top: number } {
  const abajo = ventana.alto - boton.bottom > 300;
  const top = abajo ? boton.bottom + 6 : boton.top - 6 - alto;
  const izquierda = compacto ? boton.left : boton.right - ancho;
  const left = Math.min(Math.max(8, izquierda), ventana.ancho - ancho - 8);
  return { left, top: Math.max(8, Math.min(top, ventana.alto - alto - 8)) };
}
