// A game's jam version: installing the build that was voted on, and going back to the latest one.
// The store's game page, the library's jam panels and the phone-requested installs call these.
import { elegir } from '../../i18n/idioma';
import { PORTAL } from '../../lib/config';
import { enShell, invoke, unirRuta } from '../../lib/puente';
import { plataformaActual } from '../../lib/plataforma';
import * as actualizaciones from '../../lib/juegos/actualizaciones';
import * as biblioteca from '../../lib/juegos/biblioteca';
import * as catalogo from '../../lib/juegos/catalogo';
import * as descargas from '../../lib/juegos/descargas';
import * as ejecucion from '../../lib/juegos/ejecucion';
import { componentesManifiesto } from '../../lib/juegos/rutas';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';

/** The version voted in the jam for a platform (this machine's by default), or null. */
export function versionJamDe(juego: Pick<EntradaCatalogo, 'jam'>, plataforma = plataformaActual()): string | null {
  const mapa = juego.jam?.versionJam;
  if (!mapa || typeof mapa !== 'object') return null;
  const v = (mapa as Record<string, unknown>)[plataforma];
  return typeof v === 'string' && v.trim() ? v : null;
}

export async function instalarVersionJam(juego: EntradaCatalogo): Promise<void> {
  const version = versionJamDe(juego);
  if (!version) throw new Error(elegir('Este juego no tiene versión de la jam para tu sistema.', 'This game has no jam version for your system.'));
  if (ejecucion.corriendo(juego.id)) {
    throw new Error(elegir('Cerrá el juego antes de cambiar de versión.', 'Close the game before switching versions.'));
  }
  if (!biblioteca.owned().includes(juego.id)) await biblioteca.add(juego.id);
  const instalado = biblioteca.isInstalled(juego.id);
  if (!instalado) {
    await descargas.install(juego, { versionFija: version });
    return;
  }
  const m = await catalogo.getManifest(juego.id, version);
  // The program's path must pass the same rule as every file the shell writes.
  const piezas = componentesManifiesto(m.executable);
  if (!piezas) throw new Error(`Ruta inválida en el manifiesto: ${m.executable}`);
  const exePath = await unirRuta([instalado.installDir, ...piezas]);
  const archivos = m.files.map((f) => ({ path: f.path, sha256: f.sha256, size: f.size, storedSize: f.storedSize ?? f.size }));
  const rutas = enShell()
    ? (await invoke<{ rutas: string[] }>('cambios_instalacion', { dir: instalado.installDir, archivos })).rutas
    : archivos.map((a) => a.path);
  if (rutas.length > 0) {
    const trabajo = await descargas.reparar({ id: juego.id, title: juego.title, version }, instalado.installDir, rutas, {
      versionFija: version,
      motivo: 'actualizacion',
    });
    if (trabajo?.phase === 'error') {
      throw new Error(trabajo.error || elegir('No se pudo instalar la versión de la jam.', 'Could not install the jam version.'));
    }
  } else {
    await biblioteca.saveInstalled({ ...instalado, version, versionFija: version, exePath });
  }
  await actualizaciones.buscar();
}

export async function volverALaUltima(juego: EntradaCatalogo): Promise<void> {
  const instalado = biblioteca.isInstalled(juego.id);
  if (!instalado?.versionFija) return;
  if (ejecucion.corriendo(juego.id)) {
    throw new Error(elegir('Cerrá el juego antes de actualizarlo.', 'Close the game before updating it.'));
  }
  const { versionFija: _, ...resto } = instalado;
  await biblioteca.saveInstalled(resto);
  await actualizaciones.actualizar(juego.id);
}

/** The portal's play page for a web build, in the page's language. */
export function direccionJugarWeb(slug: string, version: string, ingles: boolean): string {
  const q = new URLSearchParams({ juego: slug, version });
  return `${PORTAL}${ingles ? '/en' : ''}/jugar?${q}`;
}
