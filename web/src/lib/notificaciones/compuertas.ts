import * as ajustes from '../ajustes';
import { enShell, invoke } from '../puente';

let overlay = typeof location !== 'undefined' && location.hash === '#overlay';
let ventanaOculta = false;
let juegoConOverlay = false;
let jugando = false;

export const esPaginaOverlay = () => overlay;

/** Tests run both pages in one document. */
export function fijarPaginaOverlayParaPruebas(v: boolean): void {
  overlay = v;
}

export function setJugando(v: boolean): void {
  jugando = v;
}
export const estaJugando = () => jugando;

/** Desktop notifications stand in for in-page notices while the window sits in the tray. */
export const notifEscritorio = {
  setVentanaOculta(v: boolean) {
    ventanaOculta = v;
  },
  ventanaOculta: () => ventanaOculta,
  setJuegoConOverlay(v: boolean) {
    juegoConOverlay = v;
  },
  juegoConOverlay: () => juegoConOverlay,
  /** True when a desktop notification was asked for; false when the caller shows its own notice. */
  nativa(titulo: string, texto: string, accion: string): boolean {
    if (!enShell() || overlay || !ventanaOculta || juegoConOverlay) return false;
    invoke('notificar', { titulo, texto, accion }).catch(() => {});
    return true;
  },
};

/** Do not disturb while playing: "mensaje" for direct and group messages, "amigo" for the rest. */
export function pasaNoMolestar(clase: 'mensaje' | 'amigo'): boolean {
  if (!jugando && !overlay) return true;
  const modo = ajustes.leer('notifNoMolestarJugando');
  if (modo === 'nada') return false;
  if (modo === 'solo_mensajes') return clase === 'mensaje';
  return true;
}

export function amigoSilenciado(id: string): boolean {
  return ajustes.leer('amigosSilenciados').includes(id);
}

export function silenciarAmigo(id: string, silenciar: boolean): void {
  const lista = ajustes.leer('amigosSilenciados').filter((x) => x !== id);
  ajustes.update({ amigosSilenciados: silenciar ? [...lista, id] : lista });
}
