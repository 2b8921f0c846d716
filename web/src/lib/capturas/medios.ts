// The community's shared pictures and videos on the API server.
import { json, pedir } from '../rest';
import type { Medio, MisMedios, PaginaMedios } from './tipos';

const id = (s: string) => encodeURIComponent(s);

export type OrdenGaleria = 'recientes' | 'populares';

export function galeria(juego: string, tipo: string, orden: OrdenGaleria, pagina: number): Promise<PaginaMedios> {
  const q = `juego=${id(juego)}&tipo=${id(tipo)}&orden=${orden}&pagina=${pagina}`;
  return pedir<PaginaMedios>(`/medios?${q}`);
}

export const mios = () => pedir<MisMedios>('/medios/mios');
export const detalle = (m: string) => pedir<Medio>(`/medios/${id(m)}`);

export const meGusta = (m: string, si: boolean) =>
  pedir<{ meGusta: number; yoMeGusta: boolean }>(`/medios/${id(m)}/me-gusta`, { method: si ? 'PUT' : 'DELETE' });

export const comentar = (m: string, texto: string) =>
  pedir<unknown>(`/medios/${id(m)}/comentarios`, { method: 'POST', body: json({ texto }) });

export const borrarComentario = (c: string) => pedir<unknown>(`/medios/comentarios/${id(c)}`, { method: 'DELETE' });

export const reportar = (m: string, motivo: string) =>
  pedir<unknown>(`/medios/${id(m)}/reportar`, { method: 'POST', body: json({ motivo }) });

export const reportarComentario = (c: string, motivo: string) =>
  pedir<unknown>(`/medios/comentarios/${id(c)}/reportar`, { method: 'POST', body: json({ motivo }) });

export const borrarMedio = (m: string) => pedir<unknown>(`/medios/${id(m)}`, { method: 'DELETE' });

/** No screen edits an item yet; the fields sent are those that changed. */
export const editar = (m: string, cambios: Partial<Pick<Medio, 'titulo'>> & { visibilidad?: string }) =>
  pedir<Medio>(`/medios/${id(m)}`, { method: 'PATCH', body: json(cambios) });
