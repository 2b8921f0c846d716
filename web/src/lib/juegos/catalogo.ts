// Catalogue service: the API's game records as catalogue entries, the last list kept for offline
// use, the manifest and plan requests of installs, and the catalogue list of the signed-in frame.
import * as ajustes from '../ajustes';
import * as biblioteca from './biblioteca';
import type { EntradaBiblioteca } from './biblioteca';
import * as conectividad from '../conectividad';
import { crearHub } from '../hub';
import { consultaPlataforma, plataformaActual, plataformaDeAgente } from '../plataforma';
import { ApiError, json, pedir, pedirTexto } from '../rest';
import * as sesion from '../sesion';
import { idiomaActual } from '../../i18n/idioma';
import type { Detalles, EntradaCatalogo, ManifiestoJuego, Motivo, PlanInstalacion, Tema } from './tipos';
import { TEMAS } from './tipos';
import * as cacheCatalogo from './cacheCatalogo';

export { CLAVE_CACHE } from './cacheCatalogo';

/** Game ids end up as folder names and inside addresses. */
export const SLUG_VALIDO = /^[a-z0-9-]{1,64}$/;

type Registro = Record<string, unknown>;

const esObjeto = (v: unknown): v is Registro => typeof v === 'object' && v !== null && !Array.isArray(v);
const esHttp = (v: unknown): v is string => typeof v === 'string' && /^https?:\/\//.test(v);
const tema = (v: unknown): Tema => ((TEMAS as readonly unknown[]).includes(v) ? (v as Tema) : 'ice');
const lista = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

function detalles(d: Registro): Detalles {
  const { trailerUrl, capturas, logo, ...resto } = d;
  const out: Detalles = {
    ...resto,
    capturas: lista<Registro>(capturas).filter(
      (c) => esObjeto(c) && esHttp(c.url) && esHttp(c.miniatura),
    ) as Detalles['capturas'],
    logo: esObjeto(logo) && esHttp(logo.url) ? (logo as Detalles['logo']) : null,
  };
  if (esHttp(trailerUrl)) out.trailerUrl = trailerUrl;
  return out;
}

/** One API game record as the page's entry; fields in the entry's own order. */
export function mapear(r: Registro): EntradaCatalogo {
  const e = {
    id: r.slug,
    uuid: r.id,
    title: r.title,
    subtitle: r.subtitle,
    genre: r.genre,
    description: r.description,
    theme: tema(r.theme),
    tag: r.tag,
    sizeBytes: r.sizeBytes,
    version: r.version,
    price: r.price,
    featured: r.featured,
    comingSoon: r.comingSoon,
  } as Registro;
  if (r.unavailable === 'oculto' || r.unavailable === 'eliminado') e.unavailable = r.unavailable;
  e.achievements = r.achievements;
  e.news = lista<Registro>(r.news).map((n) => ({ title: n?.title, theme: tema(n?.theme) }));
  e.rating = r.rating ?? null;
  if (esHttp(r.coverUrl)) e.coverUrl = r.coverUrl;
  if (esHttp(r.capsuleUrl)) e.capsuleUrl = r.capsuleUrl;
  if (esHttp(r.bannerUrl)) e.bannerUrl = r.bannerUrl;
  e.studio = r.studio;
  e.openSource = r.openSource === true;
  if (esObjeto(r.details)) e.details = detalles(r.details);
  for (const k of ['versionNotes', 'versionDate', 'releaseDate', 'en'] as const) {
    if (r[k] !== undefined) e[k] = r[k];
  }
  e.priceCoins = r.priceCoins;
  e.platforms = lista<string>(r.platforms);
  e.requiresConnection = r.requiresConnection === true;
  e.kind = r.kind === 'software' ? 'software' : 'juego';
  e.categories = lista<string>(r.categories);
  if (r.android !== undefined) e.android = r.android;
  if (r.juegoWeb !== undefined) e.juegoWeb = r.juegoWeb;
  e.googleVerified = r.googleVerified === true;
  e.popularity = typeof r.popularity === 'number' ? r.popularity : 0;
  e.jam = esObjeto(r.jam) && typeof r.jam.slug === 'string' && SLUG_VALIDO.test(r.jam.slug) ? r.jam : null;
  return e as unknown as EntradaCatalogo;
}

/** Records whose slug could not be a folder name are left out. */
export function mapearLista(registros: unknown): EntradaCatalogo[] {
  return lista<unknown>(registros)
    .filter((r): r is Registro => esObjeto(r) && typeof r.slug === 'string' && SLUG_VALIDO.test(r.slug))
    .map(mapear);
}

const noVacio = (v: unknown): v is string => typeof v === 'string' && v !== '';

function requisitos(es: unknown, en: unknown): unknown {
  return esObjeto(en) && Object.values(en).some(noVacio) ? en : es;
}

/** English texts where the entry has them; Spanish is the entry as it came. */
export function localizar(e: EntradaCatalogo, idioma = idiomaActual()): EntradaCatalogo {
  if (idioma !== 'en') return e;
  const out: EntradaCatalogo = { ...e };
  if (noVacio(e.en?.title)) out.title = e.en.title;
  if (noVacio(e.en?.description)) out.description = e.en.description;
  if (e.details) {
    const d: Detalles = { ...e.details };
    const en = e.details.en;
    if (noVacio(en?.descripcionLarga)) d.descripcionLarga = en.descripcionLarga;
    if (e.details.requisitos) {
      d.requisitos = {
        ...e.details.requisitos,
        minimo: requisitos(e.details.requisitos.minimo, en?.requisitos?.minimo) as Record<string, string>,
        recomendado: requisitos(e.details.requisitos.recomendado, en?.requisitos?.recomendado) as Record<
          string,
          string
        >,
      };
    }
    out.details = d;
  }
  return out;
}

/** Whether the entry has a build for this computer; no platforms means a Windows game. */
export function cabeEnEstaPc(
  e: Pick<EntradaCatalogo, 'platforms'>,
  plataforma = plataformaActual(),
  agente = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): boolean {
  if (Array.isArray(e.platforms) && e.platforms.length > 0) return e.platforms.includes(plataforma);
  return plataformaDeAgente(agente) === 'windows';
}

const conSesion = () => sesion.get() !== null;
const seg = (s: string) => encodeURIComponent(s);

interface Juegos {
  juegos: Registro[];
  /** The answer's text when it is the list itself. */
  texto: string | null;
}

// The page keeps the list itself (memory and its offline copy): the web view's cache stays out of it.
const SIN_CACHE = { cache: 'no-store' } as const;

// Between the long steps of a large list (parsing it, its copy's fingerprint, mapping it: at 5,000
// titles about 300 ms together) the page gets its turn, so a click meanwhile is drawn at once (the
// library then draws from the library's own answer) instead of after all of them.
function ceder(): Promise<void> {
  return new Promise((listo) => {
    const canal = new MessageChannel();
    canal.port1.onmessage = () => {
      canal.port1.close();
      listo();
    };
    canal.port2.postMessage(null);
  });
}

async function pedirJuegos(): Promise<Juegos> {
  let texto: string | undefined;
  try {
    texto = await pedirTexto('/games?tipo=todos', SIN_CACHE);
  } catch (e) {
    if (!(e instanceof ApiError && e.status === 400)) throw e;
    texto = await pedirTexto('/games', SIN_CACHE);
  }
  await ceder();
  const v: unknown = texto === undefined ? undefined : JSON.parse(texto);
  return Array.isArray(v) ? { juegos: v as Registro[], texto: texto! } : { juegos: [], texto: null };
}

// The offline copy is the answer's own text with the extra records appended, so a list of
// thousands of titles is not turned back into text on the page's thread.
function textoCopia({ juegos, texto }: Juegos, extra: Registro[]): string | undefined {
  if (texto === null) return undefined;
  if (extra.length === 0) return texto;
  const resto = JSON.stringify(extra).slice(1);
  return juegos.length === 0 ? `[${resto}` : `${texto.trimEnd().slice(0, -1)},${resto}`;
}

export async function list(): Promise<EntradaCatalogo[]> {
  // Asked beside the games, and shared with the library store's own refresh.
  const pidiendoPropia = conSesion() ? biblioteca.pedirPropia().catch((): EntradaBiblioteca[] => []) : null;
  try {
    const respuesta = await pedirJuegos();
    const { juegos } = respuesta;
    const extra: Registro[] = [];
    if (pidiendoPropia) {
      const slugs = new Set(juegos.map((j) => j?.slug));
      const propia = await pidiendoPropia;
      // Hidden or removed games stay visible to the users who own them.
      for (const e of propia) {
        const g = e?.game;
        if (esObjeto(g) && g.unavailable && !slugs.has(g.slug)) {
          extra.push(g);
          slugs.add(g.slug);
        }
      }
    }
    const todo = [...juegos, ...extra];
    await ceder();
    cacheCatalogo.guardar(todo, textoCopia(respuesta, extra));
    await ceder();
    return mapearLista(todo);
  } catch (e) {
    if (!(e instanceof ApiError && e.status === 0)) throw e;
    const cache = await cacheCatalogo.leer();
    if (cache) return mapearLista(cache);
    throw e;
  }
}

/** Cover addresses by game id, for the friend activity cards. */
export async function portadas(): Promise<Record<string, string>> {
  const r: Record<string, string> = {};
  for (const e of await list()) if (e.coverUrl) r[e.id] = e.coverUrl;
  return r;
}

export function getManifest(slug: string, version?: string): Promise<ManifiestoJuego> {
  return pedir<ManifiestoJuego>(
    `/games/${seg(slug)}/versions/${seg(version || 'latest')}/manifest${consultaPlataforma()}`,
  );
}

export function getDownloadPlan(
  slug: string,
  paths?: string[],
  version?: string,
  motivo?: Motivo,
): Promise<PlanInstalacion> {
  let consulta = consultaPlataforma();
  if (motivo) consulta += `${consulta ? '&' : '?'}motivo=${seg(motivo)}`;
  return pedir<PlanInstalacion>(`/games/${seg(slug)}/versions/${seg(version || 'latest')}/download-urls${consulta}`, {
    method: 'POST',
    body: json(paths ? { paths } : {}),
  });
}

export async function descargaTerminada(slug: string, version: string, motivo: Motivo): Promise<void> {
  await pedir(`/games/${seg(slug)}/descarga-terminada`, {
    method: 'POST',
    body: json({ version, plataforma: plataformaActual(), motivo }),
  });
}

/** One achievement as the library lists it; the server may send more. */
export interface Logro {
  id?: string;
  name?: string;
  description?: string;
  iconUrl?: string;
  icon64Url?: string;
  hidden?: boolean;
  unlocked?: boolean;
  unlockedAt?: string;
  [otro: string]: unknown;
}

export function logros(slug: string): Promise<Logro[]> {
  return pedir<Logro[]>(`/games/${seg(slug)}/achievements`);
}

export interface NoticiaJuego {
  id?: string;
  title?: string;
  [otro: string]: unknown;
}

export function news(slug: string): Promise<NoticiaJuego[]> {
  return pedir<NoticiaJuego[]>(`/games/${seg(slug)}/news`);
}

/** Whether the last list kept says the game cannot be played offline. */
export async function requiereConexion(slug: string): Promise<boolean> {
  return (await cacheCatalogo.datos(slug))?.requiereConexion === true;
}

// ---- catalogue list of the signed-in frame

export const REFRESCO_MS = 600_000;
export const MINIMO_AL_VOLVER_MS = 120_000;

/** Whether a list ever arrived, else the failure of the last load (null while it runs). */
export interface CargaCatalogo {
  lista: boolean;
  error: string | null;
}

const hub = crearHub();
let actual: EntradaCatalogo[] = [];
let carga: CargaCatalogo = { lista: false, error: null };
let ultimoRefresco = 0;
let pedidoVigente = 0;

export const subscribe = hub.subscribe;
export const cargaCatalogo = (): CargaCatalogo => carga;

/** The latest list (not localised: the views localise what they show). */
export function catalogo(): EntradaCatalogo[] {
  return actual;
}

// A start with a saved session asks for the list (and the library beside it) as soon as the session
// is read, before the frame is drawn; the frame's first load takes that answer up, if the session
// is still the one it was asked with.
let adelantada: { p: Promise<EntradaCatalogo[]>; token: string } | null = null;

export function adelantar(): void {
  const s = sesion.get();
  if (!s) return;
  biblioteca.adelantar();
  const p = list();
  p.catch(() => {});
  adelantada = { p, token: s.token };
}

function tomarAdelantada(): Promise<EntradaCatalogo[]> | null {
  const a = adelantada;
  adelantada = null;
  return a && a.token === sesion.get()?.token ? a.p : null;
}

/** Loads the list again; a failure keeps the previous one and reaches the caller. */
export async function recargar(): Promise<EntradaCatalogo[]> {
  ultimoRefresco = Date.now();
  const este = ++pedidoVigente;
  const previa = tomarAdelantada();
  if (carga.error) {
    carga = { lista: false, error: null };
    hub.emit();
  }
  let nueva: EntradaCatalogo[];
  try {
    nueva = await (previa ?? list());
  } catch (e) {
    // Once a list arrived, a failed refresh keeps it quietly.
    if (este === pedidoVigente && !carga.lista) {
      carga = { lista: false, error: e instanceof Error && e.message ? e.message : String(e) };
      hub.emit();
      // Offline, the kept copy may still answer after its read's guard gave up: it then serves.
      const tarde = e instanceof ApiError && e.status === 0 ? cacheCatalogo.lecturaTardia() : null;
      void tarde?.then((l) => {
        if (!l || este !== pedidoVigente || carga.lista) return;
        actual = mapearLista(l);
        carga = { lista: true, error: null };
        hub.emit();
      });
    }
    throw e;
  }
  // An older request that answers late must not replace a newer list.
  if (este === pedidoVigente) {
    actual = nueva;
    if (!carga.lista) carga = { lista: true, error: null };
    hub.emit();
    biblioteca.soltarJuegosDeLaRespuesta();
  }
  return actual;
}

const recargarCallado = () => {
  recargar().catch(() => {});
};

/**
 * Keeps the list fresh while the signed-in frame lives: every 10 minutes, when the window comes back
 * (focus, visible) after at least 2 minutes, and when the server is reachable again. The first load
 * is the frame's own `recargar()`, which counts as a refresh. Answers the stop operation.
 */
export function iniciarRefrescoCatalogo(): () => void {
  const intervalo = setInterval(recargarCallado, REFRESCO_MS);
  const alVolverVentana = () => {
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
    if (Date.now() - ultimoRefresco >= MINIMO_AL_VOLVER_MS) recargarCallado();
  };
  window.addEventListener('focus', alVolverVentana);
  document.addEventListener('visibilitychange', alVolverVentana);
  const dejarDeOir = conectividad.alVolver(recargarCallado);
  // The server's texts follow the language: a switch asks for the list again.
  let idioma = idiomaActual();
  const dejarIdioma = ajustes.subscribe(() => {
    if (idiomaActual() === idioma) return;
    idioma = idiomaActual();
    recargarCallado();
  });
  return () => {
    dejarIdioma();
    clearInterval(intervalo);
    window.removeEventListener('focus', alVolverVentana);
    document.removeEventListener('visibilitychange', alVolverVentana);
    dejarDeOir();
  };
}

/** Tests start from an empty list. */
export function reiniciarParaPruebas(): void {
  actual = [];
  carga = { lista: false, error: null };
  ultimoRefresco = 0;
  pedidoVigente = 0;
  adelantada = null;
}
