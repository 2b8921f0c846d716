// The community store: one state object, replaced on every change, with a change signal.
import { crearHub } from '../hub';
import type { EstadoComunidad } from './tipos';

export const INICIAL: EstadoComunidad = Object.freeze({
  yo: null,
  amigos: [],
  recibidas: [],
  enviadas: [],
  bloqueados: [],
  conexion: 'apagado',
  error: null,
  chats: {},
  abiertos: [],
  activo: null,
  minimizado: false,
  panel: false,
  pestanaPanel: 'amigos',
}) as EstadoComunidad;

const hub = crearHub();
let actual: EstadoComunidad = INICIAL;

export const subscribe = hub.subscribe;
export const estado = (): EstadoComunidad => actual;

export function fijar(cambio: Partial<EstadoComunidad> | ((e: EstadoComunidad) => Partial<EstadoComunidad>)): void {
  const parcial = typeof cambio === 'function' ? cambio(actual) : cambio;
  actual = { ...actual, ...parcial };
  hub.emit();
}

export function reiniciar(): void {
  actual = INICIAL;
  hub.emit();
}

/** Signals subscribers without a change (a typing mark ran out). */
export const avisarCambio = (): void => hub.emit();
