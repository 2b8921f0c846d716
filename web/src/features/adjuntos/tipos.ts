// The attachment record inside a direct or group message.
import type { TipoAdjunto } from './reglas';

export interface Adjunto {
  id: string;
  tipo: TipoAdjunto;
  nombre: string;
  mime: string;
  bytes: number;
  ancho: number | null;
  alto: number | null;
  /** A thumbnail exists on the server. */
  miniatura: boolean;
  /** While its message is being sent: the picked file's object address (`id` is "local"). */
  local?: string;
}

/** The local copy shown while a message with this file is being sent. */
export function adjuntoLocal(archivo: File, tipo: TipoAdjunto): Adjunto {
  return {
    id: 'local',
    tipo,
    nombre: archivo.name,
    mime: archivo.type,
    bytes: archivo.size,
    ancho: null,
    alto: null,
    miniatura: false,
    local: URL.createObjectURL(archivo),
  };
}
