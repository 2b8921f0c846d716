import { elegir } from '../i18n/idioma';
import * as almacen from './almacen';
import { avisar } from './avisos';
import { crearHub } from './hub';
import { aTexto, emit, enShell, invoke, listen } from './puente';

export interface Usuario {
  id: string;
  username: string;
  email: string;
  level: number;
  role: string;
  avatar: unknown;
  emailVerified: boolean;
  [otro: string]: unknown;
}

export interface Sesion {
  token: string;
  refreshToken?: string;
  user: Usuario;
}

const CLAVE_LOCAL = 'tarvelan.session';
const hub = crearHub();
let actual: Sesion | null = null;
let texto = 'null';
let escuchando = false;
// The page renders when the first load ends; a later load (a retry after a locked keyring) must
// not overwrite what the user did meanwhile.
let cargada = false;
// The shell refuses to make a new key while data encrypted with the lost one remain: no session
// is kept until the player does something, so they are told once, not silently signed out.
const SIN_CLAVE = 'No se encontró la clave del almacén seguro';
let avisadoSinClave = false;

function valida(v: unknown): Sesion | null {
  if (!v || typeof v !== 'object') return null;
  const s = v as Sesion;
  return typeof s.token === 'string' && s.user && typeof s.user === 'object' ? s : null;
}

function desdeTexto(t: unknown): Sesion | null {
  if (typeof t !== 'string' || !t) return null;
  try {
    return valida(JSON.parse(t));
  } catch {
    return null;
  }
}

export const alCambiar = hub.subscribe;

export function get(): Sesion | null {
  return actual;
}

/** The saved session, null when there is none, undefined when the store could not be read. */
async function leerGuardada(): Promise<Sesion | null | undefined> {
  if (!enShell()) return valida(almacen.get<unknown>(CLAVE_LOCAL, null));
  try {
    return desdeTexto(await invoke<string | null>('seguro_leer', { nombre: 'sesion' }));
  } catch {
    return undefined;
  }
}

async function persistir(s: Sesion | null): Promise<void> {
  if (!enShell()) {
    if (s) almacen.set(CLAVE_LOCAL, s);
    else almacen.remove(CLAVE_LOCAL);
    return;
  }
  try {
    if (s) await invoke('seguro_guardar', { nombre: 'sesion', valor: JSON.stringify(s) });
    else await invoke('seguro_borrar', { nombre: 'sesion' });
  } catch (e) {
    console.warn('[Tarvelan] No se pudo guardar la sesión en el almacén seguro:', e);
    if (s && !avisadoSinClave && aTexto(e).startsWith(SIN_CLAVE)) {
      avisadoSinClave = true;
      avisar(
        elegir(
          'Tarvelan no va a recordar tu sesión: no encuentra la clave del almacén seguro (ni en el llavero del sistema ni en su archivo) y hay datos guardados con ella, que no se borran. Si tu escritorio tenía un llavero, abrilo o instalalo (por ejemplo, GNOME Keyring) y volvé a abrir Tarvelan; mientras tanto vas a tener que ingresar en cada inicio.',
          'Tarvelan will not remember your session: the secure store’s key is missing (neither in the system keyring nor in its file) and there is data saved with it, which is not deleted. If your desktop had a keyring, unlock or install it (for example GNOME Keyring) and open Tarvelan again; until then you will have to sign in at every start.',
        ),
      );
    }
  }
}

export async function set(s: Sesion | null): Promise<void> {
  cargada = true;
  actual = s;
  texto = JSON.stringify(s);
  hub.emit();
  await persistir(s);
  if (enShell()) await emit('sesion-cambio', null).catch(() => {});
}

export async function cargar(): Promise<Sesion | null> {
  let s = (await leerGuardada()) ?? null;
  if (cargada) return actual;
  cargada = true;
  if (enShell()) {
    // Older builds kept the session in local storage: move it into the secure store once.
    const vieja = valida(almacen.get<unknown>(CLAVE_LOCAL, null));
    if (vieja && !s) {
      s = vieja;
      await persistir(vieja);
    }
    almacen.remove(CLAVE_LOCAL);
    if (!escuchando) {
      escuchando = true;
      await listen('sesion-cambio', () => void recargar()).catch(() => {
        escuchando = false;
      });
    }
  }
  actual = s;
  texto = JSON.stringify(s);
  hub.emit();
  return s;
}

export async function recargar(): Promise<void> {
  const s = await leerGuardada();
  // A store that cannot be read says nothing about the session: the shell sends this page's own
  // "sesion-cambio" back to it too, and a sign-in the store could not keep must not end there.
  if (s === undefined) return;
  const t = JSON.stringify(s);
  if (t === texto) return;
  actual = s;
  texto = t;
  hub.emit();
}

/** Tests start from a clean state. */
export function reiniciarParaPruebas(): void {
  actual = null;
  texto = 'null';
  escuchando = false;
  cargada = false;
}
