// Parental control: who may see which game, and the PIN that guards the setting. Only a salted
// PBKDF2 hash of the PIN is kept; wrong PINs are counted in memory and lock verification a while.
import * as ajustes from '../../lib/ajustes';
import type { Parental } from '../../lib/ajustes';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';

export const ITERACIONES = 150_000;
export const MAX_FALLOS = 5;
export const BLOQUEO_MS = 60_000;
export const EDADES = [3, 7, 12, 16, 18] as const;
export const PIN_VALIDO = /^\d{4,6}$/;

export class ErrorParental extends Error {}

/** Off lets everything through; on, only games rated at most the chosen age. */
export function permite(juego: Pick<EntradaCatalogo, 'rating'>, p: Parental = ajustes.get().parental): boolean {
  if (!p.enabled) return true;
  const edad = juego.rating?.edad;
  return typeof edad === 'number' && edad <= p.maxAge;
}

export function filtrar<T extends Pick<EntradaCatalogo, 'rating'>>(lista: T[], p: Parental = ajustes.get().parental): T[] {
  return p.enabled ? lista.filter((j) => permite(j, p)) : lista;
}

/** Entries of a store tab the filter took out: in the full catalogue but not in the filtered one. */
export function ocultos(
  todo: readonly Pick<EntradaCatalogo, 'kind' | 'unavailable'>[],
  visibles: readonly Pick<EntradaCatalogo, 'kind' | 'unavailable'>[],
  tipo: 'juego' | 'software',
): number {
  const cuenta = (l: typeof todo) =>
    l.filter((e) => !e.unavailable && (tipo === 'software' ? e.kind === 'software' : e.kind !== 'software')).length;
  return Math.max(0, cuenta(todo) - cuenta(visibles));
}

const hex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');

/** PBKDF2-SHA-256 of the PIN; the salt is the hex text itself (its UTF-8 bytes), not the bytes it spells. */
export async function hashPin(pin: string, sal: string): Promise<string> {
  const cod = new TextEncoder();
  const clave = await crypto.subtle.importKey('raw', cod.encode(pin), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: cod.encode(sal), iterations: ITERACIONES },
    clave,
    256,
  );
  return hex(new Uint8Array(bits));
}

export function nuevaSal(): string {
  return hex(crypto.getRandomValues(new Uint8Array(16)));
}

/** Its time does not depend on where the first difference lies. */
export function igualesConstante(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let d = 0;
  for (let i = 0; i < a.length; i++) d |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return d === 0;
}

// Verification state of this page: a reload starts over.
let fallos = 0;
let bloqueadoHasta = 0;
let reloj: () => number = () => Date.now();

/** Tests drive the lock with their own clock. */
export function reiniciarParaPruebas(ahora?: () => number): void {
  fallos = 0;
  bloqueadoHasta = 0;
  reloj = ahora ?? (() => Date.now());
}

export async function verificar(pin: string, p: Parental = ajustes.get().parental): Promise<void> {
  const restante = bloqueadoHasta - reloj();
  if (restante > 0) {
    throw new ErrorParental(
      elegirTexto(
        `Demasiados intentos. Probá de nuevo en ${Math.ceil(restante / 1000)} s.`,
        `Too many attempts. Try again in ${Math.ceil(restante / 1000)} s.`,
      ),
    );
  }
  const hash = await hashPin(pin, p.salt);
  if (p.pinHash && igualesConstante(hash, p.pinHash)) {
    fallos = 0;
    return;
  }
  fallos++;
  if (fallos >= MAX_FALLOS) {
    fallos = 0;
    bloqueadoHasta = reloj() + BLOQUEO_MS;
    throw new ErrorParental('PIN incorrecto. Control parental bloqueado por 1 minuto.');
  }
  const r = MAX_FALLOS - fallos;
  throw new ErrorParental(`PIN incorrecto (${r} intento${r === 1 ? '' : 's'} más).`);
}

function elegirTexto(es: string, en: string): string {
  return ajustes.get().language === 'en' ? en : es;
}

export async function activar(edad: number, pin: string, repetido: string): Promise<void> {
  if (!PIN_VALIDO.test(pin)) {
    throw new ErrorParental(elegirTexto('El PIN tiene que tener de 4 a 6 números.', 'The PIN must have 4 to 6 digits.'));
  }
  if (repetido !== pin) throw new ErrorParental('Los dos PIN no coinciden.');
  const salt = nuevaSal();
  const pinHash = await hashPin(pin, salt);
  ajustes.update({ parental: { enabled: true, maxAge: edad, salt, pinHash } });
}

export async function cambiarEdad(edad: number, pin: string): Promise<void> {
  await verificar(pin);
  ajustes.update({ parental: { ...ajustes.get().parental, maxAge: edad } });
}

export async function desactivar(pin: string): Promise<void> {
  await verificar(pin);
  ajustes.update({ parental: { enabled: false, maxAge: ajustes.get().parental.maxAge, pinHash: '', salt: '' } });
}
