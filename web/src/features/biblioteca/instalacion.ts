// Installation service behind the library's game menu: size on disk, uninstall, verification with
// repair of the damaged files, the folder, and removal from the library.
import { crearHub } from '../../lib/hub';
import { aTexto, enShell, invoke, listen } from '../../lib/puente';
import * as biblioteca from '../../lib/juegos/biblioteca';
import * as catalogo from '../../lib/juegos/catalogo';
import * as descargas from '../../lib/juegos/descargas';
import * as ejecucion from '../../lib/juegos/ejecucion';
import type { EntradaCatalogo, InstalledGame } from '../../lib/juegos/tipos';
import { elegir } from '../../i18n/idioma';

export type FaseVerificacion = 'verificando' | 'reparando' | 'listo' | 'error';

export interface Verificacion {
  gameId: string;
  fase: FaseVerificacion;
  hechos: number;
  total: number;
  malos: string[];
  mensaje?: string;
}

const hub = crearHub();
let estado: Verificacion | null = null;
// Only the latest verification may write the page-wide state.
let vigente = 0;

export const subscribe = hub.subscribe;
export const verificacion = (): Verificacion | null => estado;

function fijar(v: Verificacion | null): void {
  estado = v;
  hub.emit();
}

export function cerrarVerificacion(): void {
  if (estado?.fase === 'verificando') return;
  vigente++;
  fijar(null);
}

export function alProgresoVerificacion(p: { id: string; hechos: number; total: number }): void {
  if (!estado || !p || estado.gameId !== p.id || estado.fase !== 'verificando') return;
  fijar({ ...estado, hechos: p.hechos, total: p.total });
}

if (enShell()) {
  void listen<{ id: string; hechos: number; total: number }>('verify-progress', (e) =>
    alProgresoVerificacion(e.payload),
  );
}

/** Bytes on disk, or nothing (the caller shows the catalogue size). */
export async function tamano(instalado: InstalledGame): Promise<number | undefined> {
  if (!enShell()) return undefined;
  try {
    const n = await invoke<number>('tamano_instalacion', { dir: instalado.installDir });
    return typeof n === 'number' ? n : undefined;
  } catch {
    return undefined;
  }
}

const descargaEnCurso = (gameId: string) => {
  const j = descargas.get(gameId);
  return j !== undefined && j.phase !== 'done';
};

export async function desinstalar(
  entrada: EntradaCatalogo,
  instalado: InstalledGame,
  borrarPartidas: boolean,
): Promise<void> {
  if (ejecucion.corriendo(instalado.gameId)) {
    throw new Error(elegir('Cerrá el juego antes de desinstalarlo.', 'Close the game before uninstalling it.'));
  }
  if (descargaEnCurso(entrada.id) || descargaEnCurso(instalado.gameId)) {
    throw new Error('Hay una descarga de este juego en curso.');
  }
  if (enShell()) {
    try {
      await invoke('delete_partial_install', { dir: instalado.installDir });
    } catch (e) {
      // A folder that is not ours is left alone; the registry entry still goes.
      if (!aTexto(e).includes('no es una instalación')) throw e;
    }
    if (borrarPartidas && instalado.savesDir) await invoke('borrar_partidas', { dir: instalado.savesDir });
  }
  await biblioteca.forgetInstalled(instalado.gameId);
}

export async function verificar(entrada: EntradaCatalogo, instalado: InstalledGame): Promise<void> {
  if (ejecucion.corriendo(instalado.gameId)) {
    throw new Error(elegir('Cerrá el juego antes de verificar los archivos.', 'Close the game before verifying its files.'));
  }
  if (!enShell()) throw new Error('Verificar archivos funciona en la app de escritorio.');
  const mia = ++vigente;
  const gameId = instalado.gameId;
  const poner = (v: Omit<Verificacion, 'gameId'>) => {
    if (mia === vigente) fijar({ gameId, ...v });
  };
  poner({ fase: 'verificando', hechos: 0, total: 0, malos: [] });
  try {
    const manifiesto = await catalogo.getManifest(gameId, instalado.versionFija);
    const archivos = manifiesto.files.map(({ path, size, sha256 }) => ({ path, size, sha256 }));
    const malos = await invoke<string[]>('verificar_instalacion', {
      id: gameId,
      dir: instalado.installDir,
      archivos,
    });
    if (malos.length === 0) {
      poner({ fase: 'listo', hechos: archivos.length, total: archivos.length, malos: [] });
      return;
    }
    poner({ ...actual(), fase: 'reparando', malos });
    const trabajo = await descargas.reparar(
      { id: gameId, title: entrada.title, version: entrada.version },
      instalado.installDir,
      malos,
      { versionFija: instalado.versionFija, motivo: 'reparacion' },
    );
    if (trabajo?.phase !== 'done') {
      throw new Error(
        trabajo?.phase === 'error' && trabajo.error ? trabajo.error : 'No se pudieron volver a bajar los archivos.',
      );
    }
    poner({ ...actual(), fase: 'listo', malos });
  } catch (e) {
    poner({ ...actual(), fase: 'error', mensaje: aTexto(e) });
  }
}

function actual(): Omit<Verificacion, 'gameId'> {
  const { gameId: _, ...resto } = estado ?? { gameId: '', fase: 'verificando', hechos: 0, total: 0, malos: [] };
  return resto;
}

export async function abrirCarpeta(instalado: InstalledGame): Promise<void> {
  if (!enShell()) throw new Error('Abrir la carpeta funciona en la app de escritorio.');
  await invoke('abrir_carpeta', { dir: instalado.installDir });
}

export async function quitarDeBiblioteca(entrada: EntradaCatalogo): Promise<void> {
  if (biblioteca.isInstalled(entrada.id)) throw new Error('Desinstalalo primero.');
  await biblioteca.remove(entrada.id);
}

/** Tests start with no verification. */
export function reiniciarParaPruebas(): void {
  vigente++;
  estado = null;
}
