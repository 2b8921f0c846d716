// Coin balance of the signed-in user; null until loaded and while signed out.
import { crearHub } from '../hub';
import { pedir } from '../rest';
import { locale } from '../../i18n/idioma';
import { formatoNumero } from '../../i18n/formatos';

export interface Saldo {
  total: string;
  compradas: string;
  regalo: string;
  texto: string;
}

const hub = crearHub();
let actual: Saldo | null = null;
let enCurso: Promise<void> | null = null;
let fallo = false;
// A balance asked before a sign-out must not come back after it.
let generacion = 0;

export const subscribe = hub.subscribe;
export const saldo = (): Saldo | null => actual;

/** One request at a time; a failure leaves the balance as it was. */
export function cargar(): Promise<void> {
  if (!enCurso) {
    const mia = generacion;
    enCurso = pedir<{ saldo?: Saldo }>('/coins')
      .then((r) => {
        if (mia !== generacion || !r?.saldo) return;
        fallo = false;
        actual = r.saldo;
        hub.emit();
      })
      .catch(() => {
        if (mia === generacion) fallo = true;
      })
      .finally(() => {
        if (mia === generacion) enCurso = null;
      });
  }
  return enCurso;
}

/** Loads again when the last load failed (back online after a start without the server). */
export function reintentar(): Promise<void> {
  return fallo ? cargar() : Promise.resolve();
}

export function limpiar(): void {
  generacion++;
  fallo = false;
  enCurso = null;
  actual = null;
  hub.emit();
}

/** An amount as shown: its integer part in the current locale and "TVC". */
export function formatoMonedas(valor: unknown): string {
  const n = Math.trunc(Number(valor));
  return `${formatoNumero(locale()).format(Number.isFinite(n) ? n : 0)} TVC`;
}
