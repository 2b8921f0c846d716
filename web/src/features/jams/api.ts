// The jam REST calls.
import { json, pedir } from '../../lib/rest';

export const CATEGORIAS = ['diversion', 'arte', 'sonido', 'tema', 'general'] as const;
export type Categoria = (typeof CATEGORIAS)[number];
export type Voto = Record<Categoria, number>;

export interface EntradaJam {
  id: string;
  puesto?: number;
  juego: { slug: string; nombre: string; imagen?: string; plataformas?: string[]; tipo?: string };
  equipo: { nombre: string; miembros: string[] };
  puntajes: Partial<Record<Categoria, number | null>> | null;
  votos?: number;
  versionJam?: Record<string, string>;
  puedoVotar?: boolean;
  motivoNoVoto?: string;
  jugadoSegundos?: number;
  miVoto?: Voto;
}

export interface Jam {
  id: string;
  slug: string;
  nombre: string;
  fase: string;
  tema?: string;
  entradas?: number | EntradaJam[];
  inicio?: string;
  finEntregas?: string;
  inicioVotacion?: string;
  finVotacion?: string;
  resultados?: boolean;
  miEquipo?: { nombre: string; entrada?: { juego?: { nombre?: string } } };
  reglas?: string;
  premios?: string;
  ajustes?: { antiguedadMinimaDias?: number; minutosMinimosVoto?: number };
  terminos?: { borrador?: boolean; puntos?: string[]; puntosEn?: string[] };
}

const seg = encodeURIComponent;

export const jams = () => pedir<{ jams: Jam[] }>('/jams').then((r) => (Array.isArray(r?.jams) ? r.jams : []));
export const jam = (slug: string) => pedir<Jam>(`/jams/${seg(slug)}`);
export const votar = (slug: string, entrada: string, voto: Voto) =>
  pedir(`/jams/${seg(slug)}/entradas/${seg(entrada)}/voto`, { method: 'PUT', body: json(voto) });
