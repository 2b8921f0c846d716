// The rules of group chats that do not depend on the screen: who may do what to whom, the free
// places, "read by", the typing line, the list's second line and the merge of incoming messages.
import { elegir } from '../../i18n/idioma';
import { aislar } from '../../lib/bidi';
import { vistaPrevia } from '../../lib/notificaciones';
import type { DetalleGrupo, Grupo, MensajeGrupo, Miembro, Rol } from './tipos';

export const MAX_NOMBRE = 60;
export const MAX_ELEGIDOS = 19;
export const MAX_TEXTO = 1000;
export const ENTRADA_TEXTO = 1050;
export const ESCRIBIENDO_MS = 4_500;

export type AccionMiembro = 'agregarAmigo' | 'aceptarSolicitud' | 'hacerAdmin' | 'quitarAdmin' | 'sacar';

export interface Relacion {
  /** The member is a friend of the user. */
  amigo: boolean;
  /** The user has a pending request to the member. */
  enviada: boolean;
  /** The member has a pending request to the user. */
  recibida: boolean;
}

/** The entries of a member's menu, in order; empty when the member has none. */
export function accionesMiembro(miRol: Rol, yoId: string, m: Pick<Miembro, 'id' | 'rol'>, r: Relacion): AccionMiembro[] {
  const yo = m.id === yoId;
  const a: AccionMiembro[] = [];
  if (!yo && !r.amigo && !r.enviada && !r.recibida) a.push('agregarAmigo');
  if (r.recibida) a.push('aceptarSolicitud');
  if (miRol === 'dueno' && !yo) a.push(m.rol === 'admin' ? 'quitarAdmin' : 'hacerAdmin');
  if (!yo && (miRol === 'dueno' || (miRol === 'admin' && m.rol === 'miembro'))) a.push('sacar');
  return a;
}

export const lugaresLibres = (d: Pick<DetalleGrupo, 'maximo' | 'miembros'>) => d.maximo - d.miembros.length;
export const gestiona = (rol: Rol) => rol === 'dueno' || rol === 'admin';

/** "Read by" of the newest own text message that is not pending; null when nobody else read it. */
export function leidoPor(
  d: Pick<DetalleGrupo, 'miembros'> | undefined,
  mensajes: MensajeGrupo[],
  yoId: string | null,
): { mensaje: string; n: number; todos: boolean } | null {
  if (!d || !yoId) return null;
  let propio: MensajeGrupo | undefined;
  for (let i = mensajes.length - 1; i >= 0; i--) {
    const m = mensajes[i];
    if (m.de === yoId && m.tipo === 'texto' && !m.pendiente && !m.error) {
      propio = m;
      break;
    }
  }
  if (!propio) return null;
  const otros = d.miembros.filter((m) => m.id !== yoId);
  const t = Date.parse(propio.enviado);
  const n = otros.filter((m) => m.leidoHasta && Date.parse(m.leidoHasta) >= t).length;
  return n > 0 ? { mensaje: propio.id, n, todos: n === otros.length } : null;
}

export const textoLeidoPor = (l: { n: number; todos: boolean }) =>
  l.todos ? elegir('Leído por todos', 'Read by everyone') : `${elegir('Leído por', 'Read by')} ${l.n}`;

/** Names whose typing mark still runs and the verb that follows them; null when none. */
export function quienesEscriben(escribiendo: Record<string, number>, ahora: number): { nombres: string[]; verbo: string } | null {
  const nombres = Object.entries(escribiendo)
    .filter(([, hasta]) => hasta > ahora)
    .map(([n]) => n);
  if (nombres.length === 0) return null;
  const verbo =
    nombres.length === 1 ? elegir('escribiendo…', 'is typing…') : elegir('están escribiendo…', 'are typing…');
  return { nombres, verbo };
}

/** The same as one line; empty when none. */
export function lineaEscribiendo(escribiendo: Record<string, number>, ahora: number): string {
  const q = quienesEscriben(escribiendo, ahora);
  return q ? `${q.nombres.join(', ')} ${q.verbo}` : '';
}

/** The second line of a group in the list. */
export function segundaLinea(g: Pick<Grupo, 'ultimoMensaje' | 'miembros'>): string {
  const m = g.ultimoMensaje;
  if (m) return m.tipo === 'sistema' ? m.texto : `${m.deUsuario ? aislar(m.deUsuario) : '—'}: ${aislar(vistaPrevia(m))}`;
  return g.miembros === 1 ? elegir('1 miembro', '1 member') : `${g.miembros} ${elegir('miembros', 'members')}`;
}

/**
 * An incoming message in a loaded chat: appended unless already there, replacing a pending own
 * message of the same sender and text (the socket's echo of what this window sent).
 */
export function mezclarEntrante(mensajes: MensajeGrupo[], m: MensajeGrupo): MensajeGrupo[] {
  if (mensajes.some((x) => x.id === m.id)) return mensajes;
  const i = mensajes.findIndex((x) => x.pendiente && x.de === m.de && x.texto === m.texto);
  const resto = i < 0 ? mensajes : [...mensajes.slice(0, i), ...mensajes.slice(i + 1)];
  return [...resto, m];
}

/** The answer of the send: replaces the pending message unless the socket brought it first. */
export function mezclarRespuesta(mensajes: MensajeGrupo[], tmp: string, guardado: MensajeGrupo): MensajeGrupo[] {
  if (mensajes.some((x) => x.id === guardado.id)) return mensajes.filter((x) => x.id !== tmp);
  return mensajes.map((x) => (x.id === tmp ? guardado : x));
}

/** By last activity, newest first (the ISO texts compare as text). */
export const ordenarPorActividad = (grupos: Grupo[]) =>
  [...grupos].sort((a, b) => (a.actividad < b.actividad ? 1 : a.actividad > b.actividad ? -1 : 0));

/** Friends a picker may show: not excluded, by user name with Spanish collation ignoring case and accents. */
export function ordenarAmigos<T extends { id: string; usuario: string }>(amigos: T[], excluir: Set<string>): T[] {
  const col = new Intl.Collator('es', { sensitivity: 'base' });
  return amigos.filter((a) => !excluir.has(a.id)).sort((a, b) => col.compare(a.usuario, b.usuario));
}
