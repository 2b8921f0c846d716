/** A server notification; local notices made by the page take the same form. */
export interface Notificacion {
  id: string;
  tipo: string;
  texto: string;
  datos: Record<string, unknown>;
  cantidad: number;
  leida: boolean;
  fecha: string;
  local?: boolean;
}

/** Where a notice takes the user; the page installs the function that gets there. */
export type Destino =
  | { a: 'biblioteca'; juego?: string }
  | { a: 'tienda'; juego?: string }
  | { a: 'chat'; usuario: string }
  | { a: 'solicitudes' }
  | { a: 'hilo'; hilo: string }
  | { a: 'noticia'; id: string }
  | { a: 'capturas' }
  | { a: 'avatares' }
  | { a: 'externo'; url: string };

export interface Presencia {
  estado: 'conectado' | 'ausente' | 'desconectado' | string;
  juego: { slug: string; nombre: string } | null;
  desde?: string;
  movil?: boolean;
}

/** The fields of a friend record that notices use. */
export interface Amigo {
  id: string;
  usuario: string;
  avatar?: { url?: string; url64?: string } | null;
  presencia?: Presencia;
  [otro: string]: unknown;
}
