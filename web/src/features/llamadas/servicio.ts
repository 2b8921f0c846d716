// The call store and its service: a full mesh of peer connections signalled over the community
// socket, the microphone, ring tones, speaking meters and screen sharing. The main window owns
// every connection; the overlay page mirrors the state and hands its actions to the main window.
import * as ajustes from '../../lib/ajustes';
import { aislar } from '../../lib/bidi';
import * as almacen from '../../lib/almacen';
import { crearHub } from '../../lib/hub';
import { aTexto } from '../../lib/puente';
import type { MensajeComunidad } from '../../lib/comunidad/registro';
import { elegir } from '../../i18n/idioma';
import {
  ESCALERA,
  ESCALON_INICIAL,
  SIN_HABLA,
  fase,
  leerCalidad,
  marcarHabla,
  nombreDe,
  ofreceYo,
  remitenteValido,
  titulo as tituloDe,
  type Calidad,
  type Destino,
  type Llamada,
  type Marca,
} from './reglas';
import { UMBRAL_HABLA, lienzoDeCuadros, motorNativo, motorNavegador, sondearNativo, type EnlaceMedios, type Motor, type Par } from './motor';
import type { Dependencias, EstadoLlamada, Fuente, Remoto, TipoCompartir } from './tipos';
import { RAZONES_MOTOR } from './textos';

export { nivelRms } from './motor';
export const CLAVE_MIC = 'tarvelan.llamada-mic';
export const CLAVE_SALIDA = 'tarvelan.llamada-salida';
const MAX_BITRATE_PANTALLA = 9_000_000;

interface Enlace {
  pc: Par;
  medios: EnlaceMedios;
  /** Candidates that came before the remote description. */
  pendientes: RTCIceCandidateInit[];
  emisorPantalla: RTCRtpSender | null;
  capaz: boolean;
  /** This side's offer waits for its answer. */
  ofreciendo: boolean;
  /** It took the place of a dead one: a refused answer on it is not followed by yet another link. */
  reemplazo: boolean;
  marca: Marca;
}

/** Connection states of a link whose peer is gone, for now or for good. */
const PERDIDO = new Set(['disconnected', 'failed', 'closed']);

interface Compartida {
  stream: MediaStream;
}

/** A microphone failure's reason in the interface's language, when it is one of the engine's own. */
const razon = (e: unknown) => {
  const t = aTexto(e);
  return Object.hasOwn(RAZONES_MOTOR, t) ? elegir(t, RAZONES_MOTOR[t]) : t;
};

const mensajeMicrofono = () =>
  elegir(
    'No se pudo usar el micrófono. Revisá que esté conectado y elegido como entrada en la configuración de sonido del sistema.',
    "Could not use the microphone. Check that it is plugged in and chosen as the input in the system's sound settings.",
  );

function inicial(): EstadoLlamada {
  return {
    actual: null,
    entrantes: [],
    silenciado: false,
    hablandoYo: false,
    remotos: {},
    error: null,
    microfonos: [],
    salidas: [],
    mic: almacen.get<string | null>(CLAVE_MIC, null),
    salida: almacen.get<string | null>(CLAVE_SALIDA, null),
    pantallaDe: null,
    compartiendo: false,
    pantallaLista: false,
    sinSenal: false,
  };
}

export type ServicioLlamadas = ReturnType<typeof crearServicioLlamadas>;

export function crearServicioLlamadas(dep: Dependencias) {
  const hub = crearHub();
  const hubPantalla = crearHub();
  let estado = inicial();
  const enlaces = new Map<string, Enlace>();
  let pidiendoMic: Promise<void> | null = null;
  let ice: RTCIceServer[] | null = null;
  // The browser's WebRTC where there is one, else the shell's engine once its probe answered.
  let motor: Motor | null = null;
  let nativo: Promise<boolean> | null = null;
  let hayNativo = false;
  const hubDisponible = crearHub();
  let monitor: ReturnType<typeof setInterval> | null = null;
  let marcaYo = SIN_HABLA;
  let tono: { tipo: 'entrante' | 'saliente'; timer: ReturnType<typeof setInterval> } | null = null;
  let propia: Compartida | null = null;
  // The browser's received stream, or the canvas the shell's engine draws a received screen on.
  let remota: MediaStream | HTMLCanvasElement | null = null;
  let chequeo: ReturnType<typeof setInterval> | null = null;
  let calidad: Calidad = { escalon: ESCALON_INICIAL, mejores: 0 };
  // Bumped by every local end: work that started before it is stale when it resumes.
  let generacion = 0;
  // Signals of one sender are handled one after another, so a candidate never overtakes its offer.
  const colas = new Map<string, Promise<void>>();
  // The other side offers as soon as the server adds us, which can beat the answer to our join:
  // signals for the call being joined wait here and are judged once we are in it.
  // A join on its way: the signals that beat its answer, and whether the participant list changed
  // meanwhile (the answer may then be older than the change).
  let uniendo: { id: string; senales: MensajeComunidad[]; cambio: boolean } | null = null;
  const overlay = () => dep.shell.overlay();
  const yoId = () => dep.yo()?.id;

  function publicar(parcial: Partial<EstadoLlamada>): void {
    const claves = Object.keys(parcial) as (keyof EstadoLlamada)[];
    if (claves.every((k) => Object.is(estado[k], parcial[k]))) return;
    estado = { ...estado, ...parcial };
    hub.emit();
    if (dep.shell.en() && !overlay()) dep.shell.emit('llamada-estado', estado).catch(() => {});
  }

  const nombre = (id: string) => nombreDe(id, { yo: dep.yo(), ...dep.nombres }, elegir('Vos', 'You'));
  const conTitulo = (l: Llamada, previa?: Llamada | null): Llamada => {
    const base = { ...l, para: l.para ?? previa?.para };
    return { ...base, fase: fase(base), titulo: tituloDe(base, { yo: dep.yo(), ...dep.nombres }, { vos: elegir('Vos', 'You'), grupo: elegir('Grupo', 'Group') }) };
  };

  function senal(para: string, datos: Record<string, unknown>): void {
    if (!estado.actual) return;
    dep.enviar({ tipo: 'llamada_senal', llamada: estado.actual.id, para, datos });
  }

  // ---- media: which engine, meters and ring tones ----

  function sondear(): Promise<boolean> {
    if (dep.webrtc()) return Promise.resolve(true);
    nativo ??= sondearNativo(dep).then((si) => {
      hayNativo = si;
      if (si) hubDisponible.emit();
      return si;
    });
    return nativo;
  }

  const disponible = () => dep.webrtc() || hayNativo;

  /**
   * A link's failure is a signalling failure (kept in `error`); a microphone lost mid-call (the
   * engine sends its reason) is also told, in the microphone's own words.
   */
  function alErrorDelMotor(texto: string, enlace: boolean): void {
    if (!estado.actual) return;
    if (enlace) return void publicar({ error: texto });
    const aviso = `${mensajeMicrofono()} (${razon(texto)})`;
    publicar({ error: aviso });
    dep.avisar(aviso);
  }

  /** The engine calls use; null in a web view without WebRTC and without the shell's engine. */
  function motorDe(): Motor | null {
    if (!motor) {
      if (dep.webrtc()) motor = motorNavegador(dep);
      else if (hayNativo && !overlay()) motor = motorNativo(dep, alErrorDelMotor);
    }
    return motor;
  }

  function iniciarMonitor(): void {
    detenerMonitor();
    marcaYo = SIN_HABLA;
    monitor = setInterval(() => {
      marcaYo = estado.silenciado ? SIN_HABLA : marcarHabla(marcaYo, motor?.nivelPropio() ?? 0, UMBRAL_HABLA);
      const yo = marcaYo.habla;
      let remotos = estado.remotos;
      for (const [id, e] of enlaces) {
        const r = remotos[id];
        e.marca = marcarHabla(e.marca, e.medios.nivel(), UMBRAL_HABLA);
        const habla = e.marca.habla;
        if (r && r.hablando !== habla) remotos = { ...remotos, [id]: { ...r, hablando: habla } };
      }
      if (yo !== estado.hablandoYo || remotos !== estado.remotos) publicar({ hablandoYo: yo, remotos });
    }, 200);
  }

  function detenerMonitor(): void {
    if (monitor) clearInterval(monitor);
    monitor = null;
  }

  const TONOS = {
    entrante: { frecuencia: 740, pico: 0.15, sostener: 0.4, silencio: 0.5, periodo: 1500 },
    saliente: { frecuencia: 440, pico: 0.06, sostener: 1.0, silencio: 1.1, periodo: 3000 },
  } as const;

  function sonar(tipo: 'entrante' | 'saliente'): void {
    const vol = ajustes.volumen();
    if (vol <= 0) return;
    const ctx = dep.audio();
    if (!ctx) return;
    const p = { ...TONOS[tipo], pico: TONOS[tipo].pico * vol };
    try {
      const t = ctx.currentTime;
      const osc = ctx.createOscillator();
      const g = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.setValueAtTime(p.frecuencia, t);
      g.gain.setValueAtTime(0.0001, t);
      g.gain.exponentialRampToValueAtTime(p.pico, t + 0.03);
      g.gain.setValueAtTime(p.pico, t + p.sostener);
      g.gain.exponentialRampToValueAtTime(0.0001, t + p.silencio);
      osc.connect(g);
      g.connect(ctx.destination);
      osc.start(t);
      osc.stop(t + 1.2);
    } catch {
      /* no tone */
    }
  }

  function iniciarTono(tipo: 'entrante' | 'saliente'): void {
    if (tono?.tipo === tipo) return;
    detenerTono();
    sonar(tipo);
    tono = { tipo, timer: setInterval(() => sonar(tipo), TONOS[tipo].periodo) };
  }

  function detenerTono(): void {
    if (tono) clearInterval(tono.timer);
    tono = null;
  }

  /** With nothing ringing in and no outgoing call ringing, silence. */
  function callarSiNadaSuena(): void {
    if (estado.entrantes.length === 0 && estado.actual?.fase !== 'llamando') detenerTono();
  }

  // ---- microphone and devices ----

  async function adquirirMicrofono(): Promise<void> {
    const m = motorDe();
    if (m?.microfonoAbierto()) return;
    if (pidiendoMic) return pidiendoMic;
    const g = generacion;
    pidiendoMic = (async () => {
      try {
        if (!m) throw new Error('getUserMedia');
        await m.abrirMicrofono(estado.mic, estado.silenciado);
      } catch (e) {
        throw new Error(`${mensajeMicrofono()} (${razon(e)})`);
      }
      if (g !== generacion) {
        m.cerrarMicrofono();
        throw new Error(mensajeMicrofono());
      }
      void listarDispositivos();
    })();
    try {
      return await pidiendoMic;
    } finally {
      pidiendoMic = null;
    }
  }

  async function obtenerIce(): Promise<RTCIceServer[]> {
    if (ice) return ice;
    try {
      const r = await dep.pedir<{ iceServers?: unknown }>('/comunidad/llamadas/ice', { method: 'POST', body: '{}' });
      ice = Array.isArray(r?.iceServers) ? (r.iceServers as RTCIceServer[]) : [];
    } catch {
      ice = [];
    }
    return ice;
  }

  async function listarDispositivos(): Promise<void> {
    if (!disponible()) await sondear();
    const m = motorDe();
    if (!m) return;
    try {
      const ds = await m.dispositivos();
      if (!ds) return;
      const microfonos = ds.microfonos.map((d) => ({ id: d.id, nombre: d.nombre || elegir('Micrófono', 'Microphone') }));
      const salidas = ds.salidas.map((d) => ({ id: d.id, nombre: d.nombre || elegir('Auriculares / parlantes', 'Headphones / speakers') }));
      const igual = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
      publicar({
        microfonos: igual(microfonos, estado.microfonos) ? estado.microfonos : microfonos,
        salidas: igual(salidas, estado.salidas) ? estado.salidas : salidas,
      });
    } catch {
      /* ignored */
    }
  }

  async function elegirMicrofono(id: string | null): Promise<void> {
    almacen.set(CLAVE_MIC, id);
    publicar({ mic: id });
    const m = motor;
    if (!estado.actual || !m?.microfonoAbierto()) return;
    const g = generacion;
    const ok = await m.cambiarMicrofono(id, estado.silenciado);
    if (g !== generacion) return;
    if (!ok) dep.avisar(elegir('No se pudo usar ese micrófono.', 'Could not use that microphone.'));
    // The new microphone takes the mute state that holds now, not the one when it was asked for.
    else m.silenciar(estado.silenciado);
  }

  function elegirSalida(id: string | null): void {
    almacen.set(CLAVE_SALIDA, id);
    publicar({ salida: id });
    motor?.salida(id);
  }

  function silenciar(valor: boolean): void {
    if (overlay()) return void accion({ accion: 'silenciar', valor });
    motor?.silenciar(valor);
    publicar({ silenciado: valor });
    if (estado.actual) dep.enviar({ tipo: 'llamada_estado', llamada: estado.actual.id, silenciado: valor });
  }

  function volumen(id: string, v: number): void {
    enlaces.get(id)?.medios.volumen(v);
    const r = estado.remotos[id];
    if (r) publicar({ remotos: { ...estado.remotos, [id]: { ...r, volumen: v } } });
  }

  // ---- peer links ----

  function cerrarEnlace(e: Enlace): void {
    e.medios.cerrar();
  }

  function crearEnlace(id: string, reemplazo = false): Enlace | null {
    const medios = motorDe()?.crearEnlace({ iceServers: ice ?? [] }, estado.remotos[id]?.volumen ?? 1, estado.salida);
    if (!medios) return null;
    const pc = medios.pc;
    const e: Enlace = { pc, medios, pendientes: [], emisorPantalla: null, capaz: false, ofreciendo: false, reemplazo, marca: SIN_HABLA };
    enlaces.set(id, e);
    if (!estado.remotos[id]) {
      const r: Remoto = { usuario: nombre(id), silenciado: false, hablando: false, volumen: 1, conectado: false };
      publicar({ remotos: { ...estado.remotos, [id]: r } });
    }
    pc.onicecandidate = (ev) => {
      if (ev.candidate && enlaces.get(id) === e) senal(id, { tipo: 'ice', c: ev.candidate.toJSON() });
    };
    pc.ontrack = (ev) => {
      if (enlaces.get(id) !== e) return;
      if (ev.track.kind === 'video') {
        recibirVideo(ev.streams[0] ?? new MediaStream([ev.track]));
        return;
      }
      e.medios.oir(ev.streams[0] ?? new MediaStream([ev.track]));
    };
    pc.onlienzo = (l) => {
      if (enlaces.get(id) === e) recibirVideo(l);
    };
    pc.onconnectionstatechange = () => {
      if (enlaces.get(id) !== e) return;
      const s = pc.connectionState;
      const r = estado.remotos[id];
      if (s === 'connected') {
        if (!r?.conectado) senal(id, { tipo: 'capacidades', pantalla: true });
        if (estado.compartiendo) senal(id, { tipo: 'pantalla', activa: true });
      }
      if (r && r.conectado !== (s === 'connected')) {
        publicar({ remotos: { ...estado.remotos, [id]: { ...r, conectado: s === 'connected' } } });
      }
      const yo = yoId();
      if (s === 'failed' && yo && ofreceYo(yo, id)) void reiniciar(id, e);
    };
    return e;
  }

  /** False when the offer could not be made; its error is stored unless `callar`. */
  async function ofrecer(id: string, reinicio = false, callar = false): Promise<boolean> {
    const e = enlaces.get(id);
    if (!e) return false;
    try {
      const oferta = await e.pc.createOffer(reinicio ? { iceRestart: true } : undefined);
      await e.pc.setLocalDescription(oferta);
      e.ofreciendo = true;
      senal(id, { tipo: 'oferta', sdp: e.pc.localDescription?.sdp ?? oferta.sdp });
      return true;
    } catch (err) {
      if (!callar) publicar({ error: aTexto(err) });
      return false;
    }
  }

  /**
   * A link that cannot come back gives way to a new one: the shell's engine released it (it refused
   * what the peer sent), or the participant returned from another browser, whose certificate no
   * restart of the old transport can take.
   */
  function renovar(id: string): Enlace | null {
    const viejo = enlaces.get(id);
    if (viejo) cerrarEnlace(viejo);
    enlaces.delete(id);
    if (estado.pantallaDe === id) limpiarPantallaRemota();
    const r = estado.remotos[id];
    if (r && (r.conectado || r.hablando)) publicar({ remotos: { ...estado.remotos, [id]: { ...r, conectado: false, hablando: false } } });
    return crearEnlace(id, true);
  }

  /** A failed link restarts; one that can no longer offer is replaced and offers anew. */
  async function reiniciar(id: string, e: Enlace): Promise<void> {
    if (await ofrecer(id, true, true)) return;
    if (enlaces.get(id) !== e || !estado.actual) return;
    if (renovar(id)) await ofrecer(id);
  }

  async function aplicarPendientes(e: Enlace): Promise<void> {
    const lista = e.pendientes;
    e.pendientes = [];
    for (const c of lista) await e.pc.addIceCandidate(c).catch(() => {});
  }

  function quitarRemoto(id: string): void {
    const e = enlaces.get(id);
    if (e) cerrarEnlace(e);
    enlaces.delete(id);
    if (estado.remotos[id]) {
      const { [id]: _, ...resto } = estado.remotos;
      publicar({ remotos: resto });
    }
    if (estado.pantallaDe === id) limpiarPantallaRemota();
  }

  function sincronizar(l: Llamada): void {
    const yo = yoId();
    if (!yo) return;
    const otros = l.participantes.filter((p) => p !== yo);
    for (const id of [...enlaces.keys()]) if (!otros.includes(id)) quitarRemoto(id);
    for (const id of Object.keys(estado.remotos)) if (!otros.includes(id)) quitarRemoto(id);
    for (const id of otros) {
      if (!ofreceYo(yo, id)) continue;
      // A participant named again while their link has lost them may be back from another browser,
      // which waits for an offer: a new link offers at once instead of after the link's failure.
      const e = enlaces.get(id);
      if (e && !PERDIDO.has(e.pc.connectionState)) continue;
      if (e ? renovar(id) : crearEnlace(id)) void ofrecer(id);
    }
  }

  // ---- entering and leaving ----

  function entrar(l: Llamada): void {
    const actual = conTitulo(l);
    publicar({ actual, entrantes: estado.entrantes.filter((x) => x.id !== actual.id), error: null });
    iniciarMonitor();
    if (actual.fase === 'llamando') iniciarTono('saliente');
    else detenerTono();
    sincronizar(actual);
  }

  function terminarLocal(): void {
    generacion++;
    uniendo = null;
    detenerTono();
    for (const e of enlaces.values()) cerrarEnlace(e);
    enlaces.clear();
    colas.clear();
    motor?.cerrarMicrofono();
    detenerCompartir(false);
    remota = null;
    ice = null;
    detenerMonitor();
    publicar({
      actual: null,
      remotos: {},
      hablandoYo: false,
      silenciado: false,
      pantallaDe: null,
      compartiendo: false,
      pantallaLista: false,
    });
    hubPantalla.emit();
  }

  function fallar(e: unknown): void {
    const texto = aTexto(e);
    terminarLocal();
    publicar({ error: texto });
    dep.avisar(texto);
  }

  const codigo = (e: unknown) => (e as { code?: unknown })?.code;
  const datosError = (e: unknown) => ((e as { data?: Record<string, unknown> })?.data ?? {}) as Record<string, unknown>;
  const post = <T>(ruta: string) => dep.pedir<T>(ruta, { method: 'POST' });
  const salirDe = (id: string) => post(`/comunidad/llamadas/${encodeURIComponent(id)}/salir`).catch(() => {});
  /** The call the server counts this user in, if any. */
  const activa = () =>
    dep.pedir<{ llamada: Llamada | null }>('/comunidad/llamadas/activa').then((x) => x?.llamada ?? null);

  async function llamar(destino: Destino): Promise<void> {
    if (overlay()) return void accion({ accion: 'llamar', ...destino });
    if (!disponible() && !(await sondear())) {
      dep.avisar(avisoSinWebrtc());
      return;
    }
    if (estado.actual) {
      dep.avisar(elegir('Ya estás en una llamada.', 'You are already in a call.'));
      return;
    }
    publicar({ error: null });
    const g = generacion;
    try {
      await adquirirMicrofono();
      await obtenerIce();
      if (g !== generacion) return;
      const cuerpo = JSON.stringify(destino);
      let r: { llamada: Llamada };
      try {
        r = await dep.pedir<{ llamada: Llamada }>('/comunidad/llamadas', { method: 'POST', body: cuerpo });
      } catch (e) {
        const existente = datosError(e).llamada as { id?: unknown } | undefined;
        if (codigo(e) === 'ya_hay_llamada' && typeof existente?.id === 'string') return await atender(existente.id);
        if (codigo(e) !== 'ya_en_llamada' || estado.actual) throw e;
        // The server still counts us in a call this window no longer holds: leave it, try once more.
        const previa = await activa();
        if (!previa) throw e;
        await salirDe(previa.id);
        r = await dep.pedir<{ llamada: Llamada }>('/comunidad/llamadas', { method: 'POST', body: cuerpo });
      }
      if (g !== generacion) {
        void salirDe(r.llamada.id);
        return;
      }
      entrar({ ...r.llamada, para: r.llamada.para ?? ('para' in destino ? destino.para : undefined) });
    } catch (e) {
      if (g === generacion) fallar(e);
    }
  }

  async function atender(id: string): Promise<void> {
    if (overlay()) return void accion({ accion: 'atender', id });
    if (!disponible() && !(await sondear())) {
      dep.avisar(avisoSinWebrtc());
      return;
    }
    const entrada = estado.entrantes.find((x) => x.id === id);
    if (estado.actual && estado.actual.id !== id) colgar();
    detenerTono();
    const g = generacion;
    try {
      if (entrada?.retomar) await salirDe(id);
      await adquirirMicrofono();
      await obtenerIce();
      if (g !== generacion) return;
      uniendo = { id, senales: [], cambio: false };
      const r = await post<{ llamada: Llamada }>(`/comunidad/llamadas/${encodeURIComponent(id)}/unirse`);
      let llamada = r.llamada;
      // Someone who joined while our answer was on its way may be missing from it, and the
      // change that named them has gone by: the server's current list is asked for, with the
      // signals still held, so their offer is not dropped as a stranger's.
      if (uniendo?.id === id && uniendo.cambio && g === generacion) {
        const actual = await activa().catch(() => null);
        if (actual?.id === id) llamada = actual;
      }
      const retenidas = uniendo?.id === id ? uniendo.senales : [];
      uniendo = null;
      if (g !== generacion) {
        void salirDe(id);
        return;
      }
      entrar(llamada);
      for (const m of retenidas) alSenal(m);
    } catch (e) {
      if (uniendo?.id === id) uniendo = null;
      if (g !== generacion) return;
      publicar({ entrantes: estado.entrantes.filter((x) => x.id !== id) });
      fallar(e);
    }
  }

  function rechazar(id: string): void {
    if (overlay()) return void accion({ accion: 'rechazar', id });
    const entrada = estado.entrantes.find((x) => x.id === id);
    publicar({ entrantes: estado.entrantes.filter((x) => x.id !== id) });
    callarSiNadaSuena();
    const ruta = `/comunidad/llamadas/${encodeURIComponent(id)}/${entrada?.retomar ? 'salir' : 'rechazar'}`;
    post(ruta).catch(() => {});
  }

  function colgar(): void {
    if (overlay()) return void accion({ accion: 'colgar' });
    const l = estado.actual;
    terminarLocal();
    if (l) void salirDe(l.id);
  }

  // ---- server messages ----

  async function alListo(): Promise<void> {
    const enCurso = estado.actual;
    const g = generacion;
    let enServidor: Llamada | null;
    try {
      enServidor = await activa();
    } catch {
      return;
    }
    if (g !== generacion) return;
    if (enCurso) {
      if (enServidor && enServidor.id === estado.actual?.id) {
        const l = conTitulo(enServidor, estado.actual);
        publicar({ actual: l });
        sincronizar(l);
        // A mute changed while the socket was down never reached the others.
        dep.enviar({ tipo: 'llamada_estado', llamada: l.id, silenciado: estado.silenciado });
      } else {
        terminarLocal();
      }
      return;
    }
    if (!enServidor) return;
    if (enServidor.tipo === 'directa') {
      void salirDe(enServidor.id);
    } else if (!estado.entrantes.some((x) => x.id === enServidor.id)) {
      publicar({ entrantes: [...estado.entrantes, { ...conTitulo(enServidor), retomar: true }] });
    }
  }

  function alMensaje(m: MensajeComunidad): void {
    switch (m.tipo) {
      case 'llamada_entrante': {
        const l = m.llamada as Llamada | undefined;
        if (!l || typeof l.id !== 'string') return;
        if (estado.actual?.id === l.id || estado.entrantes.some((x) => x.id === l.id)) return;
        const entrada = conTitulo(l);
        publicar({ entrantes: [...estado.entrantes, entrada] });
        if (!estado.actual) iniciarTono('entrante');
        const quien = aislar(l.deUsuario || nombre(l.de));
        const donde = aislar(entrada.titulo ?? '');
        dep.notificar(
          elegir('Llamada de voz', 'Voice call'),
          l.tipo === 'grupo'
            ? elegir(`${quien} empezó una llamada en «${donde}»`, `${quien} started a call in “${donde}”`)
            : elegir(`${quien} te está llamando`, `${quien} is calling you`),
          `llamada:${l.id}`,
        );
        return;
      }
      case 'llamada_deja_de_sonar': {
        publicar({ entrantes: estado.entrantes.filter((x) => x.id !== m.llamada) });
        callarSiNadaSuena();
        return;
      }
      case 'llamada_participantes': {
        const l = m.llamada as Llamada | undefined;
        if (!l || typeof l.id !== 'string') return;
        if (!estado.actual && uniendo?.id === l.id) uniendo.cambio = true;
        if (estado.actual?.id === l.id) {
          const nueva = conTitulo(l, estado.actual);
          const antes = estado.actual.fase;
          publicar({ actual: nueva });
          // Answered: the ring stops, even while another call rings in.
          if (antes === 'llamando' && nueva.fase === 'en_curso') detenerTono();
          sincronizar(nueva);
        } else if (estado.entrantes.some((x) => x.id === l.id)) {
          publicar({ entrantes: estado.entrantes.map((x) => (x.id === l.id ? { ...x, ...conTitulo(l, x), retomar: x.retomar } : x)) });
        }
        return;
      }
      case 'llamada_rechazada': {
        if (estado.actual && estado.actual.id === m.llamada) {
          const t = estado.actual.titulo ?? '…';
          dep.avisar(elegir(`${t} no puede atender ahora.`, `${t} can't answer right now.`));
        }
        return;
      }
      case 'llamada_terminada': {
        publicar({ entrantes: estado.entrantes.filter((x) => x.id !== m.llamada) });
        if (estado.actual && estado.actual.id === m.llamada) {
          if (m.motivo === 'sin_respuesta') dep.avisar(elegir('No atendió.', 'No answer.'));
          terminarLocal();
        }
        if (!estado.actual && estado.entrantes.length === 0) detenerTono();
        return;
      }
      case 'llamada_estado': {
        const id = m.usuarioId;
        if (!estado.actual || estado.actual.id !== m.llamada || typeof id !== 'string') return;
        const r = estado.remotos[id];
        if (r) publicar({ remotos: { ...estado.remotos, [id]: { ...r, silenciado: m.silenciado === true } } });
        return;
      }
      case 'llamada_senal':
        alSenal(m);
        return;
      case 'listo':
        void alListo();
        return;
      case '__detener':
        // An outage stops the community connection, not the call: its media go peer to peer. Once
        // the server is back, "listo" keeps the call or ends it by what the server says.
        if (estado.actual && dep.sinServidor()) return;
        terminarLocal();
        return;
    }
  }

  function alSenal(m: MensajeComunidad): void {
    if (!estado.actual && uniendo && m.llamada === uniendo.id) {
      if (uniendo.senales.length < 200) uniendo.senales.push(m);
      return;
    }
    if (!remitenteValido(estado.actual, yoId(), m)) return;
    const de = m.de as string;
    const datos = m.datos as Record<string, unknown> | undefined;
    if (!datos || typeof datos !== 'object') return;
    const g = generacion;
    const paso = async () => {
      // The call may have ended, or the sender left, while earlier signals were handled.
      if (g !== generacion || !remitenteValido(estado.actual, yoId(), m)) return;
      try {
        await manejarSenal(de, datos, g);
      } catch (err) {
        if (g === generacion) publicar({ error: aTexto(err) });
      }
    };
    colas.set(de, (colas.get(de) ?? Promise.resolve()).then(paso));
  }

  async function manejarSenal(de: string, datos: Record<string, unknown>, g: number): Promise<void> {
    switch (datos.tipo) {
      case 'oferta': {
        await adquirirMicrofono();
        await obtenerIce();
        if (g !== generacion) return;
        const existente = enlaces.get(de);
        let e = existente ?? crearEnlace(de);
        if (!e) return;
        const oferta = { type: 'offer' as const, sdp: String(datos.sdp ?? '') };
        try {
          await e.pc.setRemoteDescription(oferta);
        } catch (err) {
          // An offer the old link cannot take (another certificate: the participant is back from
          // another browser; or the engine released the link) is answered on a new one. One that
          // crossed this side's own offer stays refused.
          if (!existente || e.ofreciendo || g !== generacion || enlaces.get(de) !== e) throw err;
          e = renovar(de);
          if (!e) return;
          await e.pc.setRemoteDescription(oferta);
        }
        await aplicarPendientes(e);
        const r = await e.pc.createAnswer();
        await e.pc.setLocalDescription(r);
        senal(de, { tipo: 'respuesta', sdp: e.pc.localDescription?.sdp ?? r.sdp });
        return;
      }
      case 'respuesta': {
        const e = enlaces.get(de);
        if (!e) return;
        try {
          await e.pc.setRemoteDescription({ type: 'answer', sdp: String(datos.sdp ?? '') });
        } catch (err) {
          // Answered from another browser (a restart's answer with another certificate): the
          // offerer builds a new link and offers again, once per dead link.
          const yo = yoId();
          if (e.reemplazo || !yo || !ofreceYo(yo, de) || g !== generacion || enlaces.get(de) !== e) throw err;
          if (renovar(de)) await ofrecer(de);
          return;
        }
        e.ofreciendo = false;
        await aplicarPendientes(e);
        return;
      }
      case 'ice': {
        const e = enlaces.get(de);
        if (!e || !datos.c || typeof datos.c !== 'object') return;
        const c = datos.c as RTCIceCandidateInit;
        if (e.pc.remoteDescription) await e.pc.addIceCandidate(c).catch(() => {});
        else e.pendientes.push(c);
        return;
      }
      case 'capacidades': {
        const e = enlaces.get(de);
        if (!e || e.capaz) return;
        e.capaz = true;
        if (propia) agregarPantalla(de, e);
        return;
      }
      case 'pantalla':
        alPantalla(de, datos.activa === true);
        return;
    }
  }

  // ---- screen sharing ----

  function limpiarPantallaRemota(): void {
    remota = null;
    publicar({ pantallaDe: null, pantallaLista: false });
    hubPantalla.emit();
  }

  function recibirVideo(s: MediaStream | HTMLCanvasElement): void {
    remota = s;
    publicar({ pantallaLista: true });
    hubPantalla.emit();
  }

  function alPantalla(de: string, activa: boolean): void {
    if (!activa) {
      if (estado.pantallaDe === de) limpiarPantallaRemota();
      return;
    }
    if (!remota) {
      const pc = enlaces.get(de)?.pc;
      const rec = pc?.getReceivers().find((r) => r.track?.kind === 'video' && r.track.readyState === 'live');
      remota = pc?.lienzoActual?.() ?? (rec ? new MediaStream([rec.track]) : null);
    }
    publicar({ pantallaDe: de, pantallaLista: remota !== null });
    hubPantalla.emit();
  }

  async function aplicarCodificacion(emisor: RTCRtpSender): Promise<void> {
    try {
      const p = emisor.getParameters();
      if (!p.encodings || p.encodings.length === 0) p.encodings = [{}];
      p.encodings[0].maxBitrate = MAX_BITRATE_PANTALLA;
      p.encodings[0].maxFramerate = ESCALERA[calidad.escalon].fps;
      (p as RTCRtpSendParameters & { degradationPreference?: string }).degradationPreference = 'balanced';
      await emisor.setParameters(p);
    } catch {
      /* ignored */
    }
  }

  function agregarPantalla(id: string, e: Enlace): void {
    if (!e.capaz || e.emisorPantalla || !estado.actual || !propia) return;
    const pista = propia.stream.getVideoTracks()[0];
    if (!pista) return;
    try {
      e.emisorPantalla = e.pc.addTrack(pista, propia.stream);
    } catch {
      return;
    }
    void aplicarCodificacion(e.emisorPantalla);
    void ofrecer(id);
  }

  const otros = () => (estado.actual?.participantes ?? []).filter((p) => p !== yoId());

  function detenerCompartir(conSenales = true): void {
    if (overlay() && conSenales) return void accion({ accion: 'dejar-de-compartir' });
    const p = propia;
    if (!p) return;
    propia = null;
    p.stream.getTracks().forEach((t) => t.stop());
    detenerChequeo();
    if (dep.shell.en()) dep.shell.invoke('pantalla_detener').catch(() => {});
    publicar({ compartiendo: false, ...(estado.pantallaDe === yoId() ? { pantallaDe: null } : {}) });
    if (conSenales) for (const id of otros()) senal(id, { tipo: 'pantalla', activa: false });
    for (const [id, e] of enlaces) {
      if (!e.emisorPantalla) continue;
      try {
        e.pc.removeTrack(e.emisorPantalla);
      } catch {
        /* closed */
      }
      e.emisorPantalla = null;
      if (conSenales) void ofrecer(id);
    }
    hubPantalla.emit();
  }

  function publicarPantalla(s: MediaStream): void {
    if (!estado.actual) {
      s.getTracks().forEach((t) => t.stop());
      if (dep.shell.en()) dep.shell.invoke('pantalla_detener').catch(() => {});
      return;
    }
    propia = { stream: s };
    s.getVideoTracks()[0]?.addEventListener('ended', () => {
      if (propia?.stream === s) detenerCompartir();
    });
    publicar({ compartiendo: true, pantallaDe: yoId() ?? null });
    for (const id of otros()) senal(id, { tipo: 'pantalla', activa: true });
    for (const [id, e] of enlaces) agregarPantalla(id, e);
    iniciarChequeo();
    hubPantalla.emit();
  }

  async function capturarEnShell(tipo: TipoCompartir, fuente?: Fuente): Promise<MediaStream | null> {
    const lienzo = lienzoDeCuadros(1920, 1080);
    const { stream, pista } = lienzo;
    pista.contentHint = tipo === 'juego' ? 'motion' : 'detail';
    calidad = { escalon: ESCALON_INICIAL, mejores: 0 };
    const canal = dep.shell.canal();
    if (canal) {
      canal.onmessage = (msg) => {
        if (!lienzo.recibir(msg) && propia?.stream === stream) detenerCompartir();
      };
    }
    const pedido = {
      tipo: tipo === 'juego' ? 'juego' : (fuente?.tipo ?? (tipo === 'pantalla' ? 'monitor' : 'ventana')),
      id: fuente?.id ?? null,
      altoMax: 1080,
      fps: 30,
    };
    try {
      await dep.shell.invoke('pantalla_iniciar', { pedido, canal });
    } catch (e) {
      stream.getTracks().forEach((t) => t.stop());
      dep.avisar(aTexto(e));
      return null;
    }
    return stream;
  }

  async function capturarEnNavegador(tipo: TipoCompartir): Promise<MediaStream | null> {
    const m = dep.medios();
    try {
      if (!m) throw new Error('getDisplayMedia');
      const s = await m.getDisplayMedia({
        video: {
          displaySurface: tipo === 'pantalla' ? 'monitor' : 'window',
          frameRate: { ideal: 30, max: 60 },
          width: { max: 1920 },
          height: { max: 1080 },
        },
        audio: false,
        selfBrowserSurface: 'exclude',
        surfaceSwitching: 'include',
      } as DisplayMediaStreamOptions);
      const pista = s.getVideoTracks()[0];
      if (pista) pista.contentHint = tipo === 'juego' ? 'motion' : 'detail';
      return s;
    } catch (e) {
      if ((e as { name?: unknown })?.name !== 'NotAllowedError') {
        dep.avisar(`${elegir('No se pudo compartir la pantalla.', 'Could not share the screen.')} (${aTexto(e)})`);
      }
      return null;
    }
  }

  const capturar = (tipo: TipoCompartir, fuente?: Fuente) =>
    dep.shell.en() ? capturarEnShell(tipo, fuente) : capturarEnNavegador(tipo);

  async function compartir(tipo: TipoCompartir, fuente?: Fuente): Promise<void> {
    if (overlay()) return void accion({ accion: 'compartir', valor: tipo });
    if (!estado.actual) return;
    const yo = yoId();
    if (estado.pantallaDe && estado.pantallaDe !== yo) {
      const n = nombre(estado.pantallaDe);
      dep.avisar(elegir(`${n} ya está compartiendo su pantalla.`, `${n} is already sharing their screen.`));
      return;
    }
    if (propia) detenerCompartir();
    const s = await capturar(tipo, fuente);
    if (s) publicarPantalla(s);
  }

  async function compartirCon(destino: Destino, tipo: TipoCompartir, fuente?: Fuente): Promise<void> {
    if (overlay()) return;
    if (estado.actual) return compartir(tipo, fuente);
    const s = await capturar(tipo, fuente);
    if (!s) return;
    await llamar(destino);
    publicarPantalla(s);
  }

  function iniciarChequeo(): void {
    detenerChequeo();
    chequeo = setInterval(() => void chequearCalidad(), 3000);
  }

  function detenerChequeo(): void {
    if (chequeo) clearInterval(chequeo);
    chequeo = null;
  }

  async function chequearCalidad(): Promise<void> {
    let bps: number | null = null;
    let cpu = false;
    for (const e of enlaces.values()) {
      if (!e.emisorPantalla) continue;
      const stats = await e.pc.getStats().catch(() => null);
      stats?.forEach((r: Record<string, unknown>) => {
        if (r.type === 'candidate-pair' && r.nominated && typeof r.availableOutgoingBitrate === 'number') {
          bps = bps === null ? r.availableOutgoingBitrate : Math.min(bps, r.availableOutgoingBitrate);
        }
        if (r.type === 'outbound-rtp' && r.kind === 'video' && r.qualityLimitationReason === 'cpu') cpu = true;
      });
    }
    if (!propia) return;
    const r = leerCalidad(calidad, bps, cpu);
    calidad = r.calidad;
    if (!r.aplicar) return;
    const p = ESCALERA[calidad.escalon];
    if (dep.shell.en()) dep.shell.invoke('pantalla_perfil', { altoMax: p.alto, fps: p.fps }).catch(() => {});
    for (const e of enlaces.values()) if (e.emisorPantalla) void aplicarCodificacion(e.emisorPantalla);
  }

  const fuentes = () => dep.shell.invoke<Fuente[]>('pantalla_fuentes');
  const vista = (f: Pick<Fuente, 'tipo' | 'id'>) => dep.shell.invoke<string>('pantalla_vista', { tipo: f.tipo, id: f.id });

  // ---- the two windows ----

  function accion(a: Record<string, unknown>): void {
    dep.shell.emit('llamada-accion', a).catch(() => {});
  }

  function alAccion(a: Record<string, unknown> | null): void {
    if (!a || typeof a !== 'object') return;
    switch (a.accion) {
      case 'pedir-estado':
        dep.shell.emit('llamada-estado', estado).catch(() => {});
        return;
      case 'llamar':
        if (typeof a.para === 'string') void llamar({ para: a.para });
        else if (typeof a.grupo === 'string') void llamar({ grupo: a.grupo });
        return;
      case 'atender':
        if (typeof a.id === 'string') void atender(a.id);
        return;
      case 'rechazar':
        if (typeof a.id === 'string') rechazar(a.id);
        return;
      case 'silenciar':
        silenciar(a.valor === true);
        return;
      case 'colgar':
        colgar();
        return;
      case 'compartir':
        if (a.valor === 'juego' || a.valor === 'aplicacion' || a.valor === 'pantalla') void compartir(a.valor);
        return;
      case 'dejar-de-compartir':
        detenerCompartir();
        return;
    }
  }

  /** Main window: hears the community socket and the overlay's actions. Answers the clean-up. */
  function iniciar(): () => void {
    // With the shell's engine its events are heard from the start, and links an earlier load of
    // this page left open are closed.
    void sondear().then((si) => si && motorDe());
    const quitar = dep.escuchar(alMensaje);
    const senalActual = () => publicar({ sinSenal: !dep.senal.activa() });
    const quitarSenal = dep.senal.subscribe(senalActual);
    senalActual();
    let quitarAccion: (() => void) | null = null;
    let vivo = true;
    if (dep.shell.en()) {
      void dep.shell
        .listen<Record<string, unknown> | null>('llamada-accion', (e) => alAccion(e.payload))
        .then((q) => (vivo ? (quitarAccion = q) : q()));
    }
    return () => {
      vivo = false;
      quitar();
      quitarSenal();
      quitarAccion?.();
      if (estado.actual) colgar();
      publicar({ entrantes: [] });
      detenerTono();
    };
  }

  /** Overlay page: mirrors the main window's state. */
  function iniciarOverlay(): () => void {
    void sondear();
    let quitar: (() => void) | null = null;
    let vivo = true;
    void dep.shell
      .listen<EstadoLlamada>('llamada-estado', (e) => {
        if (!e.payload || typeof e.payload !== 'object') return;
        estado = e.payload;
        hub.emit();
      })
      .then((q) => {
        if (!vivo) return q();
        quitar = q;
        accion({ accion: 'pedir-estado' });
      });
    return () => {
      vivo = false;
      quitar?.();
    };
  }

  return {
    subscribe: hub.subscribe,
    estado: () => estado,
    /** Whether calls can work here: the browser's WebRTC, or the shell's engine. */
    disponible,
    alCambiarDisponible: hubDisponible.subscribe,
    iniciar,
    iniciarOverlay,
    llamar,
    atender,
    rechazar,
    colgar,
    silenciar,
    volumen,
    elegirMicrofono,
    elegirSalida,
    listarDispositivos,
    compartir,
    compartirCon,
    detenerCompartir: () => detenerCompartir(),
    fuentes,
    vista,
    pantallaRemota: () => remota,
    pantallaPropia: () => propia?.stream ?? null,
    alCambiarPantalla: hubPantalla.subscribe,
    /** Tests look inside. */
    _interno: () => ({ tono: tono?.tipo ?? null, enlaces: [...enlaces.keys()], calidad, generacion }),
    _chequearCalidad: chequearCalidad,
  };
}

export const avisoSinWebrtc = () =>
  elegir(
    'Las llamadas y compartir pantalla no funcionan en esta versión para Linux: el visor web del sistema no trae WebRTC.',
    'Calls and screen sharing do not work in this Linux version: the system web view has no WebRTC.',
  );
