// Fakes for the call service's unit tests: peer connections, media, REST and the shell, all recording.
import { vi } from 'vitest';
import type { MensajeComunidad } from '../../lib/comunidad/registro';
import type { CanalNativo } from '../../lib/puente';
import { crearPuenteFalso, type PuenteFalso } from '../../lib/puente-falso';
import { crearServicioLlamadas } from './servicio';
import type { Dependencias } from './tipos';

export class PistaFalsa {
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  contentHint = '';
  private oyentes: (() => void)[] = [];
  constructor(public kind: 'audio' | 'video', public id = Math.random().toString(36).slice(2)) {}
  stop() {
    this.readyState = 'ended';
  }
  addEventListener(_: string, f: () => void) {
    this.oyentes.push(f);
  }
  terminar() {
    this.readyState = 'ended';
    this.oyentes.forEach((f) => f());
  }
}

export class StreamFalso {
  constructor(public pistas: PistaFalsa[]) {}
  getTracks() {
    return this.pistas;
  }
  getAudioTracks() {
    return this.pistas.filter((p) => p.kind === 'audio');
  }
  getVideoTracks() {
    return this.pistas.filter((p) => p.kind === 'video');
  }
}

export class ConexionFalsa {
  static todas: ConexionFalsa[] = [];
  localDescription: { type: string; sdp: string } | null = null;
  remoteDescription: { type: string; sdp: string } | null = null;
  connectionState = 'new';
  candidatos: unknown[] = [];
  emisores: { track: PistaFalsa | null; parametros: Record<string, unknown>; replaceTrack(t: unknown): Promise<void>; getParameters(): Record<string, unknown>; setParameters(p: Record<string, unknown>): Promise<void> }[] = [];
  receptores: { track: PistaFalsa }[] = [];
  ofertas: (object | undefined)[] = [];
  cerrada = false;
  stats: Record<string, unknown>[] = [];
  onicecandidate: ((e: unknown) => void) | null = null;
  ontrack: ((e: unknown) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  constructor(public config: RTCConfiguration) {
    ConexionFalsa.todas.push(this);
  }
  addTrack(t: PistaFalsa) {
    const e = {
      track: t as PistaFalsa | null,
      parametros: {} as Record<string, unknown>,
      async replaceTrack(n: unknown) {
        e.track = n as PistaFalsa;
      },
      getParameters() {
        return { encodings: [] as Record<string, unknown>[] };
      },
      async setParameters(p: Record<string, unknown>) {
        e.parametros = p;
      },
    };
    this.emisores.push(e);
    return e;
  }
  removeTrack(e: { track: unknown }) {
    this.emisores = this.emisores.filter((x) => x !== e);
  }
  getSenders() {
    return this.emisores;
  }
  getReceivers() {
    return this.receptores;
  }
  async createOffer(o?: object) {
    this.ofertas.push(o);
    return { type: 'offer', sdp: `oferta-${this.ofertas.length}` };
  }
  async createAnswer() {
    return { type: 'answer', sdp: 'respuesta' };
  }
  async setLocalDescription(d: { type: string; sdp: string }) {
    this.localDescription = d;
  }
  /** Set, the next remote descriptions are refused with it. */
  rechazo: string | null = null;
  async setRemoteDescription(d: { type: string; sdp: string }) {
    if (this.rechazo) throw new Error(this.rechazo);
    this.remoteDescription = d;
  }
  async addIceCandidate(c: unknown) {
    this.candidatos.push(c);
  }
  async getStats() {
    return this.stats;
  }
  close() {
    this.cerrada = true;
  }
  cambiarEstado(s: string) {
    this.connectionState = s;
    this.onconnectionstatechange?.();
  }
}

/**
 * The shell's call engine as the page sees it: the "marco:rtc|…" commands on a fake bridge,
 * recording what each link was told; `fallos` makes a command reject with that text.
 */
export function motorFalso() {
  const enlaces = new Map<
    string,
    { iceServers: unknown; canal: unknown; remota: unknown; huella?: string; candidatos: unknown[]; cerrado: boolean; cortado?: boolean; volumen: number; claves: number }
  >();
  const fallos: Record<string, string> = {};
  const estado = { microfono: undefined as unknown, microfonoAbierto: false, silenciado: undefined as unknown, salida: undefined as unknown };
  let ofertas = 0;
  const enlace = (a: unknown) => {
    const e = enlaces.get(String((a as { id?: unknown })?.id));
    if (!e || e.cerrado) throw 'No existe esa conexión';
    if (e.cortado) throw 'La conexión está cerrada';
    return e;
  };
  const comandos: Record<string, (a: unknown) => unknown> = {
    capacidades: () => ({ audio: true, video: ['VP8'] }),
    cerrar_todos: () => {
      for (const e of enlaces.values()) e.cerrado = true;
      return null;
    },
    crear: (a) => {
      const { id, iceServers } = a as { id: string; iceServers: unknown };
      enlaces.set(id, { iceServers, canal: null, remota: null, candidatos: [], cerrado: false, volumen: 1, claves: 0 });
      return null;
    },
    oferta: (a) => {
      const iceRestart = (a as { iceRestart?: unknown }).iceRestart === true;
      enlace(a);
      return { type: 'offer', sdp: `oferta-nativa-${++ofertas}${iceRestart ? '-reinicio' : ''}` };
    },
    respuesta: (a) => (enlace(a), { type: 'answer', sdp: 'respuesta-nativa' }),
    // As the engine: a description naming another certificate than the first one releases the link.
    remota: (a) => {
      const e = enlace(a);
      const sdp = String((a as { sdp: unknown }).sdp);
      const huella = /a=fingerprint:(\S+ \S+)/.exec(sdp)?.[1];
      if (e.huella && huella && huella !== e.huella) {
        e.cortado = true;
        puente.disparar('rtc-estado', { id: (a as { id: unknown }).id, estado: 'failed' });
        throw 'El certificado del otro participante cambió a mitad de la llamada';
      }
      e.huella ??= huella;
      e.remota = { type: (a as { type: unknown }).type, sdp };
    },
    candidato: (a) => void enlace(a).candidatos.push((a as { candidate: unknown }).candidate),
    cerrar: (a) => {
      const e = enlaces.get(String((a as { id?: unknown }).id));
      if (e) e.cerrado = true;
      return null;
    },
    dispositivos: () => ({ microfonos: [{ id: 'mic-1', nombre: 'Micrófono USB' }, { id: 'mic-2', nombre: '' }], salidas: [{ id: 'sal-1', nombre: '' }] }),
    microfono: (a) => void ((estado.microfono = (a as { id: unknown }).id), (estado.microfonoAbierto = true)),
    cerrar_microfono: () => void (estado.microfonoAbierto = false),
    silenciar: (a) => void (estado.silenciado = (a as { silenciado: unknown }).silenciado),
    salida: (a) => void (estado.salida = (a as { id: unknown }).id),
    volumen: (a) => void (enlace(a).volumen = (a as { volumen: number }).volumen),
    video: (a) => void (enlace(a).canal = (a as { canal: unknown }).canal),
    fotograma_clave: (a) => void enlace(a).claves++,
  };
  const puente = crearPuenteFalso({
    comandos: Object.fromEntries(
      Object.entries(comandos).map(([k, h]) => [
        `marco:rtc|${k}`,
        (a: unknown) => {
          if (fallos[k]) throw fallos[k];
          return h(a);
        },
      ]),
    ),
  });
  // The channels the page was handed, so a test can send frames on them as the shell would.
  const canales: CanalNativo[] = [];
  const canal = puente.canal.bind(puente);
  puente.canal = () => {
    const c = canal();
    canales.push(c);
    return c;
  };
  return {
    puente,
    canales,
    enlaces,
    fallos,
    estado,
    /** The engine's link ids in the order they were made. */
    ids: () => [...enlaces.keys()],
    rtc: (cmd?: string) => puente.llamadas.filter((l) => l.cmd.startsWith('marco:rtc|') && (!cmd || l.cmd === `marco:rtc|${cmd}`)),
  };
}

type Respuesta = unknown | ((cuerpo: unknown) => unknown);

/** A call service wired to fakes. `respuestas` maps "METHOD /path" to an answer or an error to throw. */
export function montar(
  opciones: {
    yo?: string;
    respuestas?: Record<string, Respuesta>;
    shell?: boolean;
    overlay?: boolean;
    mic?: () => Promise<unknown>;
    puente?: PuenteFalso;
    sinServidor?: () => boolean;
  } = {},
) {
  ConexionFalsa.todas = [];
  const yo = opciones.yo ?? 'u-b';
  const pedidos: { metodo: string; ruta: string; cuerpo: unknown }[] = [];
  const enviados: MensajeComunidad[] = [];
  const avisos: string[] = [];
  const notificaciones: string[][] = [];
  const comandos: { cmd: string; args: unknown }[] = [];
  const emitidos: { evento: string; payload: unknown }[] = [];
  const fallosComando: Record<string, string> = {};
  let oyente: (m: MensajeComunidad) => void = () => {};
  const respuestas: Record<string, Respuesta> = {
    'POST /comunidad/llamadas/ice': { iceServers: [{ urls: 'stun:ejemplo' }] },
    'GET /comunidad/llamadas/activa': { llamada: null },
    ...opciones.respuestas,
  };
  // The community connection, up unless a test takes it down.
  let senalActiva = true;
  const oyentesSenal = new Set<() => void>();
  const getUserMedia = vi.fn(opciones.mic ?? (async () => new StreamFalso([new PistaFalsa('audio')])));
  const getDisplayMedia = vi.fn(async () => new StreamFalso([new PistaFalsa('video')]));
  const dep: Dependencias = {
    yo: () => ({ id: yo, usuario: yo.slice(2) }),
    nombres: { amigo: (id) => ({ 'u-a': 'ana', 'u-b': 'beto', 'u-c': 'ceci' })[id], miembro: () => undefined, grupo: () => undefined },
    async pedir<T>(ruta: string, o?: { method?: string; body?: string }) {
      const metodo = o?.method ?? 'GET';
      const cuerpo = o?.body ? JSON.parse(o.body) : undefined;
      pedidos.push({ metodo, ruta, cuerpo });
      const clave = `${metodo} ${ruta}`;
      let r = respuestas[clave];
      if (r === undefined && metodo === 'POST' && /\/(salir|rechazar)$/.test(ruta)) r = null;
      if (typeof r === 'function') r = (r as (c: unknown) => unknown)(cuerpo);
      if (r instanceof Error) throw r;
      if (r === undefined) throw new Error(`sin respuesta para ${clave}`);
      return r as T;
    },
    enviar: (m) => void enviados.push(m),
    escuchar: (o) => {
      oyente = o;
      return () => {
        oyente = () => {};
      };
    },
    medios: () => ({ getUserMedia, enumerateDevices: async () => [], getDisplayMedia }) as never,
    webrtc: () => true,
    crearConexion: (c) => new ConexionFalsa(c) as unknown as RTCPeerConnection,
    crearAudio: () => ({ autoplay: false, volume: 1, srcObject: null, pause() {}, play: async () => {} }) as unknown as HTMLAudioElement,
    audio: () => null,
    sinServidor: opciones.sinServidor ?? (() => false),
    senal: {
      activa: () => senalActiva,
      subscribe: (o) => {
        oyentesSenal.add(o);
        return () => oyentesSenal.delete(o);
      },
    },
    avisar: (t) => void avisos.push(t),
    notificar: (...a) => {
      notificaciones.push(a);
      return false;
    },
    shell: {
      en: () => opciones.shell ?? false,
      overlay: () => opciones.overlay ?? false,
      invoke: async <T,>(cmd: string, args?: object) => {
        comandos.push({ cmd, args });
        if (fallosComando[cmd]) throw fallosComando[cmd];
        return null as T;
      },
      canal: () => ({ id: 1, onmessage: () => {}, toJSON: () => ({ __canal__: 1 }) }),
      listen: async () => () => {},
      emit: async (evento, payload) => void emitidos.push({ evento, payload }),
    },
  };
  // A web view without WebRTC inside the shell: everything of the shell goes through the fake bridge.
  const p = opciones.puente;
  if (p) {
    dep.webrtc = () => false;
    dep.crearConexion = () => null;
    dep.shell = {
      en: () => true,
      overlay: () => opciones.overlay ?? false,
      invoke: async <T,>(cmd: string, args?: object) => (await p.invoke(cmd, args)) as T,
      canal: () => p.canal(),
      listen: async (evento, h) => p.listen(evento, (payload) => h({ payload: payload as never })),
      emit: (evento, payload) => p.emit(evento, payload),
    };
  }
  const s = crearServicioLlamadas(dep);
  s.iniciar();
  const esperar = () => new Promise((r) => setTimeout(r, 0));
  return {
    s,
    dep,
    pedidos,
    enviados,
    avisos,
    notificaciones,
    comandos,
    emitidos,
    fallosComando,
    respuestas,
    getUserMedia,
    getDisplayMedia,
    /** A server message, then the service's pending work. */
    async recibir(m: MensajeComunidad) {
      oyente(m);
      for (let i = 0; i < 10; i++) await esperar();
    },
    /** The community connection goes down or comes back up. */
    fijarSenal(activa: boolean) {
      senalActiva = activa;
      oyentesSenal.forEach((o) => o());
    },
    async asentar() {
      for (let i = 0; i < 10; i++) await esperar();
    },
    senales: (tipo?: string) =>
      enviados.filter((m) => m.tipo === 'llamada_senal' && (!tipo || (m.datos as { tipo: string }).tipo === tipo)),
  };
}

export const llamada = (extra: Record<string, unknown> = {}) => ({
  id: 'll-1',
  tipo: 'directa',
  participantes: ['u-a'],
  de: 'u-a',
  deUsuario: 'ana',
  empezo: 1_000,
  maximo: 2,
  ...extra,
});

export function errorApi(code: string, data: Record<string, unknown> = {}) {
  return Object.assign(new Error(code), { code, data });
}
