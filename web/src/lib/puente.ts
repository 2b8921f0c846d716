// The desktop shell injects window.__TARVELAN__ at document start; outside it every caller takes
// its own fallback, guarded by enShell().

export interface OpcionesInvoke {
  headers?: Record<string, string>;
}

export interface CanalNativo {
  id: number;
  onmessage: (msg: ArrayBuffer | unknown) => void;
  toJSON(): unknown;
}

export interface PuenteNativo {
  invoke(cmd: string, args?: object | Uint8Array, opciones?: OpcionesInvoke): Promise<unknown>;
  listen(evento: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(evento: string, payload?: unknown): Promise<void>;
  canal(): CanalNativo;
  etiqueta: string;
}

declare global {
  interface Window {
    __TARVELAN__?: PuenteNativo;
  }
}

export interface EventoNativo<T = unknown> {
  payload: T;
}

function detectar(): PuenteNativo | null {
  if (typeof window === 'undefined') return null;
  const p = window.__TARVELAN__;
  return p && typeof p.invoke === 'function' ? p : null;
}

let nativo = detectar();

export function enShell(): boolean {
  return nativo !== null;
}

/** Tests install or remove a fake bridge after load. */
export function redetectarPuente(): void {
  nativo = detectar();
}

/** Any rejection value as the text shown to the user. */
export function aTexto(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'string') return e;
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message;
  }
  return String(e);
}

export async function invoke<T = unknown>(
  cmd: string,
  args?: object | Uint8Array,
  opciones?: OpcionesInvoke,
): Promise<T> {
  if (!nativo) throw `Sin puente con el launcher: ${cmd}`;
  try {
    return (await nativo.invoke(cmd, args, opciones)) as T;
  } catch (e) {
    throw aTexto(e);
  }
}

export async function listen<T = unknown>(
  evento: string,
  handler: (e: EventoNativo<T>) => void,
): Promise<() => void> {
  if (!nativo) return () => {};
  return nativo.listen(evento, (payload) => handler({ payload: payload as T }));
}

export async function emit(evento: string, payload?: unknown): Promise<void> {
  if (!nativo) return;
  try {
    await nativo.emit(evento, payload ?? null);
  } catch (e) {
    throw aTexto(e);
  }
}

export function canal(): CanalNativo | null {
  return nativo ? nativo.canal() : null;
}

export function etiqueta(): string {
  return nativo ? nativo.etiqueta : 'main';
}

export async function unirRuta(partes: string[]): Promise<string> {
  if (!nativo) return partes.join('\\');
  return invoke<string>('marco:ruta|unir', { partes });
}

/** The user's folders as the shell's path interface reports them. */
export type CarpetaUsuario = 'datos_locales' | 'datos' | 'documentos';

export function carpetaUsuario(cual: CarpetaUsuario): Promise<string> {
  return invoke<string>(`marco:ruta|${cual}`);
}

/** An edge or corner of the window, by compass point. */
export type BordeVentana = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

export interface VentanaActual {
  minimizar(): Promise<void>;
  alternarMaximizado(): Promise<void>;
  cerrar(): Promise<void>;
  ocultar(): Promise<void>;
  mostrar(): Promise<void>;
  enfocar(): Promise<void>;
  arrastrar(): Promise<void>;
  /** Resizes from that edge with the button that is down, until it is let go. */
  redimensionar(borde: BordeVentana): Promise<void>;
  visible(): Promise<boolean>;
  maximizada(): Promise<boolean>;
}

/** The shell's bridge tells this event (payload: the window is shown) on every change of the window's visibility. */
export const EVENTO_VISIBLE = 'marco:ventana|visible';

export function ventanaActual(): VentanaActual | null {
  if (!nativo) return null;
  const op = (nombre: string) => () => invoke<void>(`marco:ventana|${nombre}`);
  return {
    minimizar: op('minimizar'),
    alternarMaximizado: op('alternar_maximizado'),
    cerrar: op('cerrar'),
    ocultar: op('ocultar'),
    mostrar: op('mostrar'),
    enfocar: op('enfocar'),
    arrastrar: op('arrastrar'),
    redimensionar: (borde) => invoke<void>('marco:ventana|redimensionar', { borde }),
    visible: () => invoke<boolean>('marco:ventana|visible'),
    maximizada: () => invoke<boolean>('marco:ventana|maximizada'),
  };
}
