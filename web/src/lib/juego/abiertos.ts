// The register of open games (library games and review builds): it refuses a second game that
// would clash with one already open and warns about games that closed at once.
import { elegir, rellenar } from '../../i18n/idioma';
import { avisar } from '../avisos';

export interface JuegoAbierto {
  /** Game id; "rev:" + submission id for review builds. */
  id: string;
  titulo: string;
  exePath: string;
  savesDir: string | null;
  slug: string;
}

export const SALIDA_RAPIDA_S = 3;

let abiertos = new Map<string, JuegoAbierto>();

/** Every run of slashes and backslashes as one "/", no trailing "/", lower case. */
export function normalizarRuta(ruta: string): string {
  let r = String(ruta ?? '').replace(/[\\/]+/g, '/');
  if (r.length > 1 && r.endsWith('/')) r = r.slice(0, -1);
  return r.toLowerCase();
}

const archivoDe = (ruta: string) => normalizarRuta(ruta).split('/').pop() ?? '';

/** The first clash of this entry with an open game, as the user's text; null when none. */
export function conflicto(e: JuegoAbierto): string | null {
  const b = e.titulo;
  for (const o of abiertos.values()) {
    if (o.id === e.id) continue;
    const a = o.titulo;
    if (o.slug === e.slug) {
      return elegir(
        `«${a}» está abierto: cerralo antes de abrir «${b}» (es el mismo juego).`,
        `“${a}” is open: close it before opening “${b}” (it is the same game).`,
      );
    }
    const archivo = archivoDe(e.exePath);
    if (archivo && archivo === archivoDe(o.exePath)) {
      return elegir(
        `«${a}» está abierto y usa el mismo ejecutable (${archivo}): cerralo antes de abrir «${b}».`,
        `“${a}” is open and uses the same executable (${archivo}): close it before opening “${b}”.`,
      );
    }
    if (o.savesDir && e.savesDir && normalizarRuta(o.savesDir) === normalizarRuta(e.savesDir)) {
      return elegir(
        `«${a}» está abierto y usa la misma carpeta de partidas: cerralo antes de abrir «${b}».`,
        `“${a}” is open and uses the same save folder: close it before opening “${b}”.`,
      );
    }
  }
  return null;
}

export function abierto(e: JuegoAbierto): void {
  abiertos = new Map(abiertos).set(e.id, e);
}

/** The game closed after these seconds; a very short run hints at a second instance. */
export function cerrado(id: string, segundos: number): void {
  const e = abiertos.get(id);
  if (!e) return;
  abiertos = new Map(abiertos);
  abiertos.delete(id);
  if (segundos < SALIDA_RAPIDA_S) {
    avisar(
      rellenar(
        elegir(
          '«{titulo}» se cerró enseguida ({segundos} s). Quizás ya había otra instancia del juego abierta: cerrala y probá de nuevo.',
          '“{titulo}” closed right away ({segundos} s). Maybe another instance of the game was already open: close it and try again.',
        ),
        { titulo: e.titulo, segundos },
      ),
      'alerta',
    );
  }
}

export const abiertosAhora = (): JuegoAbierto[] => [...abiertos.values()];

/** Tests start with nothing open. */
export function reiniciarParaPruebas(): void {
  abiertos = new Map();
}
