// Shapes of the community API as the page reads them.

export type Conexion = 'apagado' | 'conectando' | 'reconectando' | 'conectado' | 'no_disponible';
export type EstadoPropio = 'conectado' | 'ausente' | 'invisible';

export interface Avatar {
  url?: string;
  url64?: string;
  /** The user's own upload (it can be reported). */
  propia?: boolean;
}

export interface Privacidad {
  solicitudes: 'todos' | 'nadie';
  mostrarJugando: boolean;
  mostrarUltimaConexion?: boolean;
  perfilPublico?: boolean;
}

export interface Yo {
  id: string;
  usuario: string;
  avatar: Avatar | null;
  codigoAmigo: string;
  emailVerificado: boolean;
  suspension: { hasta?: string | null; motivo?: string | null } | null;
  advertencias?: number;
  ultimaAdvertencia?: { motivo?: string | null } | null;
  privacidad: Privacidad;
  adjuntos?: { maxMB: number };
  llamadas?: unknown;
  pantalla?: unknown;
  [otro: string]: unknown;
}

export interface PresenciaAmigo {
  estado: 'conectado' | 'ausente' | 'desconectado' | string;
  juego: { slug: string; nombre: string } | null;
  desde?: string;
  movil?: boolean;
}

export interface Amigo {
  id: string;
  usuario: string;
  avatar: Avatar | null;
  presencia: PresenciaAmigo;
  noLeidos: number;
  ultimaConexion?: string | null;
  [otro: string]: unknown;
}

export interface Solicitud {
  id: string;
  usuario: { id: string; usuario: string; avatar: Avatar | null; nivel: number };
}

export interface Bloqueado {
  id: string;
  usuario: string;
}

/** The attachment record; its fields beyond these belong to the attachments module. */
export interface Adjunto {
  id: string;
  tipo: string;
  nombre: string;
  mime?: string;
  tamano?: number;
  ancho?: number | null;
  alto?: number | null;
  miniatura?: string | null;
  url?: string | null;
  [otro: string]: unknown;
}

export interface MensajeDirecto {
  id: string;
  de: string;
  para: string;
  texto: string;
  enviado: string;
  leido: string | null;
  adjunto: Adjunto | null;
  /** Being sent: the id starts with "tmp-". */
  pendiente?: boolean;
  /** Not sent: the reason. */
  error?: string;
  /** The picked file of a message being sent, for a retry. */
  archivo?: File | null;
}

export interface Chat {
  mensajes: MensajeDirecto[];
  hayMas: boolean;
  cargando: boolean;
  error: string | null;
  /** Direct chats: ms until which the friend counts as typing. Group chats keep their own map. */
  escribiendoHasta: number;
}

export type PestanaPanel = 'amigos' | 'grupos' | 'solicitudes';

export interface EstadoComunidad {
  yo: Yo | null;
  amigos: Amigo[];
  recibidas: Solicitud[];
  enviadas: Solicitud[];
  bloqueados: Bloqueado[];
  conexion: Conexion;
  error: string | null;
  chats: Record<string, Chat>;
  /** Open chat windows, oldest first: friend ids and "g:" + group id. */
  abiertos: string[];
  activo: string | null;
  minimizado: boolean;
  panel: boolean;
  /** The tab the panel opens on: the last one passed to `abrirPanel`. */
  pestanaPanel: PestanaPanel;
}
