import * as ajustes from '../ajustes';
import * as almacen from '../almacen';
import { crearHub } from '../hub';
import { json, pedir } from '../rest';
import { categoria } from './campana';
import type { Destino, Notificacion } from './tipos';

export const CLAVE_LOCALES = 'tarvelan.notificaciones-locales';
export const VIDA_LOCAL_MS = 30 * 24 * 60 * 60 * 1000;
export const MAX_LOCALES = 100;
const PREFIJO_LOCAL = 'local:';

const esObjeto = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A record as the bell can read it; anything without an id or a type is dropped. */
export function normalizar(v: unknown): Notificacion | null {
  if (!esObjeto(v)) return null;
  if ((typeof v.id !== 'string' && typeof v.id !== 'number') || typeof v.tipo !== 'string') return null;
  return {
    ...v,
    id: String(v.id),
    tipo: v.tipo,
    texto: typeof v.texto === 'string' ? v.texto : '',
    datos: esObjeto(v.datos) ? v.datos : {},
    cantidad: typeof v.cantidad === 'number' ? v.cantidad : 1,
    leida: v.leida === true,
    fecha: typeof v.fecha === 'string' ? v.fecha : '',
  };
}

/** The rule of every write of the local notices: nothing 30 days old or older, then the newest 100. */
export function podar(lista: Notificacion[], ahora = Date.now()): Notificacion[] {
  return lista
    .filter((n) => {
      const t = Date.parse(n.fecha);
      return Number.isFinite(t) && ahora - t < VIDA_LOCAL_MS;
    })
    .slice(0, MAX_LOCALES);
}

/** Server notifications then local ones, switched-off categories out, newest first. */
export function visibles(servidor: Notificacion[], locales: Notificacion[], activa: (cat: string) => boolean): Notificacion[] {
  return [...servidor, ...locales]
    .filter((n) => activa(categoria(n.tipo)))
    .sort((a, b) => (a.fecha < b.fecha ? 1 : a.fecha > b.fecha ? -1 : 0));
}

function leerLocales(): Notificacion[] {
  const crudo = almacen.get<unknown>(CLAVE_LOCALES, []);
  if (!Array.isArray(crudo)) return [];
  return crudo.map(normalizar).filter((n): n is Notificacion => n !== null && n.id.startsWith(PREFIJO_LOCAL));
}

const hub = crearHub();
let servidor: Notificacion[] = [];
let locales = leerLocales();
let lista: Notificacion[] = [];
let noLeidas = 0;
let navegar: ((d: Destino) => void) | null = null;

// Loads overlap (the frame's first one, the socket's on every connect) and an answer can come after
// a push or a mark made once the server wrote it: every change to the server list is made again on
// the answers still on their way, and an answer older than the one shown, or than a clearing, is
// dropped.
type Cambio = (l: Notificacion[]) => Notificacion[];
let cargasPedidas = 0;
let cargaMostrada = 0;
const cambiosEnCamino = new Set<Cambio[]>();

function cambiar(c: Cambio): void {
  for (const l of cambiosEnCamino) l.push(c);
  servidor = c(servidor);
}

function recalcular(): void {
  lista = visibles(servidor, locales, ajustes.leer('notifTipos'));
  noLeidas = lista.filter((n) => !n.leida).length;
  hub.emit();
}
recalcular();
ajustes.subscribe(recalcular);

function guardarLocales(nuevas: Notificacion[]): void {
  locales = podar(nuevas);
  almacen.set(CLAVE_LOCALES, locales);
}

/** "." and ".." would be folded away by the URL parser and hit another path. */
const idEnviable = (id: string) => id !== '' && id !== '.' && id !== '..';

export const notificaciones = {
  subscribe: hub.subscribe,
  lista: () => lista,
  sinLeer: () => noLeidas,

  /** Replaces the server list; a failure keeps the one we have. */
  async cargar(): Promise<void> {
    const esta = ++cargasPedidas;
    const cambios: Cambio[] = [];
    cambiosEnCamino.add(cambios);
    try {
      const r = await pedir<{ notificaciones?: unknown }>('/notificaciones');
      if (esta < cargaMostrada || !Array.isArray(r?.notificaciones)) return;
      cargaMostrada = esta;
      servidor = cambios.reduce((l, c) => c(l), r.notificaciones.map(normalizar).filter((n): n is Notificacion => n !== null));
      recalcular();
    } catch {
      /* la lista queda como estaba */
    } finally {
      cambiosEnCamino.delete(cambios);
    }
  },

  limpiar(): void {
    cargaMostrada = cargasPedidas + 1;
    cambiosEnCamino.clear();
    servidor = [];
    recalcular();
  },

  recibir(v: unknown): void {
    const n = normalizar(v);
    if (!n) return;
    cambiar((l) => [n, ...l.filter((x) => x.id !== n.id)]);
    recalcular();
  },

  agregarLocal(tipo: string, texto: string, datos: Record<string, unknown>, clave: string): void {
    const id = PREFIJO_LOCAL + clave;
    if (locales.some((n) => n.id === id)) return;
    const nueva: Notificacion = { id, tipo, texto, datos, cantidad: 1, leida: false, fecha: new Date().toISOString(), local: true };
    guardarLocales([nueva, ...locales]);
    recalcular();
  },

  quitarLocal(clave: string): void {
    const id = PREFIJO_LOCAL + clave;
    guardarLocales(locales.filter((n) => n.id !== id));
    recalcular();
  },

  /** Marks the given ids, or everything; only server ids reach the server. */
  marcarLeidas(ids?: string[]): void {
    let pedido: { ids?: string[] } | null = null;
    if (ids) {
      const deServidor = ids.filter((id) => !id.startsWith(PREFIJO_LOCAL));
      if (deServidor.length) pedido = { ids: deServidor };
      const marcar = new Set(ids);
      cambiar((l) => l.map((n) => (marcar.has(n.id) && !n.leida ? { ...n, leida: true } : n)));
      if (locales.some((n) => marcar.has(n.id) && !n.leida)) {
        guardarLocales(locales.map((n) => (marcar.has(n.id) ? { ...n, leida: true } : n)));
      }
    } else {
      if (servidor.some((n) => !n.leida)) pedido = {};
      cambiar((l) => l.map((n) => (n.leida ? n : { ...n, leida: true })));
      if (locales.some((n) => !n.leida)) guardarLocales(locales.map((n) => ({ ...n, leida: true })));
    }
    recalcular();
    if (pedido) pedir('/notificaciones/leer', { method: 'POST', body: json(pedido) }).catch(() => {});
  },

  borrar(id: string): void {
    const eraLocal = locales.some((n) => n.id === id);
    if (eraLocal) guardarLocales(locales.filter((n) => n.id !== id));
    const eraServidor = servidor.some((n) => n.id === id);
    cambiar((l) => l.filter((n) => n.id !== id));
    recalcular();
    if (eraServidor && !id.startsWith(PREFIJO_LOCAL) && idEnviable(id)) {
      pedir(`/notificaciones/${encodeURIComponent(id)}`, { method: 'DELETE' }).catch(() => {});
    }
  },

  setNavegar(f: ((d: Destino) => void) | null): void {
    navegar = f;
  },

  ir(d: Destino): void {
    navegar?.(d);
  },
};
