// Play sessions: starting an installed game through the shell, the bookkeeping while it runs, and
// its end (the play-session report, or the offline queue when the server cannot hear it).
import { elegir, rellenar } from '../../i18n/idioma';
import { decimales } from '../../i18n/formatos';
import * as ajustes from '../ajustes';
import * as almacen from '../almacen';
import { avisar } from '../avisos';
import { API_BASE } from '../config';
import * as conectividad from '../conectividad';
import { notifEscritorio, setJugando } from '../notificaciones/compuertas';
import { ganchos as ganchosAvisos } from '../notificaciones/ganchos';
import { aTexto, enShell, invoke, listen } from '../puente';
import { ApiError, pedir } from '../rest';
import * as biblioteca from '../juegos/biblioteca';
import * as cacheCatalogo from '../juegos/cacheCatalogo';
import * as catalogo from '../juegos/catalogo';
import * as ejecucion from '../juegos/ejecucion';
import * as ganchos from '../juegos/ganchos';
import type { InstalledGame } from '../juegos/tipos';
import * as abiertos from './abiertos';
import * as cola from './cola';
import { anunciarJugando } from './presencia';

export const CLAVE_ULTIMO_USO = 'tarvelan.ultimoUso';
/** Seconds reported for a start that failed: long enough that no short-exit warning follows. */
export const SEGUNDOS_FALLO = 99;

const seg = encodeURIComponent;

export interface AvatarNuevo {
  id: string;
  nombre: string;
}

// The avatar service takes over what an unlock means; until it is there a toast tells the user.
let alDesbloquear: (nuevos: AvatarNuevo[]) => void = (nuevos) => {
  for (const a of nuevos) {
    avisar(elegir(`¡Nuevo avatar desbloqueado! «${a.nombre}»`, `New avatar unlocked! “${a.nombre}”`), 'ok');
  }
};

/** The avatar service registers what to do with avatars a play session unlocked; answers the undo. */
export function fijarAlDesbloquearAvatares(f: (nuevos: AvatarNuevo[]) => void): () => void {
  const previo = alDesbloquear;
  alDesbloquear = f;
  return () => {
    if (alDesbloquear === f) alDesbloquear = previo;
  };
}

/** Title of a game in the cached catalogue, else its id. */
export async function tituloCatalogo(slug: string): Promise<string> {
  const titulo = (await cacheCatalogo.datos(slug))?.titulo;
  return typeof titulo === 'string' && titulo ? titulo : slug;
}

export function necesitaConexion(titulo: string): string {
  return rellenar(
    elegir(
      '{titulo} necesita conexión a Internet: no se puede jugar en modo sin conexión.',
      '{titulo} needs an Internet connection: it cannot be played in offline mode.',
    ),
    { titulo },
  );
}

/** The launch token, or null when the server cannot be reached (status 0) or gave the game up (410). */
export async function pedirTokenLanzamiento(slug: string): Promise<string | null> {
  try {
    const r = await pedir<{ token?: unknown }>(`/games/${seg(slug)}/launch-token`, { method: 'POST' });
    return typeof r?.token === 'string' ? r.token : '';
  } catch (e) {
    if (e instanceof ApiError && (e.status === 0 || e.status === 410)) return null;
    throw e;
  }
}

export function entradaRegistro(slug: string, titulo: string, i: InstalledGame): abiertos.JuegoAbierto {
  return { id: slug, titulo, exePath: i.exePath, savesDir: i.savesDir ?? null, slug };
}

/** Start of a play session, shared with games that attach themselves through the channel. */
export function inicioSesion(entrada: abiertos.JuegoAbierto, modo: ejecucion.Modo): void {
  ejecucion.marcar(entrada.slug, entrada.titulo, modo);
  abiertos.abierto(entrada);
  if (modo === 'online') anunciarJugando(entrada.slug);
  almacen.set(CLAVE_ULTIMO_USO, { ...almacen.get<Record<string, number>>(CLAVE_ULTIMO_USO, {}), [entrada.slug]: Date.now() });
}

const overlayActivo = () => ajustes.leer('overlayActivo');

export function inicioOverlay(slug: string, titulo: string): void {
  // With the overlay off, do-not-disturb while playing stays out of the way.
  if (!overlayActivo()) return;
  setJugando(true);
  notifEscritorio.setJuegoConOverlay(true);
  if (enShell()) {
    invoke('overlay_juego_iniciado', { gameId: slug, titulo }).catch((e) => console.warn('[Tarvelan] overlay:', e));
  }
}

const primeroQueQueda = (): string | null => ejecucion.running().values().next().value ?? null;

/** Starts the installed game, or does nothing when it runs already; rejects with the user's text. */
export async function play(slug: string, titulo: string = slug): Promise<void> {
  const inst = biblioteca.isInstalled(slug);
  if (!inst) throw new Error(elegir('El juego no está instalado.', 'The game is not installed.'));
  const act = ganchos.get().actualizacionPendiente?.(slug);
  if (act?.obligatoria) {
    throw new Error(
      rellenar(
        elegir(
          'La versión {version} es obligatoria: la instalada ({instalada}) ya no puede jugar online. Actualizá para seguir jugando.',
          'Version {version} is required: the installed one ({instalada}) can no longer play online. Update to keep playing.',
        ),
        { version: act.version, instalada: act.instalada || inst.version },
      ),
    );
  }
  if (ejecucion.corriendo(slug)) return;
  const entrada = entradaRegistro(slug, titulo, inst);
  const choque = abiertos.conflicto(entrada);
  if (choque) throw new Error(choque);
  if (!enShell()) {
    console.info(`[Tarvelan] (navegador) lanzaría ${inst.exePath}`);
    return;
  }
  const env: Record<string, string> = { TARVELAN_GAME_ID: slug, TARVELAN_API_URL: API_BASE };
  let modo: ejecucion.Modo = conectividad.estaOffline() ? 'offline' : 'online';
  if (modo === 'online') {
    const token = await pedirTokenLanzamiento(slug);
    if (token === null) modo = 'offline';
    else env.TARVELAN_LAUNCH_TOKEN = token;
  }
  if (modo === 'offline') {
    if (await catalogo.requiereConexion(slug)) throw new Error(necesitaConexion(titulo));
    env.TARVELAN_OFFLINE = '1';
  }
  // The token request gave another start of the same game time to get here first.
  if (ejecucion.corriendo(slug)) return;
  inicioSesion(entrada, modo);
  try {
    await invoke('launch_game', { gameId: slug, path: inst.exePath, env, args: inst.launchArgs ?? [] });
  } catch (e) {
    ejecucion.desmarcar(slug);
    abiertos.cerrado(slug, SEGUNDOS_FALLO);
    anunciarJugando(primeroQueQueda());
    throw new Error(aTexto(e));
  }
  inicioOverlay(slug, titulo);
}

/**
 * The play-session end report. True when the server heard it; false when it did not (no network,
 * or a 5xx, 408 or 429 answer), so the session goes to the offline queue instead.
 */
export async function finSesion(slug: string): Promise<boolean> {
  try {
    const r = await pedir<{ nuevos?: unknown }>(`/games/${seg(slug)}/sesion/fin`, { method: 'POST' });
    const nuevos = (Array.isArray(r?.nuevos) ? r.nuevos : []).filter(
      (a): a is AvatarNuevo => !!a && typeof a === 'object' && typeof (a as AvatarNuevo).id === 'string',
    );
    if (nuevos.length > 0) {
      try {
        alDesbloquear(nuevos.map((a) => ({ id: a.id, nombre: typeof a.nombre === 'string' ? a.nombre : a.id })));
      } catch (e) {
        console.warn('[Tarvelan] avatares:', e);
      }
    }
    return true;
  } catch (e) {
    if (!(e instanceof ApiError)) return false;
    return !(e.status === 0 || e.status >= 500 || e.status === 408 || e.status === 429);
  }
}

export interface SalidaJuego {
  gameId: string;
  code: number | null;
  seconds: number;
}

/** A game ended ("game-exited"). Review builds ("rev:…") are the review screen's. */
export async function alSalir(p: SalidaJuego): Promise<void> {
  const gameId = p?.gameId;
  if (typeof gameId !== 'string' || gameId.startsWith('rev:')) return;
  const segundos = Number(p.seconds) || 0;
  const modo = ejecucion.desmarcar(gameId) ?? 'online';
  abiertos.cerrado(gameId, segundos);
  anunciarJugando(primeroQueQueda());
  console.info(`[Tarvelan] ${gameId} se cerró (código ${p.code}, ${segundos}s, ${modo})`);
  if (enShell()) invoke('overlay_juego_cerrado', { gameId }).catch(() => {});
  const quedan = ejecucion.running().size > 0;
  notifEscritorio.setJuegoConOverlay(quedan && overlayActivo());
  setJugando(quedan);

  let entregado = false;
  if (modo === 'online' && !conectividad.estaOffline()) entregado = await finSesion(gameId);
  if (!entregado) {
    await cola.sesion(gameId, segundos).catch((e) => console.warn('[Tarvelan] cola sin conexión:', e));
  }
}

let escuchando = false;

/** Listens to game exits once per page load. */
export function escucharSalidas(): void {
  if (escuchando) return;
  escuchando = true;
  void listen<SalidaJuego>('game-exited', (e) => void alSalir(e.payload));
}

/** The library's play button. */
export function registrarJugar(): () => void {
  return ganchos.registrar({ jugar: (juego) => play(juego.id, juego.title) });
}

/** Back online: send the queue and tell what it added. */
export async function sincronizarYAvisar(textoSincronizado: () => string): Promise<void> {
  const r = await cola.sincronizar();
  if (!r || (r.logros <= 0 && r.segundos <= 0)) return;
  // A few minutes offline round to "0.0 h": with no achievement either there is nothing to tell.
  const horas = Math.round(r.segundos / 360) / 10;
  if (r.logros > 0 || horas > 0) avisar(rellenar(textoSincronizado(), { l: r.logros, h: decimales(horas) }), 'ok');
  try {
    await ganchosAvisos().revisarAvatares?.();
  } catch {
    /* el próximo chequeo lo ve */
  }
}

/** Tests start listening again on a new fake bridge. */
export function reiniciarParaPruebas(): void {
  escuchando = false;
}
