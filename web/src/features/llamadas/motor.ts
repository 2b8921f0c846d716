// Where a call's media and transport live. In a browser: RTCPeerConnection, getUserMedia, an audio
// element per participant and analysers for the meters. In the shell, whose web view has no WebRTC:
// the shell's native engine ("marco:rtc|…" commands and "rtc-…" events), which owns the microphone
// and the loudspeaker itself. The call service's signalling and rules are the same over both.
import { aTexto } from '../../lib/puente';
import { cuadroNuevo } from './reglas';
import type { Dependencias, Dispositivo } from './tipos';

/** The part of RTCPeerConnection the call service uses; the browser's own connection is one. */
export interface Par {
  readonly connectionState: string;
  readonly localDescription: { type: string; sdp: string } | null;
  readonly remoteDescription: { type: string; sdp: string } | null;
  onicecandidate: ((e: { candidate: { toJSON(): RTCIceCandidateInit } | null }) => void) | null;
  ontrack: ((e: { track: MediaStreamTrack; streams: readonly MediaStream[] }) => void) | null;
  onconnectionstatechange: (() => void) | null;
  /** The shell's engine draws a received screen itself: its canvas, once it starts and while it lasts. */
  onlienzo?: ((l: HTMLCanvasElement) => void) | null;
  lienzoActual?(): HTMLCanvasElement | null;
  createOffer(o?: { iceRestart?: boolean }): Promise<{ type: string; sdp?: string }>;
  createAnswer(): Promise<{ type: string; sdp?: string }>;
  setLocalDescription(d: { type: string; sdp?: string }): Promise<void>;
  setRemoteDescription(d: { type: RTCSdpType; sdp: string }): Promise<void>;
  addIceCandidate(c: RTCIceCandidateInit): Promise<void>;
  addTrack(t: MediaStreamTrack, s: MediaStream): RTCRtpSender;
  removeTrack(s: RTCRtpSender): void;
  getSenders(): RTCRtpSender[];
  getReceivers(): { track: MediaStreamTrack }[];
  getStats(): Promise<{ forEach(f: (r: Record<string, unknown>) => void): void }>;
  close(): void;
}

/** One participant's link: the connection plus how their audio is played and metered. */
export interface EnlaceMedios {
  pc: Par;
  /** A remote audio stream arrived (the browser plays and meters it; the engine already does). */
  oir(s: MediaStream): void;
  nivel(): number;
  volumen(v: number): void;
  salida(id: string | null): void;
  cerrar(): void;
}

export interface Motor {
  readonly nativo: boolean;
  /** Opens the microphone for a call; rejects with the reason. */
  abrirMicrofono(dispositivo: string | null, silenciado: boolean): Promise<void>;
  /** Switches to exactly that device; false when it cannot be used (the old one stays). */
  cambiarMicrofono(dispositivo: string | null, silenciado: boolean): Promise<boolean>;
  microfonoAbierto(): boolean;
  cerrarMicrofono(): void;
  silenciar(v: boolean): void;
  nivelPropio(): number;
  dispositivos(): Promise<{ microfonos: Dispositivo[]; salidas: Dispositivo[] } | null>;
  salida(id: string | null): void;
  crearEnlace(config: RTCConfiguration, volumen: number, salida: string | null): EnlaceMedios | null;
}

export const procesado = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
export const UMBRAL_HABLA = 0.04;

/** RMS level of time-domain bytes, each mapped to (b - 128) / 128. */
export function nivelRms(bytes: Uint8Array): number {
  if (bytes.length === 0) return 0;
  let suma = 0;
  for (const b of bytes) {
    const x = (b - 128) / 128;
    suma += x * x;
  }
  return Math.sqrt(suma / bytes.length);
}

const vol = (v: number) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 1));

/**
 * A canvas stream painted from numbered JPEG frames (a 4-byte little-endian number, then the
 * picture): one frame decoded at a time, older ones and those arriving meanwhile dropped.
 * `recibir` answers false for the end message (empty or not binary).
 */
export function lienzoDeCuadros(ancho: number, alto: number) {
  const lienzo = document.createElement('canvas');
  lienzo.width = ancho;
  lienzo.height = alto;
  const ctx = lienzo.getContext('2d', { alpha: false });
  const stream = (lienzo as HTMLCanvasElement & { captureStream(fps?: number): MediaStream }).captureStream(0);
  const pista = stream.getVideoTracks()[0] as MediaStreamTrack & { requestFrame?: () => void };
  let ultimo = 0;
  let decodificando = false;
  let pintados = 0;
  return {
    stream,
    pista,
    pintados: () => pintados,
    recibir(msg: unknown): boolean {
      if (!(msg instanceof ArrayBuffer) || msg.byteLength === 0) return false;
      if (msg.byteLength < 4) return true;
      const n = new DataView(msg).getUint32(0, true);
      if (!cuadroNuevo(ultimo, n) || decodificando) return true;
      ultimo = n;
      decodificando = true;
      createImageBitmap(new Blob([new Uint8Array(msg, 4)], { type: 'image/jpeg' }))
        .then((img) => {
          if (lienzo.width !== img.width || lienzo.height !== img.height) {
            lienzo.width = img.width;
            lienzo.height = img.height;
          }
          ctx?.drawImage(img, 0, 0);
          img.close();
          pintados++;
          pista.requestFrame?.();
        })
        .catch(() => {})
        .finally(() => {
          decodificando = false;
        });
      return true;
    },
  };
}

/**
 * The engine's VP8 frames drawn straight onto a canvas, which the viewer shows in place of a video:
 * in this web view a video fed by the canvas's capture stream can lock the page up. Each message is
 * a flags byte (bit 0: key frame), a 4-byte little-endian number, an 8-byte little-endian time in
 * microseconds, then the frame. Decoded by the web view's own decoder; after a decoder error or a
 * backlog it waits for a key frame and asks for one, again each second until one comes (a request
 * can go unanswered: the sender had not started yet, or it was lost). The canvas's `data-cuadros`
 * counts the frames drawn. `recibir` answers false for the end message (empty or not binary).
 */
export function lienzoVp8(pedirClave: () => void) {
  const lienzo = document.createElement('canvas');
  lienzo.width = 1280;
  lienzo.height = 720;
  const ctx = lienzo.getContext('2d', { alpha: false });
  let esperandoClave = true;
  let decodificador: VideoDecoder | null = null;
  let cerrado = false;
  let pintados = 0;
  const insistir = setInterval(() => {
    if (esperandoClave && !cerrado) pedirClave();
  }, 1000);

  function nuevo(): VideoDecoder | null {
    try {
      const d = new VideoDecoder({
        output(cuadro) {
          if (lienzo.width !== cuadro.displayWidth || lienzo.height !== cuadro.displayHeight) {
            lienzo.width = cuadro.displayWidth;
            lienzo.height = cuadro.displayHeight;
          }
          ctx?.drawImage(cuadro, 0, 0);
          cuadro.close();
          lienzo.dataset.cuadros = String(++pintados);
        },
        error() {
          perdido();
        },
      });
      d.configure({ codec: 'vp8', optimizeForLatency: true });
      return d;
    } catch {
      return null;
    }
  }

  function perdido(): void {
    if (cerrado) return;
    try {
      decodificador?.close();
    } catch {
      /* already closed */
    }
    decodificador = null;
    esperandoClave = true;
    pedirClave();
  }

  return {
    lienzo,
    recibir(msg: unknown): boolean {
      if (!(msg instanceof ArrayBuffer) || msg.byteLength === 0) return false;
      if (cerrado || msg.byteLength <= 13) return true;
      const v = new DataView(msg);
      const clave = (v.getUint8(0) & 1) === 1;
      if (esperandoClave && !clave) return true;
      // A decoder that falls behind drops what is queued and starts again from a key frame.
      if (decodificador && decodificador.decodeQueueSize > 8 && !clave) {
        perdido();
        return true;
      }
      decodificador ??= nuevo();
      if (!decodificador) return true;
      esperandoClave = false;
      try {
        decodificador.decode(new EncodedVideoChunk({ type: clave ? 'key' : 'delta', timestamp: Number(v.getBigUint64(5, true)), data: new Uint8Array(msg, 13) }));
      } catch {
        perdido();
      }
      return true;
    },
    cerrar(): void {
      cerrado = true;
      clearInterval(insistir);
      try {
        decodificador?.close();
      } catch {
        /* already closed */
      }
      decodificador = null;
    },
  };
}

// ---- the browser ----

export function motorNavegador(dep: Dependencias): Motor {
  let microfono: MediaStream | null = null;
  let medidorPropio: { nivel(): number; cerrar(): void } | null = null;
  const enlaces = new Set<EnlaceMedios>();

  function medidor(s: MediaStream) {
    const ctx = dep.audio();
    if (!ctx) return null;
    try {
      const fuente = ctx.createMediaStreamSource(s);
      const analizador = ctx.createAnalyser();
      analizador.fftSize = 512;
      fuente.connect(analizador);
      const datos = new Uint8Array(analizador.fftSize);
      return {
        nivel() {
          analizador.getByteTimeDomainData(datos);
          return nivelRms(datos);
        },
        cerrar() {
          fuente.disconnect();
        },
      };
    } catch {
      return null;
    }
  }

  function fijarSalida(audio: HTMLAudioElement, id: string | null): void {
    const a = audio as HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };
    if (typeof a.setSinkId !== 'function') return;
    a.setSinkId(id ?? '').catch(() => {});
  }

  async function pedir(dispositivo: string | null, exacto: boolean): Promise<MediaStream> {
    const m = dep.medios();
    if (!m) throw new Error('getUserMedia');
    const audio: MediaTrackConstraints = { ...procesado, ...(dispositivo ? { deviceId: exacto ? { exact: dispositivo } : { ideal: dispositivo } } : {}) };
    return m.getUserMedia({ audio, video: false });
  }

  function usar(s: MediaStream, silenciado: boolean): void {
    for (const t of s.getAudioTracks()) t.enabled = !silenciado;
    microfono = s;
    medidorPropio?.cerrar();
    medidorPropio = medidor(s);
  }

  return {
    nativo: false,
    async abrirMicrofono(dispositivo, silenciado) {
      usar(await pedir(dispositivo, false), silenciado);
    },
    async cambiarMicrofono(dispositivo, silenciado) {
      let s: MediaStream;
      try {
        s = await pedir(dispositivo, true);
      } catch {
        return false;
      }
      if (!microfono) {
        s.getTracks().forEach((t) => t.stop());
        return true;
      }
      const pista = s.getAudioTracks()[0];
      for (const e of enlaces) {
        const emisor = e.pc.getSenders().find((x) => x.track?.kind === 'audio');
        await emisor?.replaceTrack(pista ?? null).catch(() => {});
      }
      microfono.getTracks().forEach((t) => t.stop());
      usar(s, silenciado);
      return true;
    },
    microfonoAbierto: () => microfono !== null,
    cerrarMicrofono() {
      microfono?.getTracks().forEach((t) => t.stop());
      microfono = null;
      medidorPropio?.cerrar();
      medidorPropio = null;
    },
    silenciar(v) {
      for (const t of microfono?.getAudioTracks() ?? []) t.enabled = !v;
    },
    nivelPropio: () => medidorPropio?.nivel() ?? 0,
    async dispositivos() {
      const m = dep.medios();
      if (!m) return null;
      const ds = await m.enumerateDevices();
      return {
        microfonos: ds.filter((d) => d.kind === 'audioinput').map((d) => ({ id: d.deviceId, nombre: d.label })),
        salidas: ds.filter((d) => d.kind === 'audiooutput').map((d) => ({ id: d.deviceId, nombre: d.label })),
      };
    },
    salida(id) {
      for (const e of enlaces) e.salida(id);
    },
    crearEnlace(config, volumen, salida) {
      const pc = dep.crearConexion(config) as Par | null;
      if (!pc) return null;
      const audio = dep.crearAudio();
      audio.autoplay = true;
      audio.volume = vol(volumen);
      if (salida) fijarSalida(audio, salida);
      if (microfono) for (const t of microfono.getTracks()) pc.addTrack(t, microfono);
      let med: ReturnType<typeof medidor> = null;
      const e: EnlaceMedios = {
        pc,
        oir(s) {
          audio.srcObject = s;
          audio.play?.()?.catch(() => {});
          med?.cerrar();
          med = medidor(s);
        },
        nivel: () => med?.nivel() ?? 0,
        volumen: (v) => void (audio.volume = vol(v)),
        salida: (id) => fijarSalida(audio, id),
        cerrar() {
          enlaces.delete(e);
          try {
            pc.close();
          } catch {
            /* already closed */
          }
          med?.cerrar();
          audio.pause?.();
          audio.srcObject = null;
        },
      };
      enlaces.add(e);
      return e;
    },
  };
}

// ---- the shell's engine ----

interface Candidato {
  id?: unknown;
  candidate?: unknown;
  sdpMid?: unknown;
  sdpMLineIndex?: unknown;
}

/** A peer connection kept by the shell's engine, under an id this page made. */
class ParNativo implements Par {
  connectionState = 'new';
  localDescription: { type: string; sdp: string } | null = null;
  remoteDescription: { type: string; sdp: string } | null = null;
  onicecandidate: Par['onicecandidate'] = null;
  ontrack: Par['ontrack'] = null;
  onconnectionstatechange: (() => void) | null = null;
  onlienzo: ((l: HTMLCanvasElement) => void) | null = null;
  video: ReturnType<typeof lienzoVp8> | null = null;
  private cerrado = false;

  private canal: ReturnType<Dependencias['shell']['canal']> = null;

  constructor(
    readonly id: string,
    private readonly invoke: Dependencias['shell']['invoke'],
    private readonly nuevoCanal: Dependencias['shell']['canal'],
    private readonly alCerrar: () => void,
  ) {}

  private async descripcion(cmd: 'oferta' | 'respuesta', args: object) {
    const d = await this.invoke<{ type: string; sdp: string }>(`marco:rtc|${cmd}`, { id: this.id, ...args });
    this.localDescription = d;
    return d;
  }
  createOffer(o?: { iceRestart?: boolean }) {
    return this.descripcion('oferta', { iceRestart: o?.iceRestart === true });
  }
  createAnswer() {
    return this.descripcion('respuesta', {});
  }
  /** The engine sets its offer or answer as it makes it. */
  async setLocalDescription() {}
  async setRemoteDescription(d: { type: RTCSdpType; sdp: string }) {
    await this.invoke('marco:rtc|remota', { id: this.id, type: d.type, sdp: d.sdp });
    this.remoteDescription = { type: d.type, sdp: d.sdp };
  }
  async addIceCandidate(c: RTCIceCandidateInit) {
    if (typeof c?.candidate !== 'string' || c.candidate === '') return;
    await this.invoke('marco:rtc|candidato', { id: this.id, candidate: c.candidate, sdpMid: c.sdpMid ?? null, sdpMLineIndex: c.sdpMLineIndex ?? null });
  }
  addTrack(): RTCRtpSender {
    throw new Error('El motor de llamadas no envía video');
  }
  removeTrack() {}
  getSenders() {
    return [];
  }
  getReceivers() {
    return [];
  }
  lienzoActual() {
    return this.video?.lienzo ?? null;
  }
  async getStats() {
    return new Map<string, Record<string, unknown>>();
  }
  close() {
    if (this.cerrado) return;
    this.cerrado = true;
    this.connectionState = 'closed';
    this.terminarVideo();
    this.invoke('marco:rtc|cerrar', { id: this.id }).catch(() => {});
    this.alCerrar();
  }

  // Events of the engine for this link.
  alCandidato(p: Candidato) {
    if (this.cerrado || typeof p.candidate !== 'string' || p.candidate === '') return;
    const c: RTCIceCandidateInit = {
      candidate: p.candidate,
      sdpMid: typeof p.sdpMid === 'string' ? p.sdpMid : null,
      sdpMLineIndex: typeof p.sdpMLineIndex === 'number' ? p.sdpMLineIndex : null,
    };
    this.onicecandidate?.({ candidate: { toJSON: () => c } });
  }
  alEstado(estado: unknown) {
    if (this.cerrado || typeof estado !== 'string' || estado === this.connectionState) return;
    this.connectionState = estado;
    this.onconnectionstatechange?.();
  }
  alPista(tipo: unknown, activa: boolean) {
    if (this.cerrado || tipo !== 'video') return;
    if (!activa) return this.terminarVideo();
    if (this.video) return;
    const canal = this.nuevoCanal();
    if (!canal) return;
    const video = lienzoVp8(() => void this.invoke('marco:rtc|fotograma_clave', { id: this.id }).catch(() => {}));
    this.video = video;
    this.canal = canal;
    canal.onmessage = (msg) => {
      if (this.video === video && !video.recibir(msg)) this.terminarVideo();
    };
    // Frames go to this channel from the next key frame on.
    this.invoke('marco:rtc|video', { id: this.id, canal }).catch(() => this.terminarVideo());
    this.onlienzo?.(video.lienzo);
  }
  private terminarVideo() {
    if (this.canal) this.canal.onmessage = () => {};
    this.canal = null;
    this.video?.cerrar();
    this.video = null;
  }
}

/**
 * The shell's engine. Its events reach the links by id; `niveles` keeps the last meter readings.
 * `alError` hears the engine's own failures: of one link, or (link null) of the microphone mid-call.
 * Links left open by an earlier load of this page are closed first.
 */
export function motorNativo(dep: Dependencias, alError: (texto: string, enlace: boolean) => void): Motor {
  const pares = new Map<string, ParNativo>();
  const prefijo = Math.random().toString(36).slice(2, 10);
  let cuenta = 0;
  let abierto = false;
  let niveles: { yo: number; pares: Record<string, number> } = { yo: 0, pares: {} };
  const invoke = dep.shell.invoke;
  const idDe = (p: unknown) => (p && typeof p === 'object' ? String((p as { id?: unknown }).id ?? '') : '');

  void dep.shell.listen<Candidato>('rtc-candidato', (e) => pares.get(idDe(e.payload))?.alCandidato(e.payload));
  void dep.shell.listen<{ estado?: unknown }>('rtc-estado', (e) => pares.get(idDe(e.payload))?.alEstado(e.payload?.estado));
  void dep.shell.listen<{ tipo?: unknown; activa?: unknown }>('rtc-pista', (e) =>
    pares.get(idDe(e.payload))?.alPista(e.payload?.tipo, e.payload?.activa === true),
  );
  void dep.shell.listen<{ id?: unknown; mensaje?: unknown }>('rtc-error', (e) => {
    const p = e.payload;
    if (!p || typeof p.mensaje !== 'string' || !p.mensaje) return;
    if (p.id === null || p.id === undefined) alError(p.mensaje, false);
    else if (pares.has(idDe(p))) alError(p.mensaje, true);
  });
  void dep.shell.listen<{ yo?: unknown; pares?: unknown }>('rtc-niveles', (e) => {
    const p = e.payload;
    if (!p || typeof p !== 'object') return;
    const lista: Record<string, number> = {};
    if (p.pares && typeof p.pares === 'object') {
      for (const [k, v] of Object.entries(p.pares as Record<string, unknown>)) if (typeof v === 'number') lista[k] = v;
    }
    niveles = { yo: typeof p.yo === 'number' ? p.yo : 0, pares: lista };
  });

  const ignorar = () => {};
  const limpio = invoke('marco:rtc|cerrar_todos', {}).catch(ignorar);
  async function dispositivos() {
    const r = await invoke<{ microfonos?: unknown; salidas?: unknown }>('marco:rtc|dispositivos', {});
    const lista = (x: unknown): Dispositivo[] =>
      Array.isArray(x)
        ? x.filter((d) => d && typeof d.id === 'string').map((d) => ({ id: d.id as string, nombre: typeof d.nombre === 'string' ? d.nombre : '' }))
        : [];
    return { microfonos: lista(r?.microfonos), salidas: lista(r?.salidas) };
  }

  // The chosen output reaches the engine before its first link opens the playback on the default
  // one (a stored choice was otherwise only sent when chosen again); once per choice, not per link.
  // A stored output that is gone plays on the default one, as the browser's audio element does.
  let salidaPuesta: { id: string | null; hecha: Promise<void> } | null = null;
  function ponerSalida(salida: string | null): Promise<void> {
    if (salidaPuesta?.id !== salida) {
      const hecha = (async () => {
        const hay = salida ? await dispositivos().then((d) => d.salidas.some((s) => s.id === salida), () => true) : true;
        await invoke('marco:rtc|salida', { id: hay ? salida : null }).catch(ignorar);
      })();
      salidaPuesta = { id: salida, hecha };
    }
    return salidaPuesta.hecha;
  }

  return {
    nativo: true,
    async abrirMicrofono(dispositivo, silenciado) {
      // The engine answers once the device delivers sound (or with the reason it does not), and
      // the first sound must already be muted when the user is.
      await invoke('marco:rtc|silenciar', { silenciado });
      // The chosen device is only the ideal one: when it is gone, any microphone will do.
      await invoke('marco:rtc|microfono', { id: dispositivo }).catch((e) => {
        if (dispositivo === null) throw e;
        return invoke('marco:rtc|microfono', { id: null });
      });
      abierto = true;
    },
    async cambiarMicrofono(dispositivo) {
      // The engine opens the new device before it lets the old one go, and keeps the old on failure.
      try {
        await invoke('marco:rtc|microfono', { id: dispositivo });
        return true;
      } catch {
        return false;
      }
    },
    microfonoAbierto: () => abierto,
    cerrarMicrofono() {
      abierto = false;
      niveles = { yo: 0, pares: {} };
      invoke('marco:rtc|cerrar_microfono', {}).catch(ignorar);
    },
    silenciar(v) {
      invoke('marco:rtc|silenciar', { silenciado: v }).catch(ignorar);
    },
    nivelPropio: () => niveles.yo,
    dispositivos,
    salida(id) {
      salidaPuesta = { id, hecha: invoke('marco:rtc|salida', { id }).then(ignorar, ignorar) };
    },
    crearEnlace(config, volumen, salida) {
      const id = `${prefijo}-${++cuenta}`;
      const creado = limpio
        .then(() => ponerSalida(salida))
        .then(() => invoke('marco:rtc|crear', { id, iceServers: config.iceServers ?? [] }));
      creado.catch(ignorar);
      // Every later command of this link waits for the engine to know it.
      const enCola = (async (cmd: string, args?: object) => {
        await creado;
        return invoke(cmd, args);
      }) as Dependencias['shell']['invoke'];
      const pc = new ParNativo(id, enCola, dep.shell.canal, () => pares.delete(id));
      pares.set(id, pc);
      const fijarVolumen = (v: number) => void enCola('marco:rtc|volumen', { id, volumen: vol(v) }).catch(ignorar);
      if (vol(volumen) !== 1) fijarVolumen(volumen);
      return {
        pc,
        oir: ignorar,
        nivel: () => niveles.pares[id] ?? 0,
        volumen: fijarVolumen,
        salida: ignorar,
        cerrar: () => pc.close(),
      };
    },
  };
}

/** The engine's answer to the probe, or null when this shell has none. */
export async function sondearNativo(dep: Dependencias): Promise<boolean> {
  if (!dep.shell.en()) return false;
  try {
    const r = await dep.shell.invoke<{ audio?: unknown } | null>('marco:rtc|capacidades', {});
    return r?.audio === true;
  } catch (e) {
    console.info('[Tarvelan] sin motor de llamadas:', aTexto(e));
    return false;
  }
}
