// Updates of installed games: which installed games have a newer version and what it takes to get
// there, and the update itself, which fetches only the files that differ.
import { elegir } from '../../i18n/idioma';
import { crearHub } from '../hub';
import { enShell, invoke } from '../puente';
import * as biblioteca from './biblioteca';
import { getManifest } from './catalogo';
import * as descargas from './descargas';
import * as ejecucion from './ejecucion';
import * as ganchos from './ganchos';
import type { EntradaCatalogo, InstalledGame, ManifiestoJuego } from './tipos';

export interface Actualizacion {
  gameId: string;
  version: string;
  bytes: number;
  rutas: string[];
  obligatoria: boolean;
}

const hub = crearHub();
let pendientesActuales = new Map<string, Actualizacion>();
let buscando = false;
let catalogo: () => EntradaCatalogo[] = () => [];

export const subscribe = hub.subscribe;
export const pendientes = (): ReadonlyMap<string, Actualizacion> => pendientesActuales;
export const de = (gameId: string): Actualizacion | null => pendientesActuales.get(gameId) ?? null;

export function fijarCatalogo(f: () => EntradaCatalogo[]): void {
  catalogo = f;
}

/** One game's check against the latest version; null when it is up to date or pinned. */
export async function comprobar(instalado: InstalledGame | undefined): Promise<Actualizacion | null> {
  if (!instalado || instalado.versionFija) return null;
  const m = (await getManifest(instalado.gameId)) as ManifiestoJuego & { obligatoria?: unknown };
  const nueva = (m.version ?? '').trim();
  const actual = (instalado.version ?? '').trim();
  if (!nueva || !actual || nueva === actual) return null;
  const archivos = m.files.map((f) => ({ path: f.path, sha256: f.sha256, size: f.size, storedSize: f.storedSize ?? f.size }));
  let rutas: string[];
  let bytes: number;
  if (enShell()) {
    const c = await invoke<{ rutas: string[]; bytes: number }>('cambios_instalacion', {
      dir: instalado.installDir,
      archivos,
    });
    rutas = c.rutas;
    bytes = c.bytes;
  } else {
    rutas = archivos.map((a) => a.path);
    bytes = archivos.reduce((n, a) => n + a.size, 0);
  }
  return { gameId: instalado.gameId, version: m.version, bytes, rutas, obligatoria: m.obligatoria === true };
}

/** Checks every installed game, one after the other; a game that fails is skipped. */
export async function buscar(): Promise<void> {
  if (buscando) return;
  buscando = true;
  try {
    await biblioteca.refresh().catch(() => {});
    const nuevas = new Map<string, Actualizacion>();
    for (const i of biblioteca.installed()) {
      try {
        const a = await comprobar(i);
        if (a) nuevas.set(i.gameId, a);
      } catch {
        /* se salta ese juego */
      }
    }
    pendientesActuales = nuevas;
    hub.emit();
  } finally {
    buscando = false;
  }
}

export interface OpcionesActualizar {
  automatica?: boolean;
}

export async function actualizar(gameId: string, opciones: OpcionesActualizar = {}): Promise<void> {
  const instalado = biblioteca.isInstalled(gameId);
  const pendiente = de(gameId) ?? (await comprobar(instalado));
  if (!pendiente || !instalado) return;
  if (ejecucion.corriendo(gameId)) {
    throw new Error(elegir('Cerrá el juego antes de actualizarlo.', 'Close the game before updating it.'));
  }
  const entrada = catalogo().find((e) => e.id === gameId);
  const juego = { id: gameId, title: entrada?.title ?? gameId, version: pendiente.version };
  if (pendiente.rutas.length > 0) {
    const trabajo = await descargas.reparar(juego, instalado.installDir, pendiente.rutas, {
      ...opciones,
      motivo: 'actualizacion',
    });
    if (trabajo?.phase === 'error') {
      throw new Error(trabajo.error || elegir('No se pudo actualizar.', 'Could not update.'));
    }
    // Paused or cancelled: the update stays pending.
    if (trabajo?.phase !== 'done') return;
  } else {
    await biblioteca.saveInstalled({ ...instalado, version: pendiente.version });
  }
  await biblioteca.refresh().catch(() => {});
  const resto = new Map(pendientesActuales);
  resto.delete(gameId);
  pendientesActuales = resto;
  hub.emit();
}

/**
 * Starts with the signed-in frame once the catalogue is known: checks the installed games and lets
 * the library offer the updates. Answers the stop.
 */
export function iniciar(lista: () => EntradaCatalogo[]): () => void {
  fijarCatalogo(lista);
  const h: ganchos.Ganchos = {
    actualizacionPendiente: (gameId) => {
      const a = de(gameId);
      const i = biblioteca.isInstalled(gameId);
      return a && i ? { version: a.version, tamano: a.bytes, obligatoria: a.obligatoria, instalada: i.version } : null;
    },
    iniciarActualizacion: (juego) => actualizar(juego.id),
  };
  const quitar = ganchos.registrar(h);
  // Registering the same hooks again tells the views that what they answer changed.
  const avisarCambio = subscribe(() => void ganchos.registrar(h));
  void buscar();
  return () => {
    avisarCambio();
    quitar();
  };
}

/** Update size beside the new version: one decimal under 10, none from 10 up; at least 1 KB. */
export function textoTamanoActualizacion(bytes: number, locale: string): string {
  const f = (n: number) =>
    new Intl.NumberFormat(locale, { minimumFractionDigits: n < 10 ? 1 : 0, maximumFractionDigits: 1 }).format(n);
  if (bytes >= 1024 ** 3) return `${f(bytes / 1024 ** 3)} GB`;
  if (bytes >= 1024 ** 2) return `${f(bytes / 1024 ** 2)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

/** Tests start with nothing pending. */
export function reiniciarParaPruebas(): void {
  pendientesActuales = new Map();
  buscando = false;
  catalogo = () => [];
}
