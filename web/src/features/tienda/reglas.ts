// The store's rules without a view: the filter record per tab, what an entry is matched on, the
// list a tab shows, the banner's text, the price text and the trailer's video id.
import * as almacen from '../../lib/almacen';
import { plataformaActual } from '../../lib/plataforma';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';

export type TipoTienda = 'juego' | 'software';
export type GrupoPlataforma = 'telefono' | 'pc' | 'mac' | 'linux';
export type Precio = '' | 'gratis' | 'pago';
export type Orden = 'novedades' | 'nombre' | 'populares';

export interface Filtros {
  texto: string;
  plataformas: GrupoPlataforma[];
  categoria: string;
  precio: Precio;
  edad: number;
  codigoAbierto: boolean;
  orden: Orden;
}

export const GRUPOS: readonly GrupoPlataforma[] = ['telefono', 'pc', 'mac', 'linux'];
export const EDADES = [3, 7, 12, 16, 18] as const;
export const ORDENES: readonly Orden[] = ['novedades', 'nombre', 'populares'];
export const MAX_TEXTO = 80;

export const FILTROS_POR_DEFECTO: Filtros = {
  texto: '',
  plataformas: [],
  categoria: '',
  precio: '',
  edad: 0,
  codigoAbierto: false,
  orden: 'novedades',
};

export const claveFiltros = (tipo: TipoTienda) => `tarvelan.tienda.filtros.${tipo}`;

const esObjeto = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A stored record read field by field: whatever breaks its rule takes its default. */
export function leerFiltros(crudo: unknown): Filtros {
  if (!esObjeto(crudo)) return { ...FILTROS_POR_DEFECTO, plataformas: [] };
  const f = crudo;
  const plataformas = Array.isArray(f.plataformas) ? GRUPOS.filter((g) => (f.plataformas as unknown[]).includes(g)) : [];
  return {
    texto: typeof f.texto === 'string' ? f.texto.slice(0, MAX_TEXTO) : '',
    plataformas,
    categoria: typeof f.categoria === 'string' ? f.categoria.slice(0, MAX_TEXTO) : '',
    precio: f.precio === 'gratis' || f.precio === 'pago' ? f.precio : '',
    edad: (EDADES as readonly unknown[]).includes(f.edad) ? (f.edad as number) : 0,
    codigoAbierto: f.codigoAbierto === true,
    orden: (ORDENES as readonly unknown[]).includes(f.orden) ? (f.orden as Orden) : 'novedades',
  };
}

/** The record is kept as raw JSON text; an unreadable one reads as the defaults. */
export function cargarFiltros(tipo: TipoTienda): Filtros {
  let crudo: unknown = null;
  try {
    const t = localStorage.getItem(claveFiltros(tipo));
    crudo = t ? JSON.parse(t) : null;
  } catch {
    crudo = null;
  }
  return leerFiltros(crudo);
}

export function guardarFiltros(tipo: TipoTienda, f: Filtros): void {
  almacen.set(claveFiltros(tipo), f);
}

/** Every filter but the order is at its default. */
export const sinFiltros = (f: Filtros) =>
  !f.texto && !f.plataformas.length && !f.categoria && !f.precio && !f.edad && !f.codigoAbierto;

export const limpiarFiltros = (f: Filtros): Filtros => ({ ...FILTROS_POR_DEFECTO, plataformas: [], orden: f.orden });

export function gruposDe(plataformas: readonly string[]): GrupoPlataforma[] {
  const g = new Set<GrupoPlataforma>();
  for (const p of plataformas) {
    if (p === 'android') g.add('telefono');
    else if (p === 'windows') g.add('pc');
    else if (p.startsWith('macos')) g.add('mac');
    else if (p === 'linux-x64') g.add('linux');
  }
  return GRUPOS.filter((x) => g.has(x));
}

/** NFD, combining marks out, lower case, trimmed. */
export const plegar = (s: string) =>
  s
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .trim();

const colador = new Intl.Collator('es', { sensitivity: 'base' });
export const compararTitulos = (a: string, b: string) => colador.compare(a, b);

export const entradasDelTipo = (lista: readonly EntradaCatalogo[], tipo: TipoTienda) =>
  lista.filter((e) => (tipo === 'software' ? e.kind === 'software' : e.kind !== 'software'));

export const categoriasDe = (e: EntradaCatalogo): string[] =>
  e.kind === 'software' ? e.categories : e.genre ? [e.genre] : [];

export const precioDe = (e: EntradaCatalogo) => (e.comingSoon ? 0 : Number(e.priceCoins) || 0);

function fecha(e: EntradaCatalogo): number {
  const t = e.releaseDate ? Date.parse(e.releaseDate) : NaN;
  return Number.isNaN(t) ? 0 : t;
}

export const hayCodigoAbierto = (lista: readonly EntradaCatalogo[]) => lista.some((e) => e.openSource);

/** The software categories in their fixed order, with their English names. */
export const CATEGORIAS_SOFTWARE: readonly [string, string][] = [
  ['Utilidades', 'Utilities'],
  ['Creación: Arte y diseño', 'Creation: Art & design'],
  ['Creación: Audio y música', 'Creation: Audio & music'],
  ['Creación: Video y streaming', 'Creation: Video & streaming'],
  ['Desarrollo de juegos', 'Game development'],
  ['Productividad', 'Productivity'],
  ['Educación', 'Education'],
  ['Otros', 'Other'],
];

export function traducirCategoria(c: string, idioma: 'es' | 'en'): string {
  if (idioma !== 'en') return c;
  return CATEGORIAS_SOFTWARE.find(([es]) => es === c)?.[1] ?? c;
}

/** The category select's options: software's fixed list reduced to those in use, else the genres. */
export function opcionesCategoria(lista: readonly EntradaCatalogo[], tipo: TipoTienda): string[] {
  if (tipo === 'software') {
    const usadas = new Set(lista.flatMap((e) => e.categories));
    return CATEGORIAS_SOFTWARE.map(([c]) => c).filter((c) => usadas.has(c));
  }
  return [...new Set(lista.map((e) => e.genre).filter((g): g is string => !!g))].sort(compararTitulos);
}

/** Offered for this computer, or for phones or the web (both reach every user). */
export function compatible(e: EntradaCatalogo, plataforma = plataformaActual()): boolean {
  const p = e.platforms.length ? e.platforms : ['windows'];
  return p.includes(plataforma) || p.includes('android') || p.includes('web');
}

export function listaTienda(
  lista: readonly EntradaCatalogo[],
  f: Filtros,
  opciones: { compatibles: boolean; plataforma?: string },
): EntradaCatalogo[] {
  const abierto = hayCodigoAbierto(lista);
  const busqueda = plegar(f.texto);
  const salen = lista.filter((e) => {
    if (opciones.compatibles && !compatible(e, opciones.plataforma)) return false;
    if (busqueda && !plegar(e.title ?? '').includes(busqueda)) return false;
    if (f.plataformas.length) {
      const g = gruposDe(e.platforms);
      if (!f.plataformas.some((p) => g.includes(p))) return false;
    }
    if (f.categoria && !categoriasDe(e).includes(f.categoria)) return false;
    const precio = precioDe(e);
    if (f.precio === 'gratis' && precio !== 0) return false;
    if (f.precio === 'pago' && !(precio > 0)) return false;
    if (f.edad) {
      const edad = e.rating?.edad;
      if (typeof edad !== 'number' || edad > f.edad) return false;
    }
    if (f.codigoAbierto && abierto && !e.openSource) return false;
    return true;
  });
  const porTitulo = (a: EntradaCatalogo, b: EntradaCatalogo) => compararTitulos(a.title ?? '', b.title ?? '');
  if (f.orden === 'nombre') return salen.sort(porTitulo);
  if (f.orden === 'populares') return salen.sort((a, b) => (b.popularity || 0) - (a.popularity || 0) || porTitulo(a, b));
  // Each date is read once: a sort compares every entry many times over.
  const fechas = new Map(salen.map((e) => [e, fecha(e)]));
  return salen.sort((a, b) => fechas.get(b)! - fechas.get(a)! || porTitulo(a, b));
}

export const LIMITE_DESCRIPCION = 170;

/** The banner's description: whole when short, else cut at a sentence end or a blank, with "…". */
export function acortar(texto: string, limite = LIMITE_DESCRIPCION): string {
  const t = (texto ?? '').replace(/\s+/g, ' ').trim();
  if (t.length <= limite) return t;
  const trozo = t.slice(0, limite + 1);
  let fin = -1;
  const re = /[.!?…](?=\s|$)/g;
  for (let m = re.exec(trozo); m; m = re.exec(trozo)) fin = m.index;
  if (fin >= 0 && fin + 1 >= 0.45 * limite) return trozo.slice(0, fin + 1);
  const blanco = trozo.lastIndexOf(' ');
  const corte = blanco > 0 ? trozo.slice(0, blanco) : trozo.slice(0, limite);
  return `${corte.replace(/[\s,;:.\-–—]+$/, '')}…`;
}

/** The video id of a YouTube address, or null. */
export function idVideo(direccion: string | undefined | null): string | null {
  if (!direccion) return null;
  let u: URL;
  try {
    u = new URL(direccion);
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' && u.protocol !== 'http:') return null;
  const host = u.hostname.toLowerCase().replace(/^(www|m)\./, '');
  const valido = (v: string | null | undefined) => (v && /^[A-Za-z0-9_-]{11}$/.test(v) ? v : null);
  const segmentos = u.pathname.split('/').filter(Boolean);
  if (host === 'youtu.be') return valido(segmentos[0]);
  if (host !== 'youtube.com') return null;
  if (segmentos[0] === 'embed' || segmentos[0] === 'shorts') return valido(segmentos[1]);
  return valido(u.searchParams.get('v'));
}

export const miniaturaVideo = (id: string) => `https://i.ytimg.com/vi/${id}/hqdefault.jpg`;
export const paginaVideo = (id: string) => `https://www.youtube.com/watch?v=${id}`;
