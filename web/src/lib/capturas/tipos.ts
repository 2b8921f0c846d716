// Capture records as the shell lists them, and the community's shared pictures and videos.

export interface Captura {
  id: string;
  juego: string;
  /** "clip" for a video; anything else is a screenshot. */
  tipo: string;
  archivo: string;
  miniatura: string;
  ancho: number;
  alto: number;
  duracionMs: number | null;
  bytes: number;
  miniaturaBytes: number;
  creado: number;
  /** Community item id once uploaded. */
  subido: string | null;
}

export type Visibilidad = 'publico' | 'amigos' | 'privado';

export interface ComentarioMedio {
  id: string;
  autor: { usuario: string } | null;
  texto: string;
  oculto: boolean;
  puedoBorrar: boolean;
}

export interface Medio {
  id: string;
  tipo: string;
  titulo: string | null;
  miniatura: string | null;
  archivo: string | null;
  duracionMs: number | null;
  autor: { usuario: string; avatar: { url?: string; url64?: string } | null };
  meGusta: number;
  yoMeGusta: boolean;
  comentarios: number;
  mio: boolean;
  comentariosLista?: ComentarioMedio[];
}

export interface PaginaMedios {
  medios: Medio[];
  paginas: number;
}

export interface MisMedios {
  medios: Medio[];
  usado: number;
  limite: number;
}

/** Payload of the "capturas" event. */
export interface EventoCaptura {
  tipo: 'captura' | 'clip' | 'clip-grabando' | 'error' | string;
  datos: unknown;
}

export interface EstadoVertical {
  listo: boolean;
  bytesDescarga: number;
  windows: boolean;
}

export interface OpcionesVertical {
  inicioMs: number;
  finMs: number;
  encuadre: 'centro' | 'accion' | 'completo';
  textos: string | null;
}

export interface Exportado {
  ruta: string;
  bytes: number;
  duracionMs: number;
}

export type ProgresoVertical =
  | { fase: 'descargando'; hecho: number; total: number }
  | { fase: 'instalando' }
  | { fase: 'analizando' }
  | { fase: 'exportando'; progreso: number };

export const esClip = (c: { tipo: string }) => c.tipo === 'clip';
