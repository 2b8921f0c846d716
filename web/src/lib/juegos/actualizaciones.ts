// Updates of installed games: which installed games have a newer version and what it takes to get
// there, and the update itself, which fetches only the files that differ.
import { elegir } from '../../i18n/idioma';
import { formatoNumero } from '../../i18n/formatos';
import * as ajustes from '../ajustes';
import { avisar } from '../avisos';
import { crearHub } from '../hub';
import { notificaciones } from '../notificaciones/almacen';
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

/** How often the installed games are checked for a newer version. */
export const INTERVALO_MS = 1_800_000;

const hub = crearHub();
let pendientesActuales = new Map<string, Actualizacion>();
let buscando = false;
let catalogo: () => EntradaCatalogo[] = () => [];
let intervalo: ReturnType<typeof setInterval> | null = null;
// The interval outlives a sign-out; it checks only while a signed-in frame runs.
let activo = false;
// Announced once per page (toast and phone); the bell keys its own notice by game and version.
const anunciadas = new Set<string>();
let avisarActualizacion: (gameId: string, version: string) => void = () => {};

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
    // Only what is installed matters here; the owned titles come with every catalogue load.
    await biblioteca.releerInstalados().catch(() => {});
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
    anunciar(nuevas);
    await aplicarAutomaticas();
  } finally {
    buscando = false;
  }
}

function titulo(gameId: string): string {
  return catalogo().find((e) => e.id === gameId)?.title || gameId;
}

function anunciar(nuevas: Map<string, Actualizacion>): void {
  for (const a of nuevas.values()) {
    const t = titulo(a.gameId);
    notificaciones.agregarLocal(
      'juego_actualizacion',
      `${t} ${a.version} disponible`,
      { juego: a.gameId, titulo: t, version: a.version },
      `juego:${a.gameId}:${a.version}`,
    );
  }
  let nuevasAnunciadas = 0;
  for (const a of nuevas.values()) {
    const clave = `${a.gameId}@${a.version}`;
    if (anunciadas.has(clave)) continue;
    anunciadas.add(clave);
    nuevasAnunciadas++;
    avisarActualizacion(a.gameId, a.version);
  }
  if (nuevasAnunciadas === 0) return;
  const n = nuevas.size;
  avisar(
    n === 1
      ? elegir('Hay actualizaciones para 1 juego', 'There is an update for 1 game')
      : elegir(`Hay actualizaciones para ${n} juegos`, `There are updates for ${n} games`),
    'ok',
  );
}

let aplicando: Promise<void> | null = null;
let otraPasada = false;

/**
 * Applies the pending updates of games that are not running and have no job, one after the other,
 * unless the user turned automatic updates off. A failure waits for the next check or game exit.
 */
export function aplicarAutomaticas(): Promise<void> {
  // A call during a pass (a game exited meanwhile) runs one more pass after it, never a parallel one.
  if (aplicando) {
    otraPasada = true;
    return aplicando;
  }
  aplicando = (async () => {
    try {
      do {
        otraPasada = false;
        await pasada();
      } while (otraPasada);
    } finally {
      aplicando = null;
    }
  })();
  return aplicando;
}

async function pasada(): Promise<void> {
  for (const a of [...pendientesActuales.values()]) {
    if (!ajustes.leer('autoActualizarJuegos')) return;
    if (!pendientesActuales.has(a.gameId)) continue;
    // A finished job stays listed for a few seconds; the update replaces it.
    const trabajo = descargas.get(a.gameId);
    if (ejecucion.corriendo(a.gameId) || (trabajo && trabajo.phase !== 'done')) continue;
    try {
      await actualizar(a.gameId, { automatica: true });
    } catch {
      /* se reintenta en la próxima búsqueda o al cerrar el juego */
    }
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
export function iniciar(
  lista: () => EntradaCatalogo[],
  opciones: { avisarActualizacion?: (gameId: string, version: string) => void } = {},
): () => void {
  fijarCatalogo(lista);
  if (opciones.avisarActualizacion) avisarActualizacion = opciones.avisarActualizacion;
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
  // A game that exits may free its pending update.
  const alCambiarJuegos = ejecucion.subscribe(() => void aplicarAutomaticas());
  // Created once per page: a second signed-in frame reuses it.
  intervalo ??= setInterval(() => {
    if (activo) void buscar();
  }, INTERVALO_MS);
  activo = true;
  void buscar();
  return () => {
    activo = false;
    avisarCambio();
    alCambiarJuegos();
    quitar();
  };
}

/** Update size beside the new version: one decimal under 10, none from 10 up; at least 1 KB. */
export function textoTamanoActualizacion(bytes: number, locale: string): string {
  const f = (n: number) =>
    formatoNumero(locale, { minimumFractionDigits: n < 10 ? 1 : 0, maximumFractionDigits: 1 }).format(n);
  if (bytes >= 1024 ** 3) return `${f(bytes / 1024 ** 3)} GB`;
  if (bytes >= 1024 ** 2) return `${f(bytes / 1024 ** 2)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

/** Tests start with nothing pending. */
export function reiniciarParaPruebas(): void {
  pendientesActuales = new Map();
  buscando = false;
  catalogo = () => [];
  if (intervalo) clearInterval(intervalo);
  intervalo = null;
  anunciadas.clear();
  aplicando = null;
  otraPasada = false;
  activo = false;
  avisarActualizacion = () => {};
}
