// The news REST calls, and the friends and community record the comments need.
import { comunidadEnVivo } from '../../lib/comunidad';
import { API_BASE } from '../../lib/config';
import { json, pedir } from '../../lib/rest';
import * as sesion from '../../lib/sesion';

export interface Noticia {
  id: string;
  titulo: string;
  tituloEn?: string;
  texto: string;
  textoEn?: string;
  imagen?: string | null;
  juego?: { slug: string; nombre: string; banner?: string; capsula?: string; portada?: string };
  lanzamiento?: boolean;
  etiqueta?: string;
  fecha: string;
  meGusta?: number;
  comentarios?: number;
}

export interface Comentario {
  id: string;
  autor: { id: string; usuario: string; avatar?: unknown; rol?: string } | null;
  creado: string;
  texto: string;
  oculto: boolean;
  puedoBorrar: boolean;
  mio: boolean;
}

export interface Comunidad {
  meGusta: number;
  yoMeGusta: boolean;
  comentarios: number;
  lista: Comentario[];
}

export interface Amigo {
  id: string;
  usuario: string;
  avatar: string | null;
}

const seg = encodeURIComponent;

export const lista = () => pedir<Noticia[]>('/noticias?limite=60').then((r) => (Array.isArray(r) ? r : []));
export const noticia = (id: string) => pedir<Noticia>(`/noticias/${seg(id)}`);
export const comunidad = (id: string) => pedir<Comunidad>(`/noticias/${seg(id)}/comunidad`);
export const meGusta = (id: string, si: boolean) =>
  pedir<{ meGusta: number; yoMeGusta: boolean }>(`/noticias/${seg(id)}/me-gusta`, { method: si ? 'PUT' : 'DELETE' });
export const comentar = (id: string, texto: string) =>
  pedir(`/noticias/${seg(id)}/comentarios`, { method: 'POST', body: json({ texto }) });
export const borrar = (id: string) => pedir(`/noticias/comentarios/${seg(id)}`, { method: 'DELETE' });
export const reportar = (id: string, motivo: string) =>
  pedir(`/noticias/comentarios/${seg(id)}/reportar`, { method: 'POST', body: json({ motivo }) });

/** A picture address: `url64` when present, else `url`, or the text itself. */
export function fotoDe(a: unknown): string | null {
  if (typeof a === 'string') return a || null;
  if (a && typeof a === 'object') {
    const o = a as { url64?: unknown; url?: unknown };
    if (typeof o.url64 === 'string' && o.url64) return o.url64;
    if (typeof o.url === 'string' && o.url) return o.url;
  }
  return null;
}

/** The friends of the live community store, else asked once. */
export async function amigos(): Promise<Amigo[]> {
  const vivos = comunidadEnVivo.estado().amigos;
  const lista = vivos.length
    ? vivos
    : await pedir<{ amigos?: { id: string; usuario: string; avatar?: unknown }[] }>('/comunidad/amigos').then((r) =>
        Array.isArray(r?.amigos) ? r.amigos : [],
      );
  return lista
    .filter((a) => a && typeof a.usuario === 'string')
    .map((a) => ({ id: a.id, usuario: a.usuario, avatar: fotoDe(a.avatar) }));
}

export type Participacion = 'si' | 'email' | 'suspendida';

/** Whether the user may like and comment: a verified email and no suspension. */
export async function participacion(): Promise<Participacion> {
  const yo: { emailVerificado?: unknown; suspension?: unknown } | null =
    comunidadEnVivo.estado().yo ?? (await pedir<{ emailVerificado?: unknown; suspension?: unknown }>('/comunidad/yo'));
  if (yo?.suspension) return 'suspendida';
  const verificado = typeof yo?.emailVerificado === 'boolean' ? yo.emailVerificado : sesion.get()?.user?.emailVerified === true;
  return verificado ? 'si' : 'email';
}

// Pictures come from the maker's servers over https; the API server's own address counts too, so
// a loopback stand-in shows them.
const seguro = (u: unknown): u is string =>
  typeof u === 'string' && (u.startsWith('https://') || u.startsWith(`${API_BASE}/`));

/** The first present picture of the item and its game. */
export function imagenDe(n: Noticia): string | null {
  for (const u of [n.imagen, n.juego?.banner, n.juego?.capsula, n.juego?.portada]) if (seguro(u)) return u;
  return null;
}

export function localizada(n: Noticia, en: boolean): { titulo: string; texto: string } {
  return {
    titulo: en && n.tituloEn ? n.tituloEn : n.titulo,
    texto: en && n.textoEn ? n.textoEn : n.texto ?? '',
  };
}

export type Seccion = 'portada' | 'lanzamientos' | 'actualizaciones' | 'tarvelan';

export function filtrar(lista: Noticia[], s: Seccion): Noticia[] {
  if (s === 'lanzamientos') return lista.filter((n) => n.lanzamiento);
  if (s === 'actualizaciones') return lista.filter((n) => n.etiqueta === 'actualizacion' && !n.lanzamiento);
  if (s === 'tarvelan') return lista.filter((n) => !n.juego);
  return lista;
}

/** The first paragraph, its line breaks as blanks. */
export const entradilla = (texto: string): string => (texto.split(/\n\s*\n/)[0] ?? '').replace(/\n/g, ' ').trim();
