// The community area's store: which tab, forum place, news item and jam are shown (all taken from
// the navigation state, so back and forward move through them) and the count of unread forum
// notices. Loaded with the signed-in frame; the views themselves load lazily.
import { crearHub } from '../hub';
import { pedir } from '../rest';
import { alConectar } from './conexion';
import { escucharComunidad } from './registro';

export type PestanaComunidad = 'noticias' | 'amigos' | 'foros' | 'jams' | 'capturas' | string;
export type LugarForo = { tipo: 'lista' } | { tipo: 'foro'; id: string } | { tipo: 'hilo'; id: string };

/** The part of a navigation place this store reads. */
export interface LugarNavegacion {
  v: string;
  pestana?: string;
  foro?: LugarForo | null;
  noticia?: string | null;
  jam?: string | null;
}

/** What the store needs of the page's navigation; the frame hands it over at start. */
export interface NavegacionComunidad {
  subscribe(oyente: () => void): () => void;
  comunidad(): LugarNavegacion;
  pestana(p: string): void;
  foro(l: LugarForo): void;
  abrirNoticia(id: string): void;
  cerrarNoticia(): void;
  abrirJam(slug: string): void;
  cerrarJam(): void;
  abrirPerfil(id: string): void;
  tienda(tipo?: 'juego' | 'software', ficha?: string | null): void;
}

export interface EstadoComunidad {
  pestana: PestanaComunidad;
  lugar: LugarForo;
  noticia: string | null;
  jam: string | null;
  sinLeer: number;
}

const INICIAL: EstadoComunidad = { pestana: 'noticias', lugar: { tipo: 'lista' }, noticia: null, jam: null, sinLeer: 0 };

const hub = crearHub();
let nav: NavegacionComunidad | null = null;
let dejarNav: (() => void) | null = null;
let sinLeer = 0;
let estado: EstadoComunidad = INICIAL;

const igualLugar = (a: LugarForo, b: LugarForo) =>
  a.tipo === b.tipo && (a.tipo === 'lista' || a.id === (b as { id: string }).id);

// Recomputed on every change, replaced only when a value changed, so views re-render only then.
function recomputar(): void {
  const l = nav?.comunidad();
  const foro = l?.foro;
  const nuevo: EstadoComunidad = {
    pestana: l?.pestana || 'noticias',
    lugar: foro && (foro.tipo === 'lista' || typeof foro.id === 'string') ? foro : { tipo: 'lista' },
    noticia: l?.noticia ?? null,
    jam: l?.jam ?? null,
    sinLeer,
  };
  if (
    nuevo.pestana === estado.pestana &&
    igualLugar(nuevo.lugar, estado.lugar) &&
    nuevo.noticia === estado.noticia &&
    nuevo.jam === estado.jam &&
    nuevo.sinLeer === estado.sinLeer
  ) {
    return;
  }
  estado = nuevo;
  hub.emit();
}

export const subscribe = hub.subscribe;
export const get = (): EstadoComunidad => estado;

export function fijarNavegacion(n: NavegacionComunidad | null): void {
  dejarNav?.();
  nav = n;
  dejarNav = n ? n.subscribe(recomputar) : null;
  recomputar();
}

export const navegacion = (): NavegacionComunidad | null => nav;

export const setTab = (p: PestanaComunidad): void => nav?.pestana(p);
export const ir = (l: LugarForo): void => nav?.foro(l);
export const abrirCapturas = (): void => setTab('capturas');
export const abrirHilo = (id: string): void => ir({ tipo: 'hilo', id });
export function setNoticia(id: string | null): void {
  if (id) nav?.abrirNoticia(id);
  else nav?.cerrarNoticia();
}

// ---- unread forum notices

export function sumar(n = 1): void {
  sinLeer += n;
  recomputar();
}

export function limpiar(): void {
  sinLeer = 0;
  recomputar();
}

/** Asks the server; a failure keeps the old count. */
export async function contar(): Promise<void> {
  try {
    const r = await pedir<{ sinLeer?: unknown }>('/notificaciones-foro');
    const n = Number(r?.sinLeer);
    if (Number.isFinite(n) && n >= 0) {
      sinLeer = Math.floor(n);
      recomputar();
    }
  } catch {
    /* keeps its value */
  }
}

/**
 * Starts with the signed-in frame: a forum reply on the community socket adds one (its toast is the
 * notices module's) and every connect recounts. Answers the clean-up, which clears the counters.
 */
export function iniciar(n: NavegacionComunidad): () => void {
  fijarNavegacion(n);
  const dejar = escucharComunidad((m) => {
    if (m.tipo === 'foro') sumar(1);
  });
  const dejarConectar = alConectar(contar);
  void contar();
  return () => {
    dejar();
    dejarConectar();
    fijarNavegacion(null);
    limpiar();
  };
}
