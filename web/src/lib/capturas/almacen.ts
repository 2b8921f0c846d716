// The captures kept on this computer (listed by the shell), their thumbnails and the progress of
// their uploads to the community.
import { crearHub } from '../hub';
import { enShell, invoke, listen } from '../puente';
import { json, pedir } from '../rest';
import type { Captura, EventoCaptura, Medio, Visibilidad } from './tipos';
import { esClip } from './tipos';

export interface EstadoCapturas {
  lista: Captura[];
  /** Capture id -> fraction 0..1, only while that capture uploads. */
  progreso: Record<string, number>;
}

const hub = crearHub();
let estado: EstadoCapturas = { lista: [], progreso: {} };
const miniaturas = new Map<string, Promise<string>>();

export const subscribe = hub.subscribe;
export const get = () => estado;

function cambiar(parcial: Partial<EstadoCapturas>): void {
  estado = { ...estado, ...parcial };
  hub.emit();
}

function fijarProgreso(id: string, valor: number | null): void {
  const progreso = { ...estado.progreso };
  if (valor === null) delete progreso[id];
  else progreso[id] = valor;
  cambiar({ progreso });
}

const nombre = (c: Pick<Captura, 'juego' | 'id'>) => ({ juego: c.juego, id: c.id });

/** Newest first, as the shell answers; outside the shell, or when the shell fails, none. */
export async function recargar(): Promise<Captura[]> {
  let lista: Captura[] = [];
  if (enShell()) {
    try {
      const r = await invoke<Captura[]>('capturas_listar');
      lista = Array.isArray(r) ? r : [];
    } catch {
      lista = [];
    }
  }
  cambiar({ lista });
  return lista;
}

/** A JPEG data address, asked once per capture for the page's life. */
export function miniatura(c: Pick<Captura, 'juego' | 'id'>): Promise<string> {
  const clave = `${c.juego}/${c.id}`;
  let p = miniaturas.get(clave);
  if (!p) {
    p = invoke<string>('captura_miniatura', nombre(c));
    miniaturas.set(clave, p);
  }
  return p;
}

export const abrir = (c: Captura, carpeta: boolean) => invoke<null>('captura_abrir', { ...nombre(c), carpeta });
export const abrirCarpeta = () => invoke<null>('capturas_abrir_carpeta');
export const ruta = (c: Captura) => invoke<string>('captura_ruta', nombre(c));
export const tomarCaptura = () => invoke<Captura>('captura_pantalla');
export const alternarClip = () => invoke<boolean>('clip_alternar');
export const guardarBuffer = () => invoke<null>('buffer_guardar');

export interface EstadoGrabacion {
  clip: { juego: string; segundos: number; error?: string | null } | null;
  buffer: { juego: string; segundos: number } | null;
  atajo: string | null;
}
export const estadoGrabacion = () => invoke<EstadoGrabacion>('capturas_estado');

export async function borrar(c: Captura): Promise<void> {
  await invoke<null>('captura_borrar', nombre(c));
  await recargar();
}

interface RespuestaSubida {
  id: string;
  subida: { url: string };
  miniatura: { url: string };
}

/** The server's two steps around the shell's upload; the capture is marked only when all went well. */
export async function subir(c: Captura, { titulo, visibilidad }: { titulo: string; visibilidad: Visibilidad }): Promise<Medio> {
  const limpio = titulo.trim();
  const cuerpo: Record<string, unknown> = {
    juego: c.juego,
    tipo: c.tipo,
    bytes: c.bytes,
    miniaturaBytes: c.miniaturaBytes,
    ancho: c.ancho,
    alto: c.alto,
  };
  if (esClip(c)) cuerpo.duracionMs = c.duracionMs;
  if (limpio) cuerpo.titulo = limpio;
  cuerpo.visibilidad = visibilidad;
  try {
    const r = await pedir<RespuestaSubida>('/medios/subida', { method: 'POST', body: json(cuerpo) });
    fijarProgreso(c.id, 0);
    await invoke<null>('captura_subir', { ...nombre(c), url: r.subida.url, urlMiniatura: r.miniatura.url });
    const medio = await pedir<Medio>(`/medios/${encodeURIComponent(r.id)}/completar`, { method: 'POST' });
    await invoke<Captura>('captura_marcar_subida', { ...nombre(c), medio: medio.id });
    await recargar();
    return medio;
  } finally {
    if (c.id in estado.progreso) fijarProgreso(c.id, null);
  }
}

/** Progress of the shell's upload: sent / total, 0 without a total. */
export function fraccion(enviado: number, total: number): number {
  return total > 0 ? Math.min(1, Math.max(0, enviado / total)) : 0;
}

/**
 * The capture events of the shell: a new capture or clip reloads the list; every "capturas"
 * payload is handed on. Answers the removal of both listeners.
 */
export function escucharEventos(alEvento: (e: EventoCaptura) => void = () => {}): () => void {
  let vivo = true;
  const quitar: (() => void)[] = [];
  const guardar = (p: Promise<() => void>) =>
    p.then((q) => (vivo ? quitar.push(q) : q())).catch(() => {});
  guardar(
    listen<EventoCaptura>('capturas', ({ payload }) => {
      if (!payload) return;
      if (payload.tipo === 'captura' || payload.tipo === 'clip') void recargar();
      alEvento(payload);
    }),
  );
  guardar(
    listen<{ id: string; enviado: number; total: number }>('captura-subida', ({ payload }) => {
      if (!payload || !(payload.id in estado.progreso)) return;
      fijarProgreso(payload.id, fraccion(payload.enviado, payload.total));
    }),
  );
  return () => {
    vivo = false;
    for (const q of quitar.splice(0)) q();
  };
}

/** Tests start from nothing. */
export function reiniciarParaPruebas(): void {
  estado = { lista: [], progreso: {} };
  miniaturas.clear();
}
