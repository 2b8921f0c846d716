import { crearHub } from './hub';

export interface Aviso {
  id: number;
  texto: string;
  tipo: 'ok' | 'alerta';
  accion?: { texto: string; hacer: () => void };
}

const DURACION_MS = 15_000;
const hub = crearHub();
let lista: Aviso[] = [];
let siguiente = 1;

export const subscribe = hub.subscribe;
export const avisos = () => lista;

export function quitar(id: number): void {
  lista = lista.filter((a) => a.id !== id);
  hub.emit();
}

export function avisar(texto: string, tipo: Aviso['tipo'] = 'alerta', accion?: Aviso['accion']): number {
  const id = siguiente++;
  lista = [...lista, { id, texto, tipo, accion }];
  hub.emit();
  setTimeout(() => quitar(id), DURACION_MS);
  return id;
}
