// The page's side of living on the desktop: settings the shell mirrors, the tray's menu and
// presence, the unread badge, the hidden-window flag and quitting with work in progress. Outside
// the shell every operation is a no-op except the system description.
import * as ajustes from '../../lib/ajustes';
import * as almacen from '../../lib/almacen';
import { avisar } from '../../lib/avisos';
import { enviarComunidad } from '../../lib/comunidad/registro';
import * as descargas from '../../lib/juegos/descargas';
import * as ejecucion from '../../lib/juegos/ejecucion';
import { notifEscritorio, notificaciones } from '../../lib/notificaciones';
import { enShell, EVENTO_VISIBLE, invoke, listen, ventanaActual } from '../../lib/puente';
import { elegir } from '../../i18n/idioma';

export type EstadoManual = 'conectado' | 'ausente' | 'invisible';

/** What the desktop needs of the community store: its state for the badge, and the own presence. */
export interface ComunidadEscritorio {
  subscribe(oyente: () => void): () => void;
  estado(): { amigos?: readonly { noLeidos?: unknown }[] | null; recibidas?: readonly unknown[] | null };
  setEstado(estado: EstadoManual): void;
}

export interface OpcionesInicio {
  /** Goes to a view by the tray's menu id ("biblioteca", "amigos"). */
  navegar: (id: string) => void;
  comunidad?: ComunidadEscritorio;
  /** Opens the friends panel on a tab, once the friends feature offers it. */
  abrirPanelAmigos?: (pestana: 'amigos' | 'solicitudes') => void;
}

export const CLAVE_AVISO_BANDEJA = 'tarvelan.avisoBandeja';
export const CLAVE_AVISO_PANTALLA_EXCLUSIVA = 'tarvelan.avisoPantallaExclusiva';

const ESTADOS: readonly string[] = ['conectado', 'ausente', 'invisible'];

/** Unread direct messages of every friend plus received friend requests; groups do not count. */
export function contarNoLeidos(estado: ReturnType<ComunidadEscritorio['estado']> | null | undefined): number {
  let n = 0;
  for (const a of estado?.amigos ?? []) {
    const v = Number(a?.noLeidos);
    if (Number.isFinite(v) && v > 0) n += Math.floor(v);
  }
  return n + (Array.isArray(estado?.recibidas) ? estado.recibidas.length : 0);
}

/** Whether quitting needs the user's word, and what the dialog then says. */
export function decidirSalida(juegos: readonly string[], descargando: boolean): { preguntar: boolean; juegos: string[]; descargando: boolean } {
  return { preguntar: juegos.length > 0 || descargando, juegos: [...juegos], descargando };
}

/** Before the community store exists: the presence is stored, announced and ticked in the tray. */
const comunidadMinima: ComunidadEscritorio = {
  subscribe: () => () => {},
  estado: () => ({}),
  setEstado(estado) {
    ajustes.update({ estadoManual: estado });
    enviarComunidad({ tipo: 'estado', estado });
    invoke('bandeja_estado', { estado }).catch(() => {});
  },
};

async function ignorar(p: Promise<unknown>): Promise<void> {
  try {
    await p;
  } catch {
    /* the page keeps working without it */
  }
}

export const integracionEscritorio = {
  async descripcionSistema(): Promise<string> {
    if (!enShell()) return typeof navigator === 'undefined' ? '' : navigator.userAgent;
    try {
      return String(await invoke<string>('version_windows'));
    } catch {
      return elegir('Windows (no se pudo leer la versión)', 'Windows (version could not be read)');
    }
  },

  /** One after the other, so the tray preference lands before the shortcuts are registered. */
  async enviarAjustesNativos(): Promise<void> {
    if (!enShell()) return;
    const a = ajustes.get();
    await ignorar(invoke('preferencias_bandeja', { cerrarABandeja: ajustes.leer('alCerrar') === 'bandeja' }));
    await ignorar(invoke('overlay_configurar', { habilitado: a.overlayActivo !== false, atajo: a.overlayAtajo || 'Shift+F7' }));
    // A present capture shortcut goes as it is, even empty: the shell then registers none.
    const captura = typeof a.capturaAtajo === 'string' ? a.capturaAtajo : 'F12';
    await ignorar(invoke('capturas_configurar', { atajo: captura, buffer: a.clipsBuffer === true }));
  },

  descargaEnCurso: (): boolean => descargas.hayDescargaDelUsuario(),
  juegoCorriendo: (): boolean => ejecucion.titulosCorriendo().length > 0,
  titulosCorriendo: (): string => ejecucion.titulosCorriendo().join(', '),

  async salir(): Promise<void> {
    await ignorar(invoke('salir_del_todo'));
  },

  /**
   * The tray's "Salir", from the page's start on: on the keyring and sign-in screens as much as
   * signed in, so a player can always quit. `pedirSalir` opens the quit dialog when something would
   * be lost. Answers the unlisten.
   */
  vigilarSalida(pedirSalir: (p: { juegos: string[]; descargando: boolean }) => void): () => void {
    if (!enShell()) return () => {};
    let dejar: (() => void) | null = null;
    let vivo = true;
    listen<unknown>('bandeja', (e) => {
      if (e.payload !== 'salir') return;
      const d = decidirSalida(ejecucion.titulosCorriendo(), descargas.hayDescargaDelUsuario());
      if (!d.preguntar) {
        void integracionEscritorio.salir();
        return;
      }
      invoke('mostrar_ventana').catch(() => {});
      pedirSalir({ juegos: d.juegos, descargando: d.descargando });
    }).then(
      (u) => (vivo ? (dejar = u) : u()),
      () => {},
    );
    return () => {
      vivo = false;
      dejar?.();
    };
  },

  /** Runs once per signed-in page; answers the clean-up for when the user leaves. */
  iniciar(op: OpcionesInicio): () => void {
    const limpiezas: (() => void)[] = [];
    let vivo = true;
    const limpiar = () => {
      vivo = false;
      for (const l of limpiezas.splice(0).reverse()) l();
    };
    if (!enShell()) return limpiar;
    const comunidad = op.comunidad ?? comunidadMinima;
    const escuchar = <T>(evento: string, h: (payload: T) => void) => {
      listen<T>(evento, (e) => h(e.payload)).then(
        (dejar) => (vivo ? limpiezas.push(dejar) : dejar()),
        () => {},
      );
    };

    void (async () => {
      await integracionEscritorio.enviarAjustesNativos();
      if (!vivo) return;
      const minimizado = await invoke<boolean>('fue_arranque_minimizado').catch(() => false);
      // An auto-start stays hidden only while the user wants a minimised start.
      if (minimizado === true && ajustes.get().iniciarMinimizado === false) await ignorar(invoke('mostrar_ventana'));
      if (!vivo) return;

      const ventana = ventanaActual();
      const sondear = () => {
        if (!ventana) return;
        ventana.visible().then(
          (v) => vivo && notifEscritorio.setVentanaOculta(v === false),
          () => vivo && notifEscritorio.setVentanaOculta(false),
        );
      };
      // The bridge tells every change of the window's visibility: no timer wakes an idle page to ask.
      escuchar(EVENTO_VISIBLE, sondear);
      sondear();
      window.addEventListener('focus', sondear);
      limpiezas.push(() => window.removeEventListener('focus', sondear));

      escuchar('oculto-en-bandeja', () => {
        notifEscritorio.setVentanaOculta(true);
        if (almacen.get<unknown>(CLAVE_AVISO_BANDEJA, false) === true) return;
        almacen.set(CLAVE_AVISO_BANDEJA, true);
        invoke('notificar', {
          titulo: elegir('Tarvelan sigue abierto', 'Tarvelan is still running'),
          texto: elegir(
            'Tarvelan sigue abierto en la bandeja; podés cambiarlo en Ajustes.',
            'Tarvelan is still running in the tray; you can change this in Settings.',
          ),
          accion: 'ajustes',
        }).catch(() => {});
      });

      escuchar<unknown>('bandeja', (id) => {
        notifEscritorio.setVentanaOculta(false);
        // "salir" is heard by vigilarSalida, which outlives the signed-in frame.
        if (id === 'biblioteca') {
          op.navegar('biblioteca');
        } else if (id === 'amigos') {
          op.navegar('amigos');
          op.abrirPanelAmigos?.('amigos');
        }
      });

      escuchar<unknown>('bandeja-estado', (estado) => {
        if (typeof estado === 'string' && ESTADOS.includes(estado)) comunidad.setEstado(estado as EstadoManual);
      });

      escuchar<unknown>('notificacion', (destino) => {
        notifEscritorio.setVentanaOculta(false);
        if (typeof destino !== 'string') return;
        if (destino.startsWith('chat:') && destino.length > 5) notificaciones.ir({ a: 'chat', usuario: destino.slice(5) });
        else if (destino === 'solicitudes') {
          if (op.abrirPanelAmigos) op.abrirPanelAmigos('solicitudes');
          else notificaciones.ir({ a: 'solicitudes' });
        } else if (destino.startsWith('foro:') && destino.length > 5) notificaciones.ir({ a: 'hilo', hilo: destino.slice(5) });
      });

      escuchar('overlay-pantalla-exclusiva', () => {
        if (almacen.get<unknown>(CLAVE_AVISO_PANTALLA_EXCLUSIVA, false) === true) return;
        almacen.set(CLAVE_AVISO_PANTALLA_EXCLUSIVA, true);
        const texto = elegir(
          'Para usar el overlay, poné el juego en Pantalla completa sin bordes (en sus opciones de video).',
          'To use the overlay, set the game to Borderless fullscreen (in its video options).',
        );
        invoke('notificar', { titulo: 'Overlay de Tarvelan', texto, accion: '' }).catch(() => {});
        avisar(texto, 'alerta');
      });

      let ultimo = -1;
      const contar = () => {
        const n = contarNoLeidos(comunidad.estado());
        if (n === ultimo) return;
        ultimo = n;
        invoke('bandeja_no_leidos', { n }).catch(() => {});
      };
      limpiezas.push(comunidad.subscribe(contar));
      contar();

      invoke('bandeja_estado', { estado: ajustes.leer('estadoManual') }).catch(() => {});
    })();
    return limpiar;
  },
};
