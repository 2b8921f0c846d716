import { elegir } from '../../i18n/idioma';
import { crearListaConPlazos } from './plazos';
import { sonarTarjeta } from './sonidos';
import type { Amigo, Presencia } from './tipos';

export type TipoTarjeta = 'conexion' | 'juego' | 'desconexion' | 'grupo';

export interface TarjetaAmigo {
  id: number;
  tipo: TipoTarjeta;
  amigo: Amigo | null;
  texto: string;
  portada: string | null;
  cuantos?: number;
  hora: number;
}

export const MAX_TARJETAS = 3;
export const VIDA_TARJETA_MS = 5_000;
export const VENTANA_GRUPO_MS = 2_500;
export const REGRESO_RAPIDO_MS = 300_000;

const cartas = crearListaConPlazos<TarjetaAmigo>(MAX_TARJETAS, VIDA_TARJETA_MS);

export const textoGrupo = (cuantos: number) =>
  elegir(`${cuantos} amigos se conectaron`, `${cuantos} friends signed in`);

export const tarjetasAmigos = {
  subscribe: cartas.subscribe,
  tarjetas: cartas.lista,
  cerrar: cartas.cerrar,

  /** Sign-ins that pile up within 2.5 s fold into one "{n} friends" card, silently. */
  agregar(tipo: Exclude<TipoTarjeta, 'grupo'>, amigo: Amigo, texto: string, portada: string | null): void {
    const ahora = Date.now();
    const lista = cartas.lista();
    if (tipo === 'conexion' && lista.length >= MAX_TARJETAS) {
      const recientes = lista.filter((t) => (t.tipo === 'conexion' || t.tipo === 'grupo') && ahora - t.hora < VENTANA_GRUPO_MS);
      if (recientes.length) {
        const destino = recientes.find((t) => t.tipo === 'grupo') ?? recientes[recientes.length - 1];
        const cuantos = (destino.cuantos ?? 1) + 1;
        const unida: TarjetaAmigo = { ...destino, tipo: 'grupo', amigo: null, portada: null, cuantos, hora: ahora, texto: textoGrupo(cuantos) };
        cartas.reemplazar(unida);
        return;
      }
    }
    cartas.agregar({ id: cartas.nuevoId(), tipo, amigo, texto, portada, hora: ahora });
    sonarTarjeta();
  },
};

/**
 * Kind of card a presence change makes, if any. A friend back within 5 minutes of going offline
 * makes no sign-in card.
 */
export function clasificarPresencia(
  anterior: Presencia | null | undefined,
  nueva: Presencia,
  ultimaSalida: number | undefined,
  ahora: number,
): Exclude<TipoTarjeta, 'grupo'> | null {
  const antes = anterior?.estado === 'desconectado';
  const ahoraFuera = nueva.estado === 'desconectado';
  if (antes && !ahoraFuera) {
    if (ultimaSalida !== undefined && ahora - ultimaSalida < REGRESO_RAPIDO_MS) return null;
    return nueva.juego ? 'juego' : 'conexion';
  }
  if (!antes && ahoraFuera) return 'desconexion';
  if (!ahoraFuera && nueva.juego && nueva.juego.slug !== anterior?.juego?.slug) return 'juego';
  return null;
}

const salidas = new Map<string, number>();

/** Classifies and then remembers when the friend went offline. */
export function cambioPresencia(
  amigoId: string,
  anterior: Presencia | null | undefined,
  nueva: Presencia,
  ahora = Date.now(),
): Exclude<TipoTarjeta, 'grupo'> | null {
  const tipo = clasificarPresencia(anterior, nueva, salidas.get(amigoId), ahora);
  if (nueva.estado === 'desconectado') salidas.set(amigoId, ahora);
  return tipo;
}
