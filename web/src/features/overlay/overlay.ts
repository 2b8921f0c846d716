// The overlay page's state: open or passive, the game being played, and the notices it asks the
// shell to show over the game while it is closed.
import * as ajustes from '../../lib/ajustes';
import { hora } from '../../i18n/formatos';
import * as avisos from '../../lib/avisos';
import { escucharEventos } from '../../lib/capturas/almacen';
import { avisoDeEvento } from '../../lib/capturas/avisos';
import { crearHub } from '../../lib/hub';
import { portadas } from '../../lib/juegos/catalogo';
import { fijarGanchos, tarjetasAmigos, toastsLogro } from '../../lib/notificaciones';
import { invoke, listen } from '../../lib/puente';

export interface JuegoActual {
  gameId: string;
  titulo: string;
  /** Milliseconds since the epoch. */
  inicio: number;
}

export interface EstadoOverlay {
  abierto: boolean;
  juego: JuegoActual | null;
}

/** What the overlay needs of the community connection: its own, started and stopped here. */
export interface ConexionComunidad {
  iniciar(): void;
  detener(): void;
}

export const DURACION_AVISOS_MS = 4_000;
export const AVISO_TOAST_MS = 4_500;
export const AVISO_TARJETA_MS = 5_300;
export const AVISO_LOGRO_MS = 7_300;

const hub = crearHub();
let actual: EstadoOverlay = { abierto: false, juego: null };

export const subscribe = hub.subscribe;
export const estado = (): EstadoOverlay => actual;

function fijar(cambio: Partial<EstadoOverlay>): void {
  actual = { ...actual, ...cambio };
  hub.emit();
}

function juegoValido(v: unknown): JuegoActual | null {
  if (!v || typeof v !== 'object') return null;
  const j = v as Record<string, unknown>;
  if (typeof j.gameId !== 'string' || typeof j.titulo !== 'string' || typeof j.inicio !== 'number' || !Number.isFinite(j.inicio)) {
    return null;
  }
  return { gameId: j.gameId, titulo: j.titulo, inicio: j.inicio };
}

/** Whole seconds since the start, as "5 min" or "1 h 05 min". */
export function tiempoJugado(inicio: number, ahora: number): string {
  const t = Math.max(0, Math.floor((ahora - inicio) / 1000));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  return h > 0 ? `${h} h ${String(m).padStart(2, '0')} min` : `${m} min`;
}

export function reloj(ahora: number, idioma: 'es' | 'en'): string {
  return hora(ahora, idioma);
}

// Failures of these are not the user's concern: the shell may simply have no overlay.
export const cerrar = (): void => void invoke('overlay_cerrar').catch(() => {});
export const abrirLauncher = (): void => void invoke('overlay_abrir_launcher').catch(() => {});
const pedirAviso = (ms: number): void => void invoke('overlay_aviso', { ms }).catch(() => {});

/** Asks for the window each time a list grows or shrinks to a non-zero length. */
function alCambiarCantidad(subscribe: (o: () => void) => () => void, cantidad: () => number, alCambiar: (n: number) => void) {
  let previa = cantidad();
  return subscribe(() => {
    const n = cantidad();
    if (n === previa) return;
    previa = n;
    if (n > 0) alCambiar(n);
  });
}

/** The page's start; answers its clean-up. */
export function iniciarOverlay(op: { comunidad?: ConexionComunidad } = {}): () => void {
  const limpiezas: (() => void)[] = [];
  let vivo = true;
  avisos.setDuracionAvisos(DURACION_AVISOS_MS);
  // Friend cards over the game show the cover of what the friend plays.
  limpiezas.push(fijarGanchos({ portadas }));
  if (op.comunidad) {
    op.comunidad.iniciar();
    limpiezas.push(() => op.comunidad!.detener());
  }
  const escuchar = <T>(evento: string, h: (p: T) => void) => {
    listen<T>(evento, (e) => h(e.payload)).then(
      (dejar) => (vivo ? limpiezas.push(dejar) : dejar()),
      () => {},
    );
  };
  escuchar<unknown>('overlay-abierto', (p) => {
    const juego = juegoValido(p);
    fijar(juego ? { abierto: true, juego } : { abierto: true });
  });
  escuchar('overlay-cerrado', () => fijar({ abierto: false }));
  escuchar<unknown>('overlay-juego', (p) => {
    const juego = juegoValido(p);
    if (juego) fijar({ juego });
  });
  limpiezas.push(
    escucharEventos((e) => {
      const a = avisoDeEvento(e);
      if (a) avisos.avisar(a.texto, a.tipo);
    }),
  );

  const tecla = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    // A dialog or a context menu takes Escape for itself.
    if (document.querySelector('.modal-fondo, .menu-ctx')) return;
    cerrar();
  };
  window.addEventListener('keydown', tecla);
  limpiezas.push(() => window.removeEventListener('keydown', tecla));

  const pasivo = () => !actual.abierto;
  const conAvisos = () => ajustes.get().overlayAvisos !== false;
  limpiezas.push(
    alCambiarCantidad(avisos.subscribe, () => avisos.avisos().length, () => {
      if (pasivo() && conAvisos()) pedirAviso(AVISO_TOAST_MS);
    }),
    alCambiarCantidad(tarjetasAmigos.subscribe, () => tarjetasAmigos.tarjetas().length, () => {
      if (pasivo() && conAvisos()) pedirAviso(AVISO_TARJETA_MS);
    }),
    alCambiarCantidad(toastsLogro.subscribe, () => toastsLogro.toasts().length, () => {
      if (pasivo()) pedirAviso(AVISO_LOGRO_MS);
    }),
  );

  return () => {
    vivo = false;
    for (const l of limpiezas.splice(0).reverse()) l();
  };
}

export function reiniciarParaPruebas(): void {
  actual = { abierto: false, juego: null };
}
