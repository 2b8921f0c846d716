// Install manager: one download job per game. Each run asks the server for a plan (signed file
// addresses), hands it to the shell's install_files, follows its progress events, finalises links and
// executable bits and writes the registry entry. Outside the shell a simulation stands in.
import * as ajustes from '../ajustes';
import { crearHub } from '../hub';
import { aTexto, carpetaUsuario, enShell, invoke, listen, unirRuta, type CarpetaUsuario } from '../puente';
import { elegir } from '../../i18n/idioma';
import { ApiError } from '../rest';
import { t } from '../../i18n/tabla';
import * as biblioteca from './biblioteca';
import * as catalogo from './catalogo';
import { componentesManifiesto } from './rutas';
import type {
  CarpetaPartidas,
  EntradaCatalogo,
  Fase,
  Motivo,
  PasosRevision,
  PlanInstalacion,
  Resultado,
  TrabajoDescarga,
} from './tipos';

export const QUITAR_TERMINADO_MS = 3_000;
export const PASO_SIMULACION_MS = 150;
export const VELOCIDAD_SIMULACION = 6_291_456;
export const MAX_PLANES_NUEVOS = 3;

const ACTIVAS: readonly Fase[] = ['downloading', 'retrying', 'verifying'];
export const esActivo = (j: Pick<TrabajoDescarga, 'phase'>) => ACTIVAS.includes(j.phase);

// ---- pure helpers shared with the views

export function porcentaje(j: Pick<TrabajoDescarga, 'phase' | 'downloaded' | 'total'>): number {
  if (j.phase === 'extracting' || j.phase === 'done') return 100;
  return j.total > 0 ? (j.downloaded / j.total) * 100 : 0;
}

export function textoEstado(j: TrabajoDescarga, textos = t()): string {
  switch (j.phase) {
    case 'paused':
      return textos.paused;
    case 'retrying':
      return textos.retrying;
    case 'verifying':
      return textos.verifying;
    case 'extracting':
      return `${textos.extracting} ${Math.floor(j.extract * 100)}%`;
    case 'done':
      return textos.completed;
    case 'error':
      return textos.error;
    default:
      return `${Math.floor(porcentaje(j))}%`;
  }
}

/**
 * The error line of a failed job. A failure for want of a connection is told as such only while
 * the page is still offline; once back it says what the user can do.
 */
export function textoError(j: Pick<TrabajoDescarga, 'error' | 'sinConexion'>, offline: boolean): string {
  if (j.sinConexion && !offline) {
    return elegir(
      'La descarga se cortó por falta de conexión. Ya volvió: tocá Reintentar para seguir.',
      'The download stopped for lack of a connection. It is back: press Retry to continue.',
    );
  }
  return j.error ?? '';
}

// Native texts of a transfer that lost the server (downloads module).
const FALLA_DE_RED = /^(Error de red|Se perdió la conexión)/;

const esFaltaDeConexion = (e: unknown) =>
  (e instanceof ApiError && e.status === 0) || FALLA_DE_RED.test(aTexto(e));

/** The speed setting in bytes per second; 0 is no limit. */
export function limitBps(mbs = ajustes.leer('speedLimitMBs')): number {
  return mbs > 0 ? Math.round(mbs * 1_048_576) : 0;
}

const BASES: Record<string, CarpetaUsuario> = {
  localappdata: 'datos_locales',
  appdata: 'datos',
  documentos: 'documentos',
};

/** The pieces of a saves folder below its base: any run of slashes splits, ".." never climbs. */
export function piezasPartidas(ruta: string): string[] {
  return ruta.split(/[\\/]+/).filter((p) => p !== '' && p !== '..');
}

/** Where a game keeps its saves on this computer, or null when it declares none. */
export async function carpetaPartidas(c: CarpetaPartidas | undefined | null): Promise<string | null> {
  if (!c || typeof c.ruta !== 'string' || !c.ruta.trim()) return null;
  const base = Object.hasOwn(BASES, c.base) ? BASES[c.base] : undefined;
  if (!base) return null;
  const piezas = piezasPartidas(c.ruta);
  if (piezas.length === 0) return null;
  return unirRuta([await carpetaUsuario(base), ...piezas]);
}

// ---- demonstration data (single-archive installs); this build has none

export interface PaqueteDemo {
  url: string;
  sha256: string;
  executable: string;
}

let paquetesDemo: Record<string, PaqueteDemo> | null = null;

/** Turns the demonstration switch on with its packages (null: off, as in this build). */
export function fijarDemostracion(paquetes: Record<string, PaqueteDemo> | null): void {
  paquetesDemo = paquetes;
}

// ---- store

const hub = crearHub();
let trabajos: TrabajoDescarga[] = [];
// Each run of a job gets a number: answers of an older run (a pause answered after a resume) are
// stale and change nothing.
const corridas = new Map<string, number>();
const cancelados = new Set<string>();

export const subscribe = hub.subscribe;
export const list = (): TrabajoDescarga[] => trabajos;
export const get = (gameId: string): TrabajoDescarga | undefined => trabajos.find((j) => j.gameId === gameId);

function guardar(j: TrabajoDescarga): void {
  const i = trabajos.findIndex((x) => x.gameId === j.gameId);
  trabajos = i < 0 ? [...trabajos, j] : trabajos.map((x, k) => (k === i ? j : x));
  recordar();
  hub.emit();
}

// The shell reloads the page when the page's own process dies, while its downloads go on natively.
// The jobs are kept in this window's session storage (it outlives the page's process, not the
// program) so the reloaded page can take them up again. Review jobs carry their plan as code and
// are not kept.
const CLAVE_RECARGA = 'tarvelan.descargas';

function recordar(): void {
  if (!enShell()) return;
  try {
    sessionStorage.setItem(CLAVE_RECARGA, JSON.stringify(trabajos.filter((j) => !j.review)));
  } catch {
    // Without session storage a reload after a crash only loses the list, never the files.
  }
}

/**
 * After the page was reloaded under running downloads: the jobs come back as they were shown, and
 * the ones that were running run again. The shell hands a job over from its earlier run (same id)
 * and skips the files that run already finished, so this picks up the progress where it stands.
 */
export async function retomarTrasRecarga(): Promise<void> {
  if (!enShell()) return;
  let guardados: unknown;
  try {
    guardados = JSON.parse(sessionStorage.getItem(CLAVE_RECARGA) ?? '[]');
  } catch {
    return;
  }
  if (!Array.isArray(guardados)) return;
  const aCorrer: string[] = [];
  for (const j of guardados as TrabajoDescarga[]) {
    if (!j || typeof j.gameId !== 'string' || typeof j.gameDir !== 'string' || get(j.gameId)) continue;
    if (j.phase === 'done') continue;
    const corria = esActivo(j) || j.phase === 'extracting';
    guardar({ ...j, speed: 0 });
    if (corria) aCorrer.push(j.gameId);
  }
  await Promise.all(aCorrer.map((id) => correr(id)));
}

function cambiar(gameId: string, cambios: Partial<TrabajoDescarga>): TrabajoDescarga | undefined {
  const j = get(gameId);
  if (!j) return undefined;
  const nuevo = { ...j, ...cambios };
  guardar(nuevo);
  return nuevo;
}

function quitar(gameId: string): void {
  if (!get(gameId)) return;
  trabajos = trabajos.filter((j) => j.gameId !== gameId);
  corridas.delete(gameId);
  cancelados.delete(gameId);
  recordar();
  hub.emit();
}

interface ProgresoDescarga {
  id: string;
  downloaded: number;
  total: number;
  speed: number;
  state: 'downloading' | 'retrying' | 'verifying';
  filesDone?: number;
  filesTotal?: number;
}

export function alProgreso(p: ProgresoDescarga): void {
  const j = p && get(p.id);
  // After a pause (or an error, or the end) the shell may still report a last step.
  if (!j || !esActivo(j)) return;
  const cambios: Partial<TrabajoDescarga> = {
    downloaded: p.downloaded,
    total: p.total !== 0 ? p.total : j.total,
    speed: p.speed,
    phase: p.state,
  };
  if (p.filesTotal !== undefined && p.filesTotal !== null) {
    cambios.filesDone = p.filesDone ?? 0;
    cambios.filesTotal = p.filesTotal;
  }
  cambiar(j.gameId, cambios);
}

export function alProgresoExtraccion(p: { id: string; done: number; total: number }): void {
  const j = p && get(p.id);
  if (!j || j.phase !== 'extracting') return;
  cambiar(j.gameId, { extract: p.total > 0 ? p.done / p.total : 1 });
}

if (enShell()) {
  void listen<ProgresoDescarga>('download-progress', (e) => alProgreso(e.payload));
  void listen<{ id: string; done: number; total: number }>('extract-progress', (e) =>
    alProgresoExtraccion(e.payload),
  );
}

// ---- operations

export interface OpcionesInstalar {
  versionFija?: string;
}

export async function install(entrada: EntradaCatalogo, opciones: OpcionesInstalar = {}): Promise<void> {
  const previo = get(entrada.id);
  if (previo?.phase === 'done') quitar(entrada.id);
  const existente = get(entrada.id);
  if (existente) {
    if (existente.phase === 'paused' || existente.phase === 'error') await correr(existente.gameId);
    return;
  }
  const paquete = paquetesDemo?.[entrada.id];
  if (!enShell() && !paquete) {
    throw new Error(elegir('Este juego todavía no está disponible.', 'This game is not available yet.'));
  }
  const carpeta = await ajustes.installDir();
  const version = opciones.versionFija || entrada.version;
  const trabajo: TrabajoDescarga = {
    gameId: entrada.id,
    title: entrada.title,
    phase: 'downloading',
    downloaded: 0,
    total: entrada.sizeBytes || 0,
    speed: 0,
    extract: 0,
    filesDone: 0,
    filesTotal: 0,
    version,
    gameDir: await unirRuta([carpeta, entrada.id]),
    motivo: 'instalacion',
  };
  if (opciones.versionFija) trabajo.versionFija = opciones.versionFija;
  if (paquete) {
    trabajo.zip = {
      url: paquete.url,
      sha256: paquete.sha256,
      executable: paquete.executable,
      path: await unirRuta([carpeta, '_descargas', `${entrada.id}-${version}.zip`]),
    };
  }
  // Another call may have created the job while the folders were asked.
  if (get(entrada.id)) return;
  guardar(trabajo);
  await correr(trabajo.gameId);
}

export interface OpcionesReparar {
  versionFija?: string;
  automatica?: boolean;
  motivo?: Motivo;
}

/**
 * Fetches only these paths into an existing installation and ends when the run ends; answers the job
 * as the run left it (none when nothing ran or it was cancelled).
 */
export async function reparar(
  juego: { id: string; title: string; version: string },
  carpeta: string,
  paths: string[],
  opciones: OpcionesReparar = {},
): Promise<TrabajoDescarga | undefined> {
  if (paths.length === 0) return undefined;
  if (get(juego.id)?.phase === 'done') quitar(juego.id);
  if (get(juego.id)) throw new Error('Ya hay una descarga de este juego en curso.');
  const trabajo: TrabajoDescarga = {
    gameId: juego.id,
    title: juego.title,
    phase: 'downloading',
    downloaded: 0,
    total: 0,
    speed: 0,
    extract: 0,
    filesDone: 0,
    filesTotal: paths.length,
    version: opciones.versionFija || juego.version,
    gameDir: carpeta,
    motivo: opciones.motivo ?? 'reparacion',
    paths,
    automatica: opciones.automatica === true,
  };
  if (opciones.versionFija) trabajo.versionFija = opciones.versionFija;
  guardar(trabajo);
  await correr(trabajo.gameId);
  return get(juego.id);
}

export interface DescripcionRevision {
  id: string;
  title: string;
  total: number;
  version: string;
  dir: string;
  review: PasosRevision;
}

export async function installReview(d: DescripcionRevision): Promise<void> {
  if (!enShell()) {
    throw new Error(
      elegir(
        'Los builds de revisión se instalan solo en la app de escritorio con la API real.',
        'Review builds can only be installed in the desktop app with the real API.',
      ),
    );
  }
  const existente = get(d.id);
  if (existente) {
    if (existente.phase === 'paused' || existente.phase === 'error') await correr(d.id);
    return;
  }
  guardar({
    gameId: d.id,
    title: d.title,
    phase: 'downloading',
    downloaded: 0,
    total: d.total,
    speed: 0,
    extract: 0,
    filesDone: 0,
    filesTotal: 0,
    version: d.version,
    gameDir: d.dir,
    motivo: 'instalacion',
    review: d.review,
  });
  await correr(d.id);
}

export async function pause(gameId: string): Promise<void> {
  const j = get(gameId);
  if (!j || !esActivo(j)) return;
  const corrida = corridas.get(gameId);
  cambiar(gameId, { phase: 'paused', speed: 0 });
  if (!enShell()) return;
  try {
    await invoke('pause_download', { id: gameId });
  } catch (e) {
    // The shell goes on downloading: the job says so again, unless it moved on meanwhile.
    if (corridas.get(gameId) === corrida && get(gameId)?.phase === 'paused') cambiar(gameId, { phase: j.phase, speed: j.speed });
    throw e;
  }
}

export async function resume(gameId: string): Promise<void> {
  const j = get(gameId);
  if (!j || (j.phase !== 'paused' && j.phase !== 'error')) return;
  await correr(gameId);
}

export async function cancel(gameId: string): Promise<void> {
  const j = get(gameId);
  if (!j || j.phase === 'extracting' || j.phase === 'done') return;
  const activo = esActivo(j);
  cancelados.add(gameId);
  if (enShell()) {
    await invoke('cancel_download', { id: gameId, dest: j.zip ? j.zip.path : j.gameDir });
    // Only a folder this job created goes: a repair or an update never touches the installed game.
    if (!activo && !j.zip && (j.motivo === 'instalacion' || j.review)) {
      await invoke('delete_partial_install', { dir: j.gameDir }).catch(() => {});
    }
    // A running install_files answers "cancelled", which removes the job.
    if (activo) return;
  }
  quitar(gameId);
}

// ---- a run

async function correr(gameId: string): Promise<void> {
  if (!get(gameId)) return;
  const corrida = (corridas.get(gameId) ?? 0) + 1;
  corridas.set(gameId, corrida);
  cancelados.delete(gameId);
  let j = cambiar(gameId, { phase: 'downloading', error: undefined, sinConexion: undefined, speed: 0 })!;
  const vigente = () => corridas.get(gameId) === corrida && get(gameId) !== undefined;
  // A pause or cancel that came while no shell command ran (the plan request) takes effect here.
  const interrupcion = (): Resultado | null => {
    if (!get(gameId) || cancelados.has(gameId)) return 'cancelled';
    if (get(gameId)!.phase === 'paused') return 'paused';
    return null;
  };
  try {
    let r: Resultado;
    if (!enShell()) r = await simular(gameId);
    else if (j.zip) r = await rutaArchivo(j, interrupcion);
    else r = await rutaPlan(j, interrupcion);
    if (!vigente()) return;
    if (r === 'paused') {
      cambiar(gameId, { phase: 'paused', speed: 0 });
      return;
    }
    if (r === 'cancelled') {
      quitar(gameId);
      return;
    }
    j = get(gameId)!;
    const relativa = j.executable || j.zip?.executable || '';
    const piezas = relativa ? componentesManifiesto(relativa) : [];
    if (!piezas) throw new Error(`Ruta inválida en el manifiesto: ${relativa}`);
    const exePath = await unirRuta([j.gameDir, ...piezas]);
    if (j.review) {
      await j.review.completar(j, exePath);
    } else {
      await biblioteca.saveInstalled({
        gameId: j.gameId,
        version: j.version,
        installDir: j.gameDir,
        exePath,
        installedAt: new Date().toISOString(),
        launchArgs: j.launchArgs ?? [],
        savesDir: enShell() ? await carpetaPartidas(j.savesFolder) : null,
        title: j.title,
        ...(j.versionFija ? { versionFija: j.versionFija } : {}),
      });
      if (j.motivo === 'instalacion' || j.motivo === 'actualizacion') {
        catalogo.descargaTerminada(j.gameId, j.version, j.motivo).catch(() => {});
      }
    }
    if (!vigente()) return;
    cambiar(gameId, { phase: 'done', extract: 1, downloaded: j.total, speed: 0 });
    setTimeout(() => {
      if (get(gameId)?.phase === 'done') quitar(gameId);
    }, QUITAR_TERMINADO_MS);
  } catch (e) {
    if (!vigente()) return;
    cambiar(gameId, { phase: 'error', speed: 0, error: aTexto(e), sinConexion: esFaltaDeConexion(e) || undefined });
  }
}

async function rutaPlan(j: TrabajoDescarga, interrupcion: () => Resultado | null): Promise<Resultado> {
  const fuente = j.review
    ? j.review.plan
    : () => catalogo.getDownloadPlan(j.gameId, j.paths, j.versionFija, j.motivo);
  let plan: PlanInstalacion = await fuente();
  cambiar(j.gameId, {
    version: plan.version,
    executable: plan.executable,
    launchArgs: plan.launchArgs ?? [],
    savesFolder: plan.savesFolder,
    total: plan.downloadSize,
    filesTotal: plan.files.length,
  });
  for (let n = 0; ; n++) {
    const parada = interrupcion();
    if (parada) return parada;
    let r: Resultado;
    try {
      r = await invoke<Resultado>('install_files', {
        id: j.gameId,
        files: plan.files,
        dest: j.gameDir,
        limitBps: limitBps(),
      });
    } catch (e) {
      if (aTexto(e).startsWith('URL_VENCIDA') && n < MAX_PLANES_NUEVOS) {
        // A fresh plan for this attempt only; the job keeps what the first plan said.
        plan = await fuente();
        continue;
      }
      throw e;
    }
    if (r === 'completed') {
      await invoke('finalizar_instalacion', {
        dest: j.gameDir,
        enlaces: plan.links ?? [],
        ejecutables: plan.files.filter((f) => f.exec === true).map((f) => f.path),
      });
    }
    return r;
  }
}

async function rutaArchivo(j: TrabajoDescarga, interrupcion: () => Resultado | null): Promise<Resultado> {
  const zip = j.zip!;
  const parada = interrupcion();
  if (parada) return parada;
  const r = await invoke<Resultado>('download_file', {
    id: j.gameId,
    url: zip.url,
    dest: zip.path,
    sha256: zip.sha256,
    limitBps: limitBps(),
  });
  if (r !== 'completed') return r;
  const actual = get(j.gameId);
  cambiar(j.gameId, { phase: 'extracting', speed: 0, downloaded: actual?.total ?? j.total, extract: 0 });
  await invoke('extract_zip', { id: j.gameId, src: zip.path, dest: j.gameDir, deleteSource: true });
  return 'completed';
}

function simular(gameId: string): Promise<Resultado> {
  return new Promise((resolver) => {
    const paso = () => {
      const j = get(gameId);
      if (!j || cancelados.has(gameId)) return resolver('cancelled');
      if (j.phase === 'paused') return resolver('paused');
      const downloaded = Math.min(j.total, j.downloaded + VELOCIDAD_SIMULACION * (PASO_SIMULACION_MS / 1000));
      cambiar(gameId, { downloaded, speed: VELOCIDAD_SIMULACION });
      if (downloaded >= j.total) return resolver('completed');
      setTimeout(paso, PASO_SIMULACION_MS);
    };
    setTimeout(paso, PASO_SIMULACION_MS);
  });
}

/** Whether a user-started job is downloading, retrying, verifying or installing (asked before quitting). */
export function hayDescargaDelUsuario(): boolean {
  return trabajos.some((j) => !j.automatica && (esActivo(j) || j.phase === 'extracting'));
}

/** Tests start from an empty list. */
export function reiniciarParaPruebas(): void {
  trabajos = [];
  corridas.clear();
  cancelados.clear();
  paquetesDemo = null;
}
