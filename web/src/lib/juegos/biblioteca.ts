// Library store: the games the user owns (and owns as their developer) and the games installed on
// this computer (the shell's registry; local storage outside the shell).
import * as almacen from '../almacen';
import { crearHub } from '../hub';
import { enShell, invoke } from '../puente';
import { ApiError, pedir } from '../rest';
import * as sesion from '../sesion';
import type { InstalledGame } from './tipos';

export const CLAVE_INSTALADOS = 'tarvelan.installed';

export function clavePropios(usuario: string | undefined = sesion.get()?.user?.id): string {
  return `tarvelan.library.${usuario || 'anon'}`;
}

export const claveDesarrollador = (usuario?: string) => `${clavePropios(usuario)}.propios`;

const hub = crearHub();
let propios: string[] = [];
let desarrollador: string[] = [];
let instalados: InstalledGame[] = [];
// The owned games' whole records from the library's answer, kept only until the first catalogue list
// arrives: the library view draws from them meanwhile (see `useCatalogoDeBiblioteca`).
let juegosRespuesta: Record<string, unknown>[] = [];
let guardarJuegos = true;

export const subscribe = hub.subscribe;
export const owned = (): string[] => propios;
export const installed = (): InstalledGame[] => instalados;
export const esPropio = (slug: string): boolean => desarrollador.includes(slug);
export const isInstalled = (gameId: string): InstalledGame | undefined => instalados.find((i) => i.gameId === gameId);
/** The owned games' records of the library's answer, while no catalogue list arrived (else empty). */
export const juegosDeLaRespuesta = (): Record<string, unknown>[] => juegosRespuesta;

/** A catalogue list arrived: the answer's records are not kept any more (tens of megabytes at 5,000 titles). */
export function soltarJuegosDeLaRespuesta(): void {
  guardarJuegos = false;
  if (juegosRespuesta.length === 0) return;
  juegosRespuesta = [];
  hub.emit();
}

const textos = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

async function leerInstalados(): Promise<InstalledGame[]> {
  if (enShell()) {
    const r = await invoke<InstalledGame[]>('get_installed');
    return Array.isArray(r) ? r : [];
  }
  const g = almacen.get<unknown>(CLAVE_INSTALADOS, []);
  return Array.isArray(g) ? (g as InstalledGame[]) : [];
}

// The same installed games keep their list: the views keep what they sorted from it (thousands of
// titles sorted again at every refresh otherwise).
function tomarInstalados(leidos: InstalledGame[]): void {
  if (JSON.stringify(leidos) !== JSON.stringify(instalados)) instalados = leidos;
}

/** One entry of the API's library answer: the whole game record and how it is owned. */
export interface EntradaBiblioteca {
  game?: { slug?: unknown } & Record<string, unknown>;
  licencia?: unknown;
}

// The library answer carries every owned game's whole record: megabytes for a large library, and
// parsing one blocks the page for a while. The catalogue and this store both need it, often at the
// same moment (signing in), so callers share the request in flight. A local change to the library
// drops that share, and another user never joins it: an answer asked for before the change, or for
// someone else, would not be theirs.
type Respuesta = Promise<{ entradas: EntradaBiblioteca[]; aplicada: boolean }>;
let enCurso: { p: Respuesta; usuario: string | undefined } | null = null;
let cambiosLocales = 0;

function aplicar(entradas: EntradaBiblioteca[]): void {
  const slug = (e: EntradaBiblioteca) => (typeof e?.game?.slug === 'string' ? e.game.slug : null);
  propios = entradas.map(slug).filter((s): s is string => s !== null);
  desarrollador = entradas
    .filter((e) => e?.licencia === 'desarrollador')
    .map(slug)
    .filter((s): s is string => s !== null);
  almacen.set(clavePropios(), propios);
  almacen.set(claveDesarrollador(), desarrollador);
  if (guardarJuegos) {
    juegosRespuesta = entradas
      .map((e) => e?.game)
      .filter((g): g is Record<string, unknown> => typeof g === 'object' && g !== null && !Array.isArray(g));
  }
}

const usuarioActual = () => sesion.get()?.user?.id;

function pedirCompartida(): Respuesta {
  const usuario = usuarioActual();
  if (enCurso && enCurso.usuario === usuario) return enCurso.p;
  const cambios = cambiosLocales;
  // Kept here and in local storage: the web view's cache stays out of it (see `cache` in rest.ts).
  const p: Respuesta = pedir<unknown>('/library', { cache: 'no-store' })
    .then((r) => {
      const entradas = Array.isArray(r) ? (r as EntradaBiblioteca[]) : [];
      const aplicada = cambios === cambiosLocales && usuario === usuarioActual();
      if (aplicada) {
        aplicar(entradas);
        hub.emit();
      }
      return { entradas, aplicada };
    })
    .finally(() => {
      if (enCurso?.p === p) enCurso = null;
    });
  enCurso = { p, usuario };
  return p;
}

/**
 * The signed-in user's library as the API answers it; the owned titles follow the answer (and are
 * announced) unless the library changed here while it was on its way.
 */
export const pedirPropia = (): Promise<EntradaBiblioteca[]> => pedirCompartida().then((r) => r.entradas);

function cambioLocal(): void {
  cambiosLocales++;
  enCurso = null;
  adelantada = null;
}

// A start with a saved session asks for the library before the frame is drawn; the frame's first
// refresh takes that answer up instead of asking again, if nothing changed here meanwhile and the
// session is the one it was asked with.
let adelantada: { p: Respuesta; token: string | undefined } | null = null;

export function adelantar(): void {
  if (!sesion.get()) return;
  const p = pedirCompartida();
  p.catch(() => {});
  adelantada = { p, token: sesion.get()?.token };
}

function tomarAdelantada(): Respuesta | null {
  const a = adelantada;
  adelantada = null;
  return a && a.token === sesion.get()?.token ? a.p : null;
}

export async function refresh(): Promise<void> {
  const previa = tomarAdelantada();
  tomarInstalados(await leerInstalados());
  if (!sesion.get()) {
    propios = [];
    desarrollador = [];
  } else {
    try {
      // The answer announces itself when it is used; one asked for earlier may have done so before
      // the installed games were read.
      if ((await (previa ?? pedirCompartida())).aplicada && !previa) return;
    } catch (e) {
      if (!(e instanceof ApiError && e.status === 0)) {
        hub.emit();
        throw e;
      }
      // Offline: what was owned last time, plus everything installed here.
      const guardados = textos(almacen.get<unknown>(clavePropios(), []));
      propios = [...new Set([...guardados, ...instalados.map((i) => i.gameId)])];
      desarrollador = textos(almacen.get<unknown>(claveDesarrollador(), []));
    }
  }
  hub.emit();
}

/** Reads again only which games are installed here (the owned titles stay as they are). */
export async function releerInstalados(): Promise<void> {
  tomarInstalados(await leerInstalados());
  hub.emit();
}

export async function add(slug: string): Promise<void> {
  if (propios.includes(slug)) return;
  await pedir(`/library/${encodeURIComponent(slug)}`, { method: 'POST' });
  cambioLocal();
  if (!propios.includes(slug)) propios = [...propios, slug];
  hub.emit();
}

export async function remove(slug: string): Promise<void> {
  await pedir(`/library/${encodeURIComponent(slug)}`, { method: 'DELETE' });
  cambioLocal();
  propios = propios.filter((s) => s !== slug);
  hub.emit();
}

export async function forgetInstalled(gameId: string): Promise<void> {
  if (enShell()) await invoke('remove_installed', { gameId });
  instalados = instalados.filter((i) => i.gameId !== gameId);
  if (!enShell()) almacen.set(CLAVE_INSTALADOS, instalados);
  hub.emit();
}

export async function saveInstalled(entry: InstalledGame): Promise<void> {
  if (enShell()) await invoke('save_installed', { entry });
  instalados = [...instalados.filter((i) => i.gameId !== entry.gameId), entry];
  if (!enShell()) almacen.set(CLAVE_INSTALADOS, instalados);
  hub.emit();
}

/** Tests start from an empty library. */
export function reiniciarParaPruebas(): void {
  enCurso = null;
  adelantada = null;
  propios = [];
  desarrollador = [];
  instalados = [];
  juegosRespuesta = [];
  guardarJuegos = true;
}
