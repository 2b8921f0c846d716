// Pure rules of calls and sharing: phases, titles, the clock, who offers, whose signals count,
// the quality ladder and which shell frames get drawn.

export type TipoLlamada = 'directa' | 'grupo';
export type Fase = 'llamando' | 'en_curso';

export interface Llamada {
  id: string;
  tipo: TipoLlamada;
  participantes: string[];
  de: string;
  deUsuario?: string;
  grupo?: string;
  grupoNombre?: string;
  /** The callee of a direct call, when the server tells it. */
  para?: string;
  empezo: number;
  maximo?: number;
  fase?: Fase;
  titulo?: string;
  retomar?: boolean;
}

export type Destino = { para: string } | { grupo: string };

/** A direct call rings until its second person is in; a group call is live from the start. */
export function fase(l: Pick<Llamada, 'tipo' | 'participantes'>): Fase {
  return l.tipo === 'directa' && l.participantes.length < 2 ? 'llamando' : 'en_curso';
}

export interface Nombres {
  /** The own user id and name. */
  yo: { id: string; usuario: string } | null;
  amigo(id: string): string | undefined;
  miembro(id: string): string | undefined;
  grupo(id: string): string | undefined;
}

export function nombreDe(id: string, n: Nombres, vos: string): string {
  if (n.yo && id === n.yo.id) return n.yo.usuario || vos;
  return n.amigo(id) ?? n.miembro(id) ?? '…';
}

export function titulo(l: Llamada, n: Nombres, textos: { vos: string; grupo: string }): string {
  if (l.tipo === 'grupo') return l.grupoNombre || (l.grupo && n.grupo(l.grupo)) || textos.grupo;
  if (n.yo && l.de === n.yo.id) {
    const otro = l.para ?? l.participantes.find((p) => p !== n.yo!.id);
    return otro ? nombreDe(otro, n, textos.vos) : '…';
  }
  return l.deUsuario || nombreDe(l.de, n, textos.vos);
}

/** 0:05, 12:34, 1:02:03. */
export function duracion(empezo: number, ahora: number): string {
  const n = Math.max(0, Math.floor((ahora - empezo) / 1000));
  const h = Math.floor(n / 3600);
  const m = Math.floor((n % 3600) / 60);
  const s = String(n % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

/** A speaking mark between the monitor's readings: whether it is on, and readings in a row under it. */
export interface Marca {
  habla: boolean;
  bajo: number;
}
export const SIN_HABLA: Marca = { habla: false, bajo: 0 };
/** Readings in a row, at the monitor's 200 ms, under half the threshold that turn a mark off. */
export const LECTURAS_SILENCIO = 3;

/**
 * The mark goes on above the threshold and off only once the level stayed under half of it for
 * LECTURAS_SILENCIO readings: a steady sound the processing squeezes hovers around the threshold,
 * and a mark that followed each reading would blink.
 */
export function marcarHabla(m: Marca, nivel: number, umbral: number): Marca {
  if (nivel > umbral) return { habla: true, bajo: 0 };
  if (!m.habla) return SIN_HABLA;
  if (nivel > umbral / 2) return { habla: true, bajo: 0 };
  return m.bajo + 1 >= LECTURAS_SILENCIO ? SIN_HABLA : { habla: true, bajo: m.bajo + 1 };
}

/** Of two participants the one whose id sorts first offers; the other waits for the offer. */
export const ofreceYo = (yo: string, otro: string) => yo < otro;

/** Signals count only for the current call and only from its other participants. */
export function remitenteValido(actual: Llamada | null, yo: string | undefined, m: { llamada?: unknown; de?: unknown; [k: string]: unknown }): boolean {
  if (!actual || !yo || m.llamada !== actual.id || typeof m.de !== 'string') return false;
  return m.de !== yo && actual.participantes.includes(m.de);
}

export interface Escalon {
  alto: number;
  fps: number;
  desde: number;
}

export const ESCALERA: readonly Escalon[] = [
  { alto: 1080, fps: 60, desde: 7_000_000 },
  { alto: 1080, fps: 30, desde: 4_000_000 },
  { alto: 720, fps: 30, desde: 2_000_000 },
  { alto: 720, fps: 15, desde: 0 },
];
/** 1080 lines at 30 frames: the start of every share. */
export const ESCALON_INICIAL = 1;

export function escalonPara(bps: number, cpu: boolean): number {
  let i = ESCALERA.findIndex((e) => bps >= e.desde);
  if (i < 0) i = ESCALERA.length - 1;
  return cpu && i === 0 ? 1 : i;
}

export interface Calidad {
  escalon: number;
  /** Readings in a row that asked for a better rung. */
  mejores: number;
}

/** Down at the first low reading, up only on the second better one; equal readings change nothing. */
export function leerCalidad(c: Calidad, bps: number | null, cpu: boolean): { calidad: Calidad; aplicar: boolean } {
  if (bps === null) return { calidad: c, aplicar: false };
  const meta = escalonPara(bps, cpu);
  if (meta > c.escalon) return { calidad: { escalon: meta, mejores: 0 }, aplicar: true };
  if (meta < c.escalon) {
    if (c.mejores + 1 >= 2) return { calidad: { escalon: meta, mejores: 0 }, aplicar: true };
    return { calidad: { escalon: c.escalon, mejores: c.mejores + 1 }, aplicar: false };
  }
  return { calidad: c, aplicar: false };
}

/** A shell frame is drawn when newer than the last one drawn, or when the sender started counting again. */
export const cuadroNuevo = (ultimo: number, n: number) => n > ultimo || ultimo - n >= 1_000_000;
