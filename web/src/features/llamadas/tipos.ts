import type { CanalNativo } from '../../lib/puente';
import type { MensajeComunidad } from '../../lib/comunidad/registro';
import type { Destino, Llamada, Nombres } from './reglas';

export type { Destino, Llamada } from './reglas';

export interface Remoto {
  usuario: string;
  silenciado: boolean;
  hablando: boolean;
  volumen: number;
  conectado: boolean;
}

export interface Dispositivo {
  id: string;
  nombre: string;
}

export interface EstadoLlamada {
  actual: Llamada | null;
  entrantes: Llamada[];
  silenciado: boolean;
  hablandoYo: boolean;
  remotos: Record<string, Remoto>;
  error: string | null;
  microfonos: Dispositivo[];
  salidas: Dispositivo[];
  mic: string | null;
  salida: string | null;
  pantallaDe: string | null;
  compartiendo: boolean;
  pantallaLista: boolean;
  /** The community connection that carries the call's signals is down (the media go on peer to peer). */
  sinSenal: boolean;
}

/** What the user picks to share: the running game, a window or a whole monitor. */
export type TipoCompartir = 'juego' | 'aplicacion' | 'pantalla';

export interface Fuente {
  tipo: 'monitor' | 'ventana';
  id: string;
  titulo: string;
  proceso: string;
  juego: boolean;
  ancho: number;
  alto: number;
}

export interface Medios {
  getUserMedia(c: MediaStreamConstraints): Promise<MediaStream>;
  enumerateDevices(): Promise<MediaDeviceInfo[]>;
  getDisplayMedia(c: DisplayMediaStreamOptions): Promise<MediaStream>;
}

/** Everything the call service reaches outside itself; tests hand in fakes. */
export interface Dependencias {
  yo(): { id: string; usuario: string } | null;
  nombres: Omit<Nombres, 'yo'>;
  pedir<T>(ruta: string, opciones?: { method?: string; body?: string }): Promise<T>;
  enviar(m: MensajeComunidad): void;
  escuchar(oyente: (m: MensajeComunidad) => void): () => void;
  medios(): Medios | null;
  /** False in a web view built without WebRTC. */
  webrtc(): boolean;
  /** Null where the web view has no WebRTC. */
  crearConexion(config: RTCConfiguration): RTCPeerConnection | null;
  crearAudio(): HTMLAudioElement;
  /** The one shared audio context, or null where none can be made. */
  audio(): AudioContext | null;
  /** The server cannot be reached (an outage, not the offline mode the user chose). */
  sinServidor(): boolean;
  /** The community connection: whether it is up, and its changes. */
  senal: { activa(): boolean; subscribe(oyente: () => void): () => void };
  avisar(texto: string, tipo?: 'ok' | 'alerta'): void;
  /** True when a desktop notification was asked for. */
  notificar(titulo: string, texto: string, accion: string): boolean;
  shell: {
    en(): boolean;
    overlay(): boolean;
    invoke<T = unknown>(cmd: string, args?: object): Promise<T>;
    canal(): CanalNativo | null;
    listen<T>(evento: string, h: (e: { payload: T }) => void): Promise<() => void>;
    emit(evento: string, payload?: unknown): Promise<void>;
  };
}

export type { Destino as DestinoLlamada };
