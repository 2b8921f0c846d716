import { crearHub } from './hub';

export interface Aviso {
  id: number;
  texto: string;
  tipo: 'ok' | 'alerta';
  accion?: { texto: string; hacer: () => void };
}

export const DURACION_MS = 15_000;
const hub = crearHub();
let lista: Aviso[] = [];
let siguiente = 1;
let duracion = DURACION_MS;

/** The overlay page keeps its toasts shorter, over the game. */
export function setDuracionAvisos(ms: number): void {
  duracion = ms;
}

export const subscribe = hub.subscribe;
export const avisos = () => lista;

export function quitar(id: number): void {
  if (!lista.some((a) => a.id === id)) return;
  lista = lista.filter((a) => a.id !== id);
  hub.emit();
}

export function avisar(texto: string, tipo: Aviso['tipo'] = 'alerta', accion?: Aviso['accion']): number {
  const id = siguiente++;
  lista = [...lista, { id, texto, tipo, accion }];
  hub.emit();
  setTimeout(() => quitar(id), duracion);
  return id;
}
