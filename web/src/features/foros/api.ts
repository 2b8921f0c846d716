// The forum REST calls.
import { json, pedir } from '../../lib/rest';
import * as comunidad from '../../lib/comunidad/area';

export interface Seccion {
  id: string;
  nombre: string;
  nombreEn?: string;
  soloAdmin?: boolean;
}

export interface Foro {
  id: string;
  nombre: string;
  nombreEn?: string;
  portada?: string;
  hilos?: number;
  ultimaActividad?: string;
}

export type Publicar = 'si' | 'email_sin_verificar' | 'suspendido' | string;

export interface DetalleForo {
  id: string;
  nombre: string;
  nombreEn?: string;
  publicar: Publicar;
  secciones: Seccion[];
  puedoModerar: boolean;
}

export interface ResumenHilo {
  id: string;
  titulo: string;
  fijado: boolean;
  cerrado: boolean;
  seccion: string;
  autor: { usuario: string } | null;
  creado: string;
  respuestas: number;
  meSirve: number;
  ultimaPublicacion: string;
}

export interface Autor {
  id?: string;
  usuario: string;
  avatar?: string | null;
  rol?: string;
}

export interface Publicacion {
  id: string;
  autor: Autor | null;
  creado: string;
  editado: boolean;
  oculta: boolean;
  texto: string;
  cita?: { autor: string | null; extracto: string | null };
  meSirve: number;
  yoMeSirve: boolean;
  editableHasta?: string;
  inicial?: boolean;
}

export interface Hilo {
  id: string;
  titulo: string;
  foro: { id: string; nombre: string; nombreEn?: string; secciones: Seccion[] };
  seccion: string;
  fijado: boolean;
  cerrado: boolean;
  respuestas: number;
  meSirve: number;
  puedoResponder: boolean;
  puedoModerar: boolean;
}

export type Orden = 'recientes' | 'populares' | 'sin_respuesta';

export const MAX_TEXTO = 10_000;
export const MAX_TITULO = 120;
export const MAX_BUSQUEDA = 100;
export const MAX_MOTIVO = 500;

const seg = encodeURIComponent;

export const foros = () => pedir<{ foros: Foro[] }>('/foros').then((r) => (Array.isArray(r?.foros) ? r.foros : []));

export const foro = (id: string) => pedir<DetalleForo>(`/foros/${seg(id)}`);

export function hilos(id: string, f: { orden: Orden; pagina: number; seccion?: string; q?: string }) {
  const q = new URLSearchParams({ orden: f.orden, pagina: String(f.pagina) });
  if (f.seccion) q.set('seccion', f.seccion);
  if (f.q) q.set('q', f.q);
  return pedir<{ hilos: ResumenHilo[]; paginas: number }>(`/foros/${seg(id)}/hilos?${q}`);
}

export const nuevoHilo = (id: string, datos: { seccion: string; titulo: string; texto: string }) =>
  pedir<{ id: string }>(`/foros/${seg(id)}/hilos`, { method: 'POST', body: json(datos) });

/** One page of a thread; the unread count is refreshed after it. */
export async function hilo(id: string, pagina = 1) {
  try {
    return await pedir<{ hilo: Hilo; publicaciones: Publicacion[]; paginas: number }>(
      `/hilos/${seg(id)}?pagina=${pagina}`,
    );
  } finally {
    void comunidad.contar();
  }
}

export const responder = (id: string, texto: string, citaId?: string) =>
  pedir<{ pagina: number }>(`/hilos/${seg(id)}/respuestas`, {
    method: 'POST',
    body: json(citaId ? { texto, citaId } : { texto }),
  });

export const moderar = (id: string, cambios: { fijado: boolean } | { cerrado: boolean }) =>
  pedir(`/hilos/${seg(id)}`, { method: 'PATCH', body: json(cambios) });

export const editar = (id: string, texto: string) =>
  pedir(`/publicaciones/${seg(id)}`, { method: 'PATCH', body: json({ texto }) });

export const meSirve = (id: string, si: boolean) =>
  pedir<{ meSirve: number; yoMeSirve: boolean }>(`/publicaciones/${seg(id)}/me-sirve`, { method: si ? 'PUT' : 'DELETE' });

export const reportar = (id: string, motivo: string) =>
  pedir<{ message?: string }>(`/publicaciones/${seg(id)}/reportar`, { method: 'POST', body: json({ motivo }) });
