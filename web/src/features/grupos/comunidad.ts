// What the group screens need of the community store (friends, requests, the dock, the profile),
// behind one seam: the community store plugs itself in with `fijarComunidad`.
import { useSyncExternalStore } from 'react';
import { crearHub } from '../../lib/hub';
import { conectarMuelle, type Muelle } from './almacen';

export interface AmigoGrupo {
  id: string;
  usuario: string;
  avatar: { url?: string; url64?: string } | null;
  presencia?: { estado?: string; juego?: unknown } | null;
}

export interface Comunidad extends Muelle {
  subscribe(f: () => void): () => void;
  amigos(): AmigoGrupo[];
  /** Pending requests: the user's to others, and others' to the user (request id, other user's id). */
  enviadas(): { id: string; usuarioId: string }[];
  recibidas(): { id: string; usuarioId: string }[];
  solicitar(usuarioId: string): Promise<unknown>;
  aceptar(solicitudId: string): Promise<unknown>;
  /** Attachments allowed up to this many MiB; null turns them off. */
  maxMB(): number | null;
}

const hub = crearHub();
let actual: Comunidad | null = null;
let version = 0;
let dejar: (() => void) | null = null;

export function fijarComunidad(c: Comunidad): void {
  dejar?.();
  actual = c;
  conectarMuelle(c);
  dejar = c.subscribe(() => {
    version++;
    hub.emit();
  });
  version++;
  hub.emit();
}

export const comunidad = (): Comunidad | null => actual;

/** Re-renders on every change of the community store. */
export function useComunidad(): Comunidad | null {
  useSyncExternalStore(hub.subscribe, () => version);
  return actual;
}
