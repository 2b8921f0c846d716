// The signed-in shell's start, as ordered steps. Each step runs on its own (a failure is logged,
// never shown, and never stops the next one) and may leave a clean-up that runs when the user
// signs out or changes. A feature that starts with the shell adds its step here, in its place.
import type { EntradaCatalogo } from '../lib/juegos/tipos';
import type { Lugar } from '../lib/navegacion';

export type Limpieza = () => void;

export interface Paso {
  nombre: string;
  correr: () => void | Limpieza | Promise<void | Limpieza>;
}

/** Runs the steps in order and answers the clean-up of all of them (last step first). */
export function ejecutarPasos(pasos: Paso[], avisar: (m: string, e: unknown) => void = logPaso): Limpieza {
  const limpiezas: Limpieza[] = [];
  let terminado = false;
  const guardar = (l: void | Limpieza) => {
    if (typeof l !== 'function') return;
    // A step that finishes after the shell was left cleans up at once.
    if (terminado) correrLimpieza(l, avisar);
    else limpiezas.push(l);
  };
  for (const p of pasos) {
    try {
      // On the page's timeline for the start-up benchmark: when each step began and, when it
      // waits, when it was done.
      performance.mark(`tarvelan:paso:${p.nombre}`);
      const r = p.correr();
      const listo = () => performance.mark(`tarvelan:paso-listo:${p.nombre}`);
      if (r instanceof Promise)
        r.then(
          (l) => (listo(), guardar(l)),
          (e) => (listo(), avisar(p.nombre, e)),
        );
      else guardar(r);
    } catch (e) {
      avisar(p.nombre, e);
    }
  }
  return () => {
    terminado = true;
    for (const l of limpiezas.splice(0).reverse()) correrLimpieza(l, avisar);
  };
}

function correrLimpieza(l: Limpieza, avisar: (m: string, e: unknown) => void): void {
  try {
    l();
  } catch (e) {
    avisar('limpieza', e);
  }
}

function logPaso(nombre: string, e: unknown): void {
  console.warn(`[Tarvelan] ${nombre}:`, e);
}

/** What the start needs of the page's services; the frame passes the real ones, tests fakes. */
export interface Servicios {
  navegacion: { reiniciar(l: Lugar): void; seccion(v: 'biblioteca' | 'comunidad'): void; pestana(p: string): void };
  inicioComunidad: Lugar;
  preguntarPlataforma(): Promise<void>;
  catalogo: {
    /** Loads now and keeps it fresh (timer, focus, visibility, back online); answers the stop. */
    iniciarRefresco(): Limpieza;
    lista(): EntradaCatalogo[];
    /** Calls back once the first list arrived. */
    alLlegar(cb: () => void): Limpieza;
  };
  biblioteca: { refresh(): Promise<unknown> };
  /** Takes up the downloads a reload of the page (its process died) interrupted on screen. */
  descargas?: { retomar(): Promise<void> };
  /** The community connection: started with the shell and back online, stopped offline. */
  comunidad: { iniciar(): void; detener(): void };
  refreshMe(): Promise<void>;
  /** The coin balance (loaded by the sidebar): loads again when its last load failed. */
  monedas: { reintentar(): Promise<void> };
  /** Avatar unlocks: the hooks notices use (open the picker, check again) and the check itself. */
  avatares: { registrar(): Limpieza; revisar(): Promise<void> };
  conectividad: {
    alVolver(cb: () => void): Limpieza;
    alIrse(cb: () => void): Limpieza;
    comprobar(): Promise<boolean>;
  };
  instalarAtajos(): Limpieza;
  /** The notification navigator: maps a notice's target to its view. */
  registrarNavegador(): Limpieza;
  /** What the share button of the top bar points at. */
  registrarCompartir(): Limpieza;
  notificaciones: { cargar(): Promise<unknown>; limpiar(): void };
  /** The captures on this computer, and the toasts of capture events ("Ver" opens their tab). */
  capturas: { cargar(): Promise<unknown>; escuchar(ver: () => void): Limpieza };
  /** Forum notices: counted now and on every connect; the clean-up clears the counters. */
  foros: { iniciar(): Limpieza; contar(): Promise<void> };
  /**
   * Services that need the catalogue (game updates, phone-requested installs) start once it is
   * known, with an accessor to the latest list; answers their stop.
   */
  iniciarConCatalogo(lista: () => EntradaCatalogo[]): void | Limpieza;
  /** Tray, badge and presence; started with the frame's navigate (the tray's "Salir" is the page's, from its start). */
  escritorio?: {
    iniciar(ganchos: { navegar(id: string): void }): Limpieza;
  };
  /** Tells once that this start runs a newer version than the previous one. */
  novedades?: () => Promise<void>;
  juego?: {
    /** Puts back the real saves of review builds whose review saves were left in place. */
    recuperarRevision(): Promise<void>;
    /** Sends the offline event queue and tells what it added. */
    sincronizarCola(): Promise<void>;
    seleccionar(slug: string): void;
    /** Channel answers, game exits, the library's play button and play requests; answers the stop. */
    iniciar(seleccionar: (slug: string) => void): Limpieza;
  };
}

export function pasosInicio(s: Servicios): Paso[] {
  const refrescarBiblioteca = () => {
    s.biblioteca.refresh().catch((e) => logPaso('biblioteca', e));
  };
  // A profile refresh that failed (a start without the server) runs again when it is back.
  let perfilFallo = false;
  const refrescarPerfil = () =>
    void s
      .refreshMe()
      .then(
        () => void (perfilFallo = false),
        (e) => {
          perfilFallo = true;
          logPaso('perfil', e);
        },
      )
      .then(() => s.avatares.revisar())
      .catch((e) => logPaso('avatares', e));
  return [
    { nombre: 'navegación', correr: () => s.navegacion.reiniciar(s.inicioComunidad) },
    { nombre: 'plataforma', correr: () => s.preguntarPlataforma() },
    {
      nombre: 'catálogo',
      correr: () => {
        let servicios: void | Limpieza;
        const dejar = s.catalogo.alLlegar(() => {
          servicios = s.iniciarConCatalogo(s.catalogo.lista);
        });
        const parar = s.catalogo.iniciarRefresco();
        return () => {
          dejar();
          parar();
          if (typeof servicios === 'function') servicios();
        };
      },
    },
    { nombre: 'biblioteca', correr: () => s.biblioteca.refresh().then(() => {}) },
    // Not awaited: the jobs run for as long as their downloads take.
    { nombre: 'descargas', correr: () => void s.descargas?.retomar().catch((e) => logPaso('descargas', e)) },
    { nombre: 'partidas de revisión', correr: () => s.juego?.recuperarRevision() },
    {
      nombre: 'comunidad',
      correr: () => {
        s.comunidad.iniciar();
        return s.comunidad.detener;
      },
    },
    {
      nombre: 'escritorio',
      correr: () =>
        s.escritorio?.iniciar({
          navegar: (id) => s.navegacion.seccion(id === 'amigos' ? 'comunidad' : 'biblioteca'),
        }),
    },
    {
      nombre: 'perfil',
      correr: () => {
        const quitar = s.avatares.registrar();
        // The unlock check follows the profile refresh, whatever it answered.
        refrescarPerfil();
        return quitar;
      },
    },
    { nombre: 'novedades', correr: () => s.novedades?.() },
    {
      // The community connection reloads the bell on every connect; the first load is here.
      nombre: 'notificaciones',
      correr: () => {
        void s.notificaciones.cargar().catch(() => {});
        return s.notificaciones.limpiar;
      },
    },
    { nombre: 'foros', correr: () => s.foros.iniciar() },
    {
      nombre: 'capturas',
      correr: () => {
        void s.capturas.cargar().catch(() => {});
        return s.capturas.escuchar(() => s.navegacion.pestana('capturas'));
      },
    },
    {
      nombre: 'conectividad',
      correr: () => {
        // The catalogue's own schedule reloads it when the server is back; what else failed while
        // it was away loads again.
        const sincronizar = () => void s.juego?.sincronizarCola().catch((e) => logPaso('cola sin conexión', e));
        const volver = s.conectividad.alVolver(() => {
          sincronizar();
          refrescarBiblioteca();
          s.comunidad.iniciar();
          void s.foros.contar().catch(() => {});
          void s.monedas.reintentar().catch(() => {});
          if (perfilFallo) refrescarPerfil();
        });
        const irse = s.conectividad.alIrse(s.comunidad.detener);
        void s.conectividad
          .comprobar()
          .then((ok) => ok && sincronizar())
          .catch(() => false);
        return () => {
          volver();
          irse();
        };
      },
    },
    {
      nombre: 'juegos',
      correr: () => {
        const juego = s.juego;
        return juego?.iniciar((slug) => {
          juego.seleccionar(slug);
          s.navegacion.seccion('biblioteca');
        });
      },
    },
    { nombre: 'atajos', correr: () => s.instalarAtajos() },
    { nombre: 'navegador de avisos', correr: () => s.registrarNavegador() },
    { nombre: 'compartir', correr: () => s.registrarCompartir() },
  ];
}
