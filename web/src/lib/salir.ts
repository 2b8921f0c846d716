import { crearHub } from './hub';

export interface PedidoSalir {
  /** Titles of the running games. */
  juegos: string[];
  /** A user-started download job is downloading, retrying, verifying or installing. */
  descargando: boolean;
}

const hub = crearHub();
let pedido: PedidoSalir | null = null;

export const subscribe = hub.subscribe;
export const pedidoActual = () => pedido;

/** The desktop integration asks before quitting while something would be lost. */
export function pedirSalir(p: PedidoSalir): void {
  pedido = p;
  hub.emit();
}

export function cerrarPedido(): void {
  pedido = null;
  hub.emit();
}
