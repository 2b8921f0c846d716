// Review builds: the queue of submitted builds an admin approves, their installation into a folder
// apart from the library, test play with the review saves swapped in, and their removal.
import { elegir } from '../../i18n/idioma';
import { t } from '../../i18n/tabla';
import * as ajustes from '../../lib/ajustes';
import * as almacenLocal from '../../lib/almacen';
import { API_BASE } from '../../lib/config';
import { crearHub } from '../../lib/hub';
import * as descargas from '../../lib/juegos/descargas';
import * as abiertos from '../../lib/juego/abiertos';
import { componentesManifiesto } from '../../lib/juegos/rutas';
import type { CarpetaPartidas, PlanInstalacion, TrabajoDescarga } from '../../lib/juegos/tipos';
import { consultaPlataforma } from '../../lib/plataforma';
import { aTexto, enShell, invoke, listen, unirRuta } from '../../lib/puente';
import { json, pedir } from '../../lib/rest';

export const CLAVE_INSTALADOS = 'tarvelan.revision.instalados';
const SEGUNDOS_FALLO = 99;

export type Escaneo = 'limpio' | 'pendiente' | 'infectado' | 'sin_escanear' | 'deshabilitado';

export interface Envio {
  id: string;
  slug: string;
  nombre: string;
  estudio?: string;
  version: string;
  estado: string;
  escaneo: string;
  requiereConfirmacion?: boolean;
  totalSize?: number;
  downloadSize?: number;
  ejecutable?: string;
}

export interface PruebaInstalada {
  envioId: string;
  slug: string;
  nombre: string;
  estudio?: string;
  version: string;
  dir: string;
  exePath: string;
  savesDir: string | null;
  installedAt: string;
  launchArgs: string[];
}

interface DetalleEnvio {
  estado?: unknown;
  build?: { carpetaPartidas?: CarpetaPartidas | null } | null;
}

const seg = encodeURIComponent;
export const idTrabajo = (envioId: string) => `rev:${envioId}`;

// ---- pure rules

/** What installing this build risks, or null when nothing needs a confirmation. */
export function textoRiesgo(e: Pick<Envio, 'estado' | 'escaneo' | 'requiereConfirmacion'>): string | null {
  if (e.estado === 'bloqueado' || e.escaneo === 'infectado') return t().riskBlocked;
  if (e.requiereConfirmacion === true || e.escaneo === 'sin_escanear') return t().riskNotScanned;
  if (e.escaneo === 'pendiente') return t().riskPending;
  return null;
}

/** Folder name of a build under "_revision": anything outside [0-9A-Za-z._-] becomes "_". */
export const nombreCarpeta = (slug: string, version: string) => `${slug}-${version}`.replace(/[^0-9A-Za-z._-]/g, '_');

// ---- store

const hub = crearHub();
let instalados: PruebaInstalada[] = leerInstalados();
let enMarcha: ReadonlySet<string> = new Set();

function leerInstalados(): PruebaInstalada[] {
  const v = almacenLocal.get<unknown>(CLAVE_INSTALADOS, []);
  return Array.isArray(v)
    ? v.filter((x): x is PruebaInstalada => !!x && typeof x === 'object' && typeof (x as PruebaInstalada).envioId === 'string')
    : [];
}

function guardarInstalados(lista: PruebaInstalada[]): void {
  instalados = lista;
  almacenLocal.set(CLAVE_INSTALADOS, lista);
  hub.emit();
}

function marcar(jobId: string, si: boolean): void {
  const s = new Set(enMarcha);
  if (si) s.add(jobId);
  else s.delete(jobId);
  enMarcha = s;
  hub.emit();
}

export const subscribe = hub.subscribe;
export const listaInstalados = (): PruebaInstalada[] => instalados;
export const instaladoDe = (envioId: string) => instalados.find((i) => i.envioId === envioId);
export const corriendo = (envioId: string): boolean => enMarcha.has(idTrabajo(envioId));
export const enMarchaAhora = (): ReadonlySet<string> => enMarcha;

export async function lista(): Promise<Envio[]> {
  const r = await pedir<unknown>(`/admin/revision${consultaPlataforma()}`);
  return Array.isArray(r) ? (r as Envio[]) : [];
}

function detalle(id: string): Promise<DetalleEnvio> {
  return pedir<DetalleEnvio>(`/admin/envios/${seg(id)}`);
}

/** Where a resolved submission stands now; any failure is "desconocido". */
export async function estadoDe(id: string): Promise<string> {
  try {
    const d = await detalle(id);
    return typeof d?.estado === 'string' ? d.estado : 'desconocido';
  } catch {
    return 'desconocido';
  }
}

export async function instalar(e: Envio): Promise<void> {
  const d = await detalle(e.id);
  // The user's folders are the shell's; outside it the install manager refuses the job anyway.
  const savesDir = enShell() ? await descargas.carpetaPartidas(d?.build?.carpetaPartidas ?? null) : null;
  const dir = await unirRuta([await ajustes.installDir(), '_revision', nombreCarpeta(e.slug, e.version)]);
  await descargas.installReview({
    id: idTrabajo(e.id),
    title: `${elegir('[Revisión]', '[Review]')} ${e.nombre}`,
    total: e.downloadSize ?? 0,
    version: e.version,
    dir,
    review: {
      plan: () =>
        pedir<PlanInstalacion>(`/admin/envios/${seg(e.id)}/download-urls${consultaPlataforma()}`, {
          method: 'POST',
          body: json({}),
        }),
      completar: async (t: TrabajoDescarga, exePlan: string) => {
        // The plan's executable was already held to the manifest path rule; the submission's own
        // is held to the same rule before it may name what runs.
        let exePath = exePlan;
        if (!t.executable && e.ejecutable) {
          const piezas = componentesManifiesto(e.ejecutable);
          if (!piezas) throw new Error(`Ruta inválida en el manifiesto: ${e.ejecutable}`);
          exePath = await unirRuta([dir, ...piezas]);
        }
        const entrada: PruebaInstalada = {
          envioId: e.id,
          slug: e.slug,
          nombre: e.nombre,
          ...(e.estudio !== undefined ? { estudio: e.estudio } : {}),
          version: e.version,
          dir,
          exePath,
          savesDir,
          installedAt: new Date().toISOString(),
          launchArgs: t.launchArgs ?? [],
        };
        guardarInstalados([...instalados.filter((i) => i.envioId !== e.id), entrada]);
      },
    },
  });
}

export async function jugar(envioId: string): Promise<void> {
  const p = instaladoDe(envioId);
  if (!p) throw new Error(elegir('La prueba no está instalada.', 'The test build is not installed.'));
  const jobId = idTrabajo(envioId);
  if (enMarcha.has(jobId)) return;
  const entrada: abiertos.JuegoAbierto = {
    id: jobId,
    titulo: `${p.nombre} (prueba ${p.version})`,
    exePath: p.exePath,
    savesDir: p.savesDir,
    slug: p.slug,
  };
  const choque = abiertos.conflicto(entrada);
  if (choque) throw new Error(choque);
  if (!enShell()) return;
  if (p.savesDir) await invoke('review_saves_enter', { savesDir: p.savesDir });
  marcar(jobId, true);
  abiertos.abierto(entrada);
  try {
    await invoke('launch_game', {
      gameId: jobId,
      path: p.exePath,
      env: { TARVELAN_REVIEW: '1', TARVELAN_API_URL: API_BASE },
      args: p.launchArgs ?? [],
    });
  } catch (err) {
    marcar(jobId, false);
    abiertos.cerrado(jobId, SEGUNDOS_FALLO);
    if (p.savesDir) await invoke('review_saves_exit', { savesDir: p.savesDir }).catch(() => {});
    throw new Error(aTexto(err));
  }
}

export async function desinstalar(envioId: string): Promise<void> {
  const p = instaladoDe(envioId);
  if (!p) return;
  if (corriendo(envioId)) {
    throw new Error(elegir('Cerrá el juego antes de desinstalar la prueba.', 'Close the game before uninstalling the test build.'));
  }
  if (enShell()) {
    if (p.savesDir) await invoke('review_saves_delete', { savesDir: p.savesDir });
    try {
      await invoke('delete_partial_install', { dir: p.dir });
    } catch (err) {
      if (!aTexto(err).includes('no es una instalación')) throw err;
    }
  }
  guardarInstalados(instalados.filter((i) => i.envioId !== envioId));
}

/** A review build ended: its register entry goes and the user's own saves come back. */
export async function alSalir(p: { gameId?: unknown; seconds?: unknown }): Promise<void> {
  const gameId = p?.gameId;
  if (typeof gameId !== 'string' || !gameId.startsWith('rev:')) return;
  const prueba = instaladoDe(gameId.slice(4));
  marcar(gameId, false);
  abiertos.cerrado(gameId, Number(p.seconds) || 0);
  if (prueba?.savesDir) {
    try {
      await invoke('review_saves_exit', { savesDir: prueba.savesDir });
    } catch (err) {
      console.warn('[Tarvelan] No se pudieron restaurar las partidas', err);
    }
  }
}

/** At page start: real saves back for builds whose review saves were left in place (a crash mid-test). */
export async function recuperar(): Promise<void> {
  if (!enShell()) return;
  await Promise.all(
    instalados
      .filter((p) => p.savesDir)
      .map(async (p) => {
        try {
          if ((await invoke<boolean>('review_saves_exit', { savesDir: p.savesDir })) === true) {
            console.info(`[Tarvelan] Partidas de ${p.slug} restauradas`);
          }
        } catch {
          /* queda para el próximo arranque */
        }
      }),
  );
}

if (enShell()) void listen<{ gameId: string; seconds: number }>('game-exited', (e) => void alSalir(e.payload));
