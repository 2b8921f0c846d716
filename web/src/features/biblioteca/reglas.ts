// The library's rules as plain functions: which entries it lists and in what order, what the
// selected game's main button does, which context-menu entries are usable and what the downloads
// bar sums up. The views only draw what these answer.
import type { ActualizacionPendiente } from '../../lib/juegos/ganchos';
import type { EntradaCatalogo, Fase, TrabajoDescarga } from '../../lib/juegos/tipos';

export type Orden = 'nombre' | 'recientes' | 'instalados';
export type FiltroTipo = 'juego' | 'software' | 'todo';

export interface OpcionesBiblioteca {
  orden: Orden;
  soloInstalados: boolean;
  tipo?: FiltroTipo;
}

/** Whatever is stored, read as usable options (older or hand-edited values fall back). */
export function leerOpciones(crudo: unknown): OpcionesBiblioteca {
  const o = crudo && typeof crudo === 'object' ? (crudo as Record<string, unknown>) : {};
  const orden: Orden = o.orden === 'recientes' || o.orden === 'instalados' ? o.orden : 'nombre';
  const tipo = o.tipo === 'juego' || o.tipo === 'software' || o.tipo === 'todo' ? o.tipo : undefined;
  return { orden, soloInstalados: o.soloInstalados === true, ...(tipo ? { tipo } : {}) };
}

export function pasaTipo(e: Pick<EntradaCatalogo, 'kind'>, tipo: FiltroTipo = 'todo'): boolean {
  if (tipo === 'juego') return e.kind !== 'software';
  if (tipo === 'software') return e.kind === 'software';
  return true;
}

/** Owned and released, or installed; the first entry of each id wins. */
export function entradasBiblioteca(
  catalogo: EntradaCatalogo[],
  propios: readonly string[],
  instalados: readonly string[],
): EntradaCatalogo[] {
  const vistos = new Set<string>();
  const suyos = new Set(propios);
  const enDisco = new Set(instalados);
  const lista: EntradaCatalogo[] = [];
  for (const e of catalogo) {
    if (vistos.has(e.id)) continue;
    vistos.add(e.id);
    if ((suyos.has(e.id) && !e.comingSoon) || enDisco.has(e.id)) lista.push(e);
  }
  return lista;
}

const colador = new Intl.Collator('es', { sensitivity: 'base' });
export const compararTitulos = (a: string, b: string) => colador.compare(a, b);

export interface DatosOrden {
  favoritos: readonly string[];
  /** Game id -> last start in ms. */
  ultimoUso: Record<string, number>;
  instalados: readonly string[];
}

export function ordenar(lista: EntradaCatalogo[], orden: Orden, d: DatosOrden): EntradaCatalogo[] {
  const fav = new Set(d.favoritos);
  const enDisco = new Set(d.instalados);
  const uso = (id: string) => {
    const v = d.ultimoUso[id];
    return typeof v === 'number' && Number.isFinite(v) ? v : null;
  };
  return [...lista].sort((a, b) => {
    const f = Number(fav.has(b.id)) - Number(fav.has(a.id));
    if (f) return f;
    if (orden === 'recientes') {
      const ua = uso(a.id);
      const ub = uso(b.id);
      if (ua !== ub) {
        if (ua === null) return 1;
        if (ub === null) return -1;
        return ub - ua;
      }
    } else if (orden === 'instalados') {
      const i = Number(enDisco.has(b.id)) - Number(enDisco.has(a.id));
      if (i) return i;
    }
    return compararTitulos(a.title, b.title);
  });
}

export interface ListaBiblioteca {
  /** Everything in the library, before filters. */
  todas: EntradaCatalogo[];
  /** What the grid shows, filtered and sorted. */
  visibles: EntradaCatalogo[];
}

export function listaBiblioteca(
  catalogo: EntradaCatalogo[],
  propios: readonly string[],
  opciones: OpcionesBiblioteca,
  d: DatosOrden,
): ListaBiblioteca {
  const todas = entradasBiblioteca(catalogo, propios, d.instalados);
  const enDisco = new Set(d.instalados);
  const filtradas = todas.filter(
    (e) => pasaTipo(e, opciones.tipo) && (!opciones.soloInstalados || enDisco.has(e.id)),
  );
  return { todas, visibles: ordenar(filtradas, opciones.orden, d) };
}

export function seleccionada(lista: EntradaCatalogo[], id: string | null): EntradaCatalogo | null {
  return (id !== null && lista.find((e) => e.id === id)) || lista[0] || null;
}

export const MAX_OTROS_INSTALADOS = 3;

export function otrosInstalados(
  instalados: readonly string[],
  catalogo: EntradaCatalogo[],
  elegido: string | null,
  tipo: FiltroTipo = 'todo',
): EntradaCatalogo[] {
  const porId = new Map<string, EntradaCatalogo>();
  for (const e of catalogo) if (!porId.has(e.id)) porId.set(e.id, e);
  const lista: EntradaCatalogo[] = [];
  for (const id of new Set(instalados)) {
    if (id === elegido) continue;
    const e = porId.get(id);
    if (e && !e.comingSoon && pasaTipo(e, tipo)) lista.push(e);
    if (lista.length === MAX_OTROS_INSTALADOS) break;
  }
  return lista;
}

/** Phones only: every platform is "android". */
export const soloCelular = (p: readonly string[]) => p.length > 0 && p.every((x) => x === 'android');
/** The web only: "web" and nothing but "android" beside it. */
export const soloWeb = (p: readonly string[]) =>
  p.includes('web') && p.every((x) => x === 'web' || x === 'android');

export interface ContextoAccion {
  juego: Pick<EntradaCatalogo, 'kind' | 'unavailable' | 'comingSoon' | 'requiresConnection' | 'platforms'>;
  ejecutando: boolean;
  trabajo?: Pick<TrabajoDescarga, 'phase' | 'downloaded' | 'total' | 'extract'>;
  instalado: boolean;
  offline: boolean;
  actualizacion: ActualizacionPendiente | null;
  /** The catalogue's platform test for this computer. */
  cabe: boolean;
  hayTarjetaCelular: boolean;
  hayJugarWeb: boolean;
}

export type AccionPrincipal =
  | { tipo: 'ejecutando'; software: boolean }
  | { tipo: 'pausar'; porcentaje: number }
  | { tipo: 'reanudar' }
  | { tipo: 'reintentar' }
  | { tipo: 'ocupado'; fase: 'verifying' | 'extracting'; porcentaje: number }
  | { tipo: 'requiereConexion' }
  | { tipo: 'actualizarConConexion'; actualizacion: ActualizacionPendiente }
  | { tipo: 'actualizar'; actualizacion: ActualizacionPendiente }
  | { tipo: 'jugar'; software: boolean }
  | { tipo: 'eliminado' }
  | { tipo: 'pronto' }
  | { tipo: 'celular' }
  | { tipo: 'web' }
  | { tipo: 'instalar'; offline: boolean }
  | { tipo: 'noParaSistema' };

export function porcentajeTrabajo(t: Pick<TrabajoDescarga, 'phase' | 'downloaded' | 'total'>): number {
  if (t.phase === 'extracting' || t.phase === 'done') return 100;
  return t.total > 0 ? (t.downloaded / t.total) * 100 : 0;
}

/** The first rule that holds decides the selected game's main button. */
export function accionPrincipal(c: ContextoAccion): AccionPrincipal {
  const software = c.juego.kind === 'software';
  const eliminado = c.juego.unavailable === 'eliminado';
  if (c.ejecutando) return { tipo: 'ejecutando', software };
  const t = c.trabajo;
  if (t && t.phase !== 'done') {
    switch (t.phase) {
      case 'downloading':
      case 'retrying':
        return { tipo: 'pausar', porcentaje: Math.floor(porcentajeTrabajo(t)) };
      case 'paused':
        return { tipo: 'reanudar' };
      case 'error':
        return { tipo: 'reintentar' };
      case 'verifying':
        return { tipo: 'ocupado', fase: 'verifying', porcentaje: Math.floor(porcentajeTrabajo(t)) };
      case 'extracting':
        return { tipo: 'ocupado', fase: 'extracting', porcentaje: Math.floor(t.extract * 100) };
    }
  }
  if (c.instalado) {
    if (c.offline && c.juego.requiresConnection) return { tipo: 'requiereConexion' };
    const act = eliminado ? null : c.actualizacion;
    if (act) {
      if (c.offline) {
        if (act.obligatoria) return { tipo: 'actualizarConConexion', actualizacion: act };
      } else {
        return { tipo: 'actualizar', actualizacion: act };
      }
    }
    return { tipo: 'jugar', software };
  }
  if (eliminado) return { tipo: 'eliminado' };
  if (c.juego.comingSoon) return { tipo: 'pronto' };
  if (c.hayTarjetaCelular && soloCelular(c.juego.platforms)) return { tipo: 'celular' };
  if (c.hayJugarWeb && soloWeb(c.juego.platforms)) return { tipo: 'web' };
  if (c.cabe) return { tipo: 'instalar', offline: c.offline };
  return { tipo: 'noParaSistema' };
}

/** A job that still counts as under way for the menu and the uninstall refusal. */
export const trabajoEnCurso = (t?: Pick<TrabajoDescarga, 'phase'>) => !!t && t.phase !== 'done';

export type AccionMenu = 'verificar' | 'carpeta' | 'propiedades' | 'desinstalar' | 'instalar' | 'quitar';

export interface EntradaMenuRegla {
  accion: AccionMenu;
  deshabilitada: boolean;
  peligro?: boolean;
  separador?: boolean;
}

export function menuJuego(c: {
  instalado: boolean;
  ejecutando: boolean;
  trabajo?: Pick<TrabajoDescarga, 'phase'>;
  offline: boolean;
  cabe: boolean;
  eliminado: boolean;
}): EntradaMenuRegla[] {
  const ocupado = trabajoEnCurso(c.trabajo);
  if (c.instalado) {
    const bloqueada = c.ejecutando || ocupado;
    return [
      { accion: 'verificar', deshabilitada: bloqueada },
      { accion: 'carpeta', deshabilitada: false },
      { accion: 'propiedades', deshabilitada: false },
      { accion: 'desinstalar', deshabilitada: bloqueada, peligro: true, separador: true },
    ];
  }
  return [
    { accion: 'instalar', deshabilitada: ocupado || c.offline || !c.cabe || c.eliminado },
    { accion: 'quitar', deshabilitada: ocupado, peligro: true, separador: true },
  ];
}

const CORRIENDO: readonly Fase[] = ['downloading', 'retrying'];

export interface ResumenDescargas {
  /** 0 jobs, one job, several. */
  cantidad: number;
  porcentaje: number;
  vivo: boolean;
  /** Bytes per second of the running jobs, 'pausa' when every job is paused, null otherwise. */
  velocidad: number | 'pausa' | null;
}

export function resumenDescargas(
  trabajos: readonly Pick<TrabajoDescarga, 'phase' | 'downloaded' | 'total' | 'speed'>[],
): ResumenDescargas {
  let suma = 0;
  let pesos = 0;
  for (const t of trabajos) {
    suma += t.total * porcentajeTrabajo(t);
    pesos += t.total;
  }
  const corriendo = trabajos.filter((t) => CORRIENDO.includes(t.phase));
  return {
    cantidad: trabajos.length,
    porcentaje: pesos > 0 ? suma / pesos : 0,
    vivo: corriendo.length > 0,
    velocidad: corriendo.length
      ? corriendo.reduce((s, t) => s + t.speed, 0)
      : trabajos.length && trabajos.every((t) => t.phase === 'paused')
        ? 'pausa'
        : null,
  };
}
