import { crearHub } from '../hub';

/**
 * What later features plug in: the friends panel and chat, the avatar picker, the self-updater and
 * the catalogue. A hook left unset makes its button disappear or its target fall back.
 */
export interface Ganchos {
  chat?: (usuario: string) => void;
  solicitudes?: () => void;
  avatares?: () => void;
  responderSolicitud?: (solicitudId: string, aceptar: boolean) => Promise<unknown>;
  buscarActualizacion?: () => unknown;
  instalarActualizacion?: () => unknown;
  revisarAvatares?: () => unknown;
  /** Cover addresses of the catalogue by game id. */
  portadas?: () => Promise<Record<string, string>>;
}

const hub = crearHub();
let actuales: Ganchos = {};

export const subscribe = hub.subscribe;
export const ganchos = (): Ganchos => actuales;

/** Answers an operation that removes exactly the hooks it set, when still in place. */
export function fijarGanchos(nuevos: Ganchos): () => void {
  actuales = { ...actuales, ...nuevos };
  hub.emit();
  return () => {
    const quedan = { ...actuales };
    for (const k of Object.keys(nuevos) as (keyof Ganchos)[]) {
      if (quedan[k] === nuevos[k]) delete quedan[k];
    }
    actuales = quedan;
    hub.emit();
  };
}
