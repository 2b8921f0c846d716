// Group chats as the API server and the community socket describe them.
import type { Adjunto } from '../adjuntos';

export type Rol = 'dueno' | 'admin' | 'miembro';

export interface MensajeGrupo {
  id: string;
  grupo: string;
  de: string | null;
  deUsuario: string | null;
  /** "texto", or "sistema" for what the server says about the group itself. */
  tipo: 'texto' | 'sistema' | string;
  texto: string;
  datos: unknown;
  enviado: string;
  adjunto: Adjunto | null;
  pendiente?: boolean;
  error?: string;
  /** The picked file of a message being sent, kept for a retry. */
  archivo?: File | null;
}

export interface Grupo {
  id: string;
  nombre: string;
  miembros: number;
  noLeidos: number;
  ultimoMensaje: MensajeGrupo | null;
  actividad: string;
}

export interface Miembro {
  id: string;
  usuario: string;
  avatar: { url?: string; url64?: string } | null;
  rol: Rol;
  leidoHasta?: string;
}

export interface DetalleGrupo {
  id: string;
  nombre: string;
  miRol: Rol;
  maximo: number;
  miembros: Miembro[];
}

export interface ChatGrupo {
  mensajes: MensajeGrupo[];
  hayMas: boolean;
  cargando: boolean;
  error: string | null;
  /** Member name -> ms until which they count as typing. */
  escribiendo: Record<string, number>;
}

export interface EstadoGrupos {
  grupos: Grupo[];
  detalles: Record<string, DetalleGrupo>;
  chats: Record<string, ChatGrupo>;
  noDisponible: boolean;
  cargado: boolean;
  error: string | null;
}
