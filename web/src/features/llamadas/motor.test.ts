// The call service over the shell's native engine (a web view without WebRTC), through the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CanalNativo } from '../../lib/puente';
import * as ajustes from '../../lib/ajustes';
import { crearPuenteFalso } from '../../lib/puente-falso';
import { PistaFalsa, StreamFalso, llamada, montar, motorFalso } from './prueba';

beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('MediaStream', StreamFalso);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const AVISO = 'Las llamadas y compartir pantalla no funcionan en esta versión para Linux: el visor web del sistema no trae WebRTC.';

function nativo(yo = 'u-a') {
  const m = motorFalso();
  const f = montar({ yo, puente: m.puente });
  f.respuestas['POST /comunidad/llamadas/ice'] = { iceServers: [{ urls: 'turn:t.ejemplo', username: 'u', credential: 'c' }] };
  return { ...f, m };
}

/** In a direct call with u-b: u-a offers, u-b answers. */
async function enLlamada(yo = 'u-a') {
  const f = nativo(yo);
  f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = { llamada: llamada({ participantes: ['u-a', 'u-b'] }) };
  await f.s.atender('ll-1');
  await f.asentar();
  return f;
}

describe('which engine', () => {
  it('a shell without WebRTC and without the engine keeps the unavailable notice and asks nothing', async () => {
    const f = montar({ puente: crearPuenteFalso() });
    await f.s.llamar({ para: 'u-b' });
    expect(f.avisos).toEqual([AVISO]);
    expect(f.s.disponible()).toBe(false);
    expect(f.pedidos).toEqual([]);
  });

  it('the engine answers the probe: calls are available and the buttons hear it', async () => {
    const f = nativo();
    const oido = vi.fn();
    f.s.alCambiarDisponible(oido);
    expect(f.s.disponible()).toBe(false);
    await f.asentar();
    expect(f.s.disponible()).toBe(true);
    expect(oido).toHaveBeenCalledTimes(1);
    // Links an earlier load of the page left open are closed before anything else.
    expect(f.m.rtc().map((l) => l.cmd)).toEqual(['marco:rtc|capacidades', 'marco:rtc|cerrar_todos']);
  });

  it('engine failures: a link one goes to the error, a lost microphone is also told; none outside a call', async () => {
    const f = await enLlamada('u-a');
    const [id] = f.m.ids();
    f.m.puente.disparar('rtc-error', { id: 'otro-1', mensaje: 'de otro' });
    f.m.puente.disparar('rtc-error', { id, mensaje: 'El certificado del otro participante no coincide' });
    expect(f.s.estado().error).toBe('El certificado del otro participante no coincide');
    expect(f.avisos).toEqual([]);
    f.m.puente.disparar('rtc-error', { id: null, mensaje: 'Disconnected: Entity killed' });
    const texto = 'No se pudo usar el micrófono. Revisá que esté conectado y elegido como entrada en la configuración de sonido del sistema. (Disconnected: Entity killed)';
    expect(f.avisos).toEqual([texto]);
    expect(f.s.estado()).toMatchObject({ error: texto, actual: { id: 'll-1' } });
    f.s.colgar();
    f.m.puente.disparar('rtc-error', { id: null, mensaje: 'Disconnected: Entity killed' });
    expect(f.avisos).toHaveLength(1);
  });
});

describe('a call over the engine', () => {
  it('the caller opens the microphone, makes a link with the server ICE servers and sends the engine offer', async () => {
    const f = await enLlamada('u-a');
    expect(f.getUserMedia).not.toHaveBeenCalled();
    expect(f.m.estado).toMatchObject({ microfono: null, microfonoAbierto: true, silenciado: false });
    // Muted or not is set before the device opens: its first sound already obeys it.
    expect(f.m.rtc().map((l) => l.cmd).filter((c) => /silenciar|microfono/.test(c))).toEqual(['marco:rtc|silenciar', 'marco:rtc|microfono']);
    const [id] = f.m.ids();
    expect(id).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
    const enlace = f.m.enlaces.get(id)!;
    expect(enlace.iceServers).toEqual([{ urls: 'turn:t.ejemplo', username: 'u', credential: 'c' }]);
    expect(f.senales('oferta')).toEqual([{ tipo: 'llamada_senal', llamada: 'll-1', para: 'u-b', datos: { tipo: 'oferta', sdp: 'oferta-nativa-1' } }]);
    // The answer and the other side's candidates reach the same link.
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'respuesta', sdp: 'v=0 respuesta' } });
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'ice', c: { candidate: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host', sdpMid: '0', sdpMLineIndex: 0 } } });
    expect(enlace.remota).toEqual({ type: 'answer', sdp: 'v=0 respuesta' });
    expect(enlace.candidatos).toEqual(['candidate:1 1 udp 1 127.0.0.1 5000 typ host']);
  });

  it('the callee answers an offer; candidates that came first are applied in order after it', async () => {
    const f = await enLlamada('u-b');
    expect(f.m.ids()).toEqual([]);
    const ice = (n: number) => ({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'ice', c: { candidate: `candidate:${n}`, sdpMid: '0', sdpMLineIndex: 0 } } });
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'oferta', sdp: 'v=0 oferta' } });
    const enlace = f.m.enlaces.get(f.m.ids()[0])!;
    await f.recibir(ice(1));
    await f.recibir(ice(2));
    expect(enlace.remota).toEqual({ type: 'offer', sdp: 'v=0 oferta' });
    expect(f.senales('respuesta').map((m) => m.datos)).toEqual([{ tipo: 'respuesta', sdp: 'respuesta-nativa' }]);
    expect(enlace.candidatos).toEqual(['candidate:1', 'candidate:2']);
  });

  it('engine events: local candidates go out, the state marks the participant, events of other links are ignored', async () => {
    const f = await enLlamada('u-a');
    const [id] = f.m.ids();
    const disparar = (evento: string, payload: unknown) => f.m.puente.disparar(evento, payload);
    disparar('rtc-candidato', { id, candidate: 'candidate:9 1 udp 9 10.0.0.1 9 typ host', sdpMid: '0', sdpMLineIndex: 0 });
    disparar('rtc-candidato', { id, candidate: '', sdpMid: '0', sdpMLineIndex: 0 });
    disparar('rtc-candidato', { id: 'otro-1', candidate: 'candidate:x', sdpMid: '0', sdpMLineIndex: 0 });
    disparar('rtc-estado', { id: 'otro-1', estado: 'connected' });
    expect(f.senales('ice').map((m) => m.datos)).toEqual([
      { tipo: 'ice', c: { candidate: 'candidate:9 1 udp 9 10.0.0.1 9 typ host', sdpMid: '0', sdpMLineIndex: 0 } },
    ]);
    expect(f.s.estado().remotos['u-b'].conectado).toBe(false);
    disparar('rtc-estado', { id, estado: 'connected' });
    expect(f.s.estado().remotos['u-b'].conectado).toBe(true);
    expect(f.senales('capacidades').map((m) => m.datos)).toEqual([{ tipo: 'capacidades', pantalla: true }]);
    // A failed link: the smaller id offers again with an ICE restart.
    disparar('rtc-estado', { id, estado: 'failed' });
    await f.asentar();
    expect(f.m.rtc('oferta').at(-1)?.args).toEqual({ id, iceRestart: true });
    expect(f.senales('oferta').at(-1)?.datos).toEqual({ tipo: 'oferta', sdp: 'oferta-nativa-2-reinicio' });
  });

  it('a description the engine refuses stores its text and the call goes on; a link the engine could not make fails its offer', async () => {
    const f = await enLlamada('u-b');
    f.m.fallos.remota = 'La descripción de la otra parte no es válida';
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'oferta', sdp: 'x'.repeat(10) } });
    expect(f.s.estado()).toMatchObject({ error: 'La descripción de la otra parte no es válida', actual: { id: 'll-1' } });
    expect(f.senales('respuesta')).toEqual([]);

    const g = nativo('u-a');
    g.m.fallos.crear = 'No se pudo crear la conexión';
    g.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = { llamada: llamada({ participantes: ['u-a', 'u-b'] }) };
    await g.s.atender('ll-1');
    await g.asentar();
    expect(g.s.estado()).toMatchObject({ error: 'No se pudo crear la conexión', actual: { id: 'll-1' } });
    expect(g.m.rtc('oferta')).toEqual([]);
  });

  it('a stored microphone that is gone gives way to the default one', async () => {
    localStorage.setItem('tarvelan.llamada-mic', '"mic-viejo"');
    const f = nativo();
    f.m.puente.comandos['marco:rtc|microfono'] = (a) => {
      if ((a as { id: unknown }).id !== null) throw 'Ese micrófono no está';
      return null;
    };
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = { llamada: llamada({ participantes: ['u-a', 'u-b'] }) };
    await f.s.atender('ll-1');
    expect(f.m.rtc('microfono').map((l) => l.args)).toEqual([{ id: 'mic-viejo' }, { id: null }]);
    expect(f.s.estado()).toMatchObject({ actual: { id: 'll-1' }, error: null, mic: 'mic-viejo' });
  });

  it('a microphone the engine cannot open fails the call with the microphone message and its reason, the engine\'s own in the interface\'s language', async () => {
    const ES = 'No se pudo usar el micrófono. Revisá que esté conectado y elegido como entrada en la configuración de sonido del sistema.';
    const EN = "Could not use the microphone. Check that it is plugged in and chosen as the input in the system's sound settings.";
    const casos = [
      { idioma: 'es', razon: 'No hay micrófono', texto: `${ES} (No hay micrófono)` },
      { idioma: 'es', razon: 'El micrófono no entregó sonido', texto: `${ES} (El micrófono no entregó sonido)` },
      { idioma: 'en', razon: 'El micrófono no entregó sonido', texto: `${EN} (The microphone gave no sound)` },
      { idioma: 'en', razon: 'El dispositivo es inválido', texto: `${EN} (The device is not valid)` },
      // The audio server's own reason comes as it is.
      { idioma: 'en', razon: 'Failed to connect stream: No such entity', texto: `${EN} (Failed to connect stream: No such entity)` },
    ] as const;
    try {
      for (const c of casos) {
        ajustes.update({ language: c.idioma });
        const f = nativo();
        f.m.fallos.microfono = c.razon;
        await f.s.llamar({ para: 'u-b' });
        expect(f.avisos, c.razon).toEqual([c.texto]);
        expect(f.s.estado()).toMatchObject({ actual: null, error: c.texto });
      }
      // Lost mid-call: the engine's own reason in English too.
      const f = await enLlamada('u-a');
      f.m.puente.disparar('rtc-error', { id: null, mensaje: 'El micrófono no entregó sonido' });
      expect(f.avisos).toEqual([`${EN} (The microphone gave no sound)`]);
    } finally {
      ajustes.update({ language: 'es' });
    }
  });

  it('hanging up, a participant leaving and sign-out close their links in the engine', async () => {
    const f = nativo('u-a');
    const grupo = (participantes: string[]) => llamada({ tipo: 'grupo', grupo: 'g1', participantes, maximo: 8 });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = { llamada: grupo(['u-a', 'u-b', 'u-c']) };
    await f.s.atender('ll-1');
    await f.asentar();
    const [b, c] = f.m.ids();
    await f.recibir({ tipo: 'llamada_participantes', llamada: grupo(['u-a', 'u-c']) });
    expect([f.m.enlaces.get(b)!.cerrado, f.m.enlaces.get(c)!.cerrado]).toEqual([true, false]);
    await f.recibir({ tipo: '__detener' });
    expect(f.m.enlaces.get(c)!.cerrado).toBe(true);
    expect(f.m.rtc('cerrar').map((l) => l.args)).toEqual([{ id: b }, { id: c }]);
    // The engine lets the microphone go when the call ends, not with its last link.
    expect(f.m.estado.microfonoAbierto).toBe(false);
    // A new call makes new ids; an old one is never reused.
    await f.s.atender('ll-1');
    await f.asentar();
    expect(f.m.ids().slice(2)).toHaveLength(2);
    expect(new Set(f.m.ids()).size).toBe(4);
  });
});

describe('controls over the engine', () => {
  it('mute, volume, output and microphone choice reach the engine; a microphone it refuses keeps the old one', async () => {
    const f = await enLlamada('u-a');
    const [id] = f.m.ids();
    f.s.silenciar(true);
    await f.asentar();
    expect(f.m.estado.silenciado).toBe(true);
    expect(f.enviados.filter((m) => m.tipo === 'llamada_estado')).toEqual([{ tipo: 'llamada_estado', llamada: 'll-1', silenciado: true }]);
    f.s.volumen('u-b', 1.7);
    f.s.volumen('u-b', 0.35);
    f.s.elegirSalida('sal-1');
    await f.s.elegirMicrofono('mic-2');
    await f.asentar();
    expect(f.m.enlaces.get(id)!.volumen).toBe(0.35);
    expect(f.m.rtc('volumen').map((l) => (l.args as { volumen: number }).volumen)).toEqual([1, 0.35]);
    expect(f.s.estado().remotos['u-b'].volumen).toBe(0.35);
    expect(f.m.estado).toMatchObject({ salida: 'sal-1', microfono: 'mic-2', silenciado: true });
    f.m.fallos.microfono = 'Ese micrófono no está';
    await f.s.elegirMicrofono('mic-9');
    expect(f.avisos).toEqual(['No se pudo usar ese micrófono.']);
    expect(localStorage.getItem('tarvelan.llamada-mic')).toBe('"mic-9"');
  });

  it('the device lists come from the engine, unnamed ones with the default names', async () => {
    const f = nativo();
    await f.s.listarDispositivos();
    expect(f.s.estado()).toMatchObject({
      microfonos: [
        { id: 'mic-1', nombre: 'Micrófono USB' },
        { id: 'mic-2', nombre: 'Micrófono' },
      ],
      salidas: [{ id: 'sal-1', nombre: 'Auriculares / parlantes' }],
    });
  });

  it.each([
    ['a stored output that is there', 'sal-1', 'sal-1'],
    ['a stored output that is gone gives way to the default one', 'sal-9', null],
    ['no stored output', null, null],
  ])('%s reaches the engine before the call links are made, once for all of them', async (_caso, guardada, esperada) => {
    if (guardada) localStorage.setItem('tarvelan.llamada-salida', JSON.stringify(guardada));
    const f = nativo('u-a');
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = {
      llamada: llamada({ tipo: 'grupo', grupo: 'g1', participantes: ['u-a', 'u-b', 'u-c'], maximo: 8 }),
    };
    await f.s.atender('ll-1');
    await f.asentar();
    expect(f.m.ids()).toHaveLength(2);
    expect(f.m.estado.salida).toBe(esperada);
    const cmds = f.m.rtc().map((l) => l.cmd);
    expect(cmds.filter((c) => c === 'marco:rtc|salida')).toHaveLength(1);
    expect(cmds.indexOf('marco:rtc|salida')).toBeLessThan(cmds.indexOf('marco:rtc|crear'));
  });

  it('a participant stored volume goes to the engine when their link is made', async () => {
    const f = await enLlamada('u-a');
    f.s.volumen('u-b', 0.5);
    await f.recibir({ tipo: 'llamada_participantes', llamada: llamada({ participantes: ['u-a'] }) });
    expect(f.m.rtc('volumen')).toHaveLength(1);
  });

  it('the meters take the engine levels at the monitor pace: on above the threshold, off after three quiet readings; muted never speaks', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const f = await enLlamada('u-a');
    const [id] = f.m.ids();
    const niveles = (yo: number, par: number) => f.m.puente.disparar('rtc-niveles', { yo, pares: { [id]: par, 'otro-1': 1 } });
    const paso = () => {
      vi.advanceTimersByTime(200);
      const e = f.s.estado();
      return [e.hablandoYo, e.remotos['u-b'].hablando];
    };
    niveles(0.05, 0.03);
    expect([f.s.estado().hablandoYo, f.s.estado().remotos['u-b'].hablando]).toEqual([false, false]);
    expect(paso()).toEqual([true, false]);
    // At the threshold the mark holds; under half of it, it goes at the third reading.
    niveles(0.04, 0.2);
    expect(paso()).toEqual([true, true]);
    niveles(0.01, 0.2);
    expect([paso(), paso(), paso()]).toEqual([[true, true], [true, true], [false, true]]);
    niveles(0.5, 0.2);
    f.s.silenciar(true);
    expect(paso()).toEqual([false, true]);
    niveles(0.5, 'x' as unknown as number);
    expect([paso(), paso(), paso()]).toEqual([[false, true], [false, true], [false, false]]);
  });
});

describe('a participant who comes back from another browser', () => {
  const CERT_A = 'v=0\na=fingerprint:sha-256 AA';
  const CERT_B = 'v=0\na=fingerprint:sha-256 BB';
  const senal = (datos: Record<string, unknown>) => ({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos });
  const llamadaAB = llamada({ tipo: 'grupo', grupo: 'g1', participantes: ['u-a', 'u-b'], maximo: 8 });

  /** u-a offers to u-b, whose first browser answered and connected. */
  async function conectada() {
    const f = await enLlamada('u-a');
    const [id] = f.m.ids();
    await f.recibir(senal({ tipo: 'respuesta', sdp: CERT_A }));
    f.m.puente.disparar('rtc-estado', { id, estado: 'connected' });
    return { f, id };
  }

  it('named again by the server while their link lost them: a new link offers at once; a link still up is left alone', async () => {
    const { f, id } = await conectada();
    await f.recibir({ tipo: 'llamada_participantes', llamada: llamadaAB });
    expect(f.m.ids()).toEqual([id]);
    f.m.puente.disparar('rtc-estado', { id, estado: 'disconnected' });
    await f.recibir({ tipo: 'llamada_participantes', llamada: llamadaAB });
    const [, nuevo] = f.m.ids();
    expect(f.m.enlaces.get(id)?.cerrado).toBe(true);
    expect(f.s.estado().remotos['u-b']).toMatchObject({ conectado: false });
    expect(f.senales('oferta').map((m) => (m.datos as { sdp: string }).sdp)).toEqual(['oferta-nativa-1', 'oferta-nativa-2']);
    // The new browser answers with its own certificate, and is heard on the new link.
    await f.recibir(senal({ tipo: 'respuesta', sdp: CERT_B }));
    expect(f.m.enlaces.get(nuevo)?.remota).toEqual({ type: 'answer', sdp: CERT_B });
    f.m.puente.disparar('rtc-estado', { id: nuevo, estado: 'connected' });
    expect(f.s.estado()).toMatchObject({ error: null, remotos: { 'u-b': { conectado: true } } });
  });

  it('a failed link restarts; a restart answered with another certificate gives a new link and a plain offer, only once per dead link', async () => {
    const { f, id } = await conectada();
    f.m.puente.disparar('rtc-estado', { id, estado: 'failed' });
    await f.asentar();
    expect(f.senales('oferta').at(-1)?.datos).toEqual({ tipo: 'oferta', sdp: 'oferta-nativa-2-reinicio' });
    // The engine releases the link it refused the answer on; the page builds another and offers.
    await f.recibir(senal({ tipo: 'respuesta', sdp: CERT_B }));
    expect(f.m.ids()).toHaveLength(2);
    const nuevo = f.m.ids()[1];
    expect(f.m.enlaces.get(id)?.cerrado).toBe(true);
    expect(f.senales('oferta').at(-1)?.datos).toEqual({ tipo: 'oferta', sdp: 'oferta-nativa-3' });
    expect(f.s.estado().error).toBeNull();
    await f.recibir(senal({ tipo: 'respuesta', sdp: CERT_B }));
    expect(f.m.enlaces.get(nuevo)?.remota).toEqual({ type: 'answer', sdp: CERT_B });
    // A replacement whose answer is refused again stores the reason: no endless round of links.
    f.m.fallos.remota = 'La descripción está mal formada';
    f.m.puente.disparar('rtc-estado', { id: nuevo, estado: 'failed' });
    await f.asentar();
    await f.recibir(senal({ tipo: 'respuesta', sdp: CERT_B }));
    expect(f.m.ids()).toHaveLength(2);
    expect(f.s.estado().error).toBe('La descripción está mal formada');
  });

  it('a failed link the engine already released cannot restart: a new link offers, and no error shows', async () => {
    const { f, id } = await conectada();
    f.m.enlaces.get(id)!.cortado = true;
    f.m.puente.disparar('rtc-estado', { id, estado: 'failed' });
    await f.asentar();
    expect(f.m.ids()).toHaveLength(2);
    expect(f.senales('oferta').at(-1)?.datos).toEqual({ tipo: 'oferta', sdp: 'oferta-nativa-2' });
    expect(f.s.estado().error).toBeNull();
  });

  it('the one who waits: an offer with another certificate is answered on a new link', async () => {
    const f = await enLlamada('u-c');
    const de = (datos: Record<string, unknown>) => ({ ...senal(datos), de: 'u-a' });
    await f.recibir({ tipo: 'llamada_participantes', llamada: llamada({ participantes: ['u-a', 'u-c'] }) });
    await f.recibir(de({ tipo: 'oferta', sdp: CERT_A }));
    const [id] = f.m.ids();
    await f.recibir(de({ tipo: 'oferta', sdp: CERT_B }));
    const [, nuevo] = f.m.ids();
    expect(f.m.enlaces.get(id)?.cerrado).toBe(true);
    expect(f.m.enlaces.get(nuevo)?.remota).toEqual({ type: 'offer', sdp: CERT_B });
    expect(f.senales('respuesta')).toHaveLength(2);
    expect(f.s.estado().error).toBeNull();
  });
});

describe('a screen received through the engine', () => {
  /** A canvas and the web view's VP8 decoder, recording what is decoded and drawn. */
  function lienzoFalso() {
    const dibujos: number[] = [];
    const decodificados: string[] = [];
    const lienzo = {
      width: 0,
      height: 0,
      dataset: {} as Record<string, string>,
      getContext: () => ({ drawImage: () => void dibujos.push(lienzo.width) }),
      // Only a share sent from the page captures its canvas.
      captureStream: () => new StreamFalso([new PistaFalsa('video')]),
    };
    const crear = document.createElement.bind(document);
    vi.spyOn(document, 'createElement').mockImplementation(((t: string) => (t === 'canvas' ? lienzo : crear(t))) as typeof document.createElement);
    const decodificadores: { error(): void }[] = [];
    vi.stubGlobal(
      'VideoDecoder',
      class {
        decodeQueueSize = 0;
        constructor(private o: { output(c: unknown): void; error(): void }) {
          decodificadores.push(o);
        }
        configure(c: { codec: string }) {
          if (c.codec !== 'vp8') throw new Error(c.codec);
        }
        decode(c: { type: string; timestamp: number }) {
          decodificados.push(`${c.type}@${c.timestamp}`);
          this.o.output({ displayWidth: 640, displayHeight: 360, close() {} });
        }
        close() {}
      },
    );
    vi.stubGlobal('EncodedVideoChunk', class {
      type: string;
      timestamp: number;
      constructor(i: { type: string; timestamp: number }) {
        this.type = i.type;
        this.timestamp = i.timestamp;
      }
    });
    return { dibujos, decodificados, decodificadores, lienzo };
  }
  const cuadro = (n: number, clave: boolean) => {
    const b = new ArrayBuffer(20);
    const v = new DataView(b);
    v.setUint8(0, clave ? 1 : 0);
    v.setUint32(1, n, true);
    v.setBigUint64(5, BigInt(n * 33_000), true);
    return b;
  };

  it('VP8 frames on the link channel are decoded from a key frame on and paint the viewer at their size; the end clears it', async () => {
    const { dibujos, decodificados, decodificadores, lienzo } = lienzoFalso();
    const f = await enLlamada('u-a');
    const [id] = f.m.ids();
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'pantalla', activa: true } });
    expect(f.s.estado()).toMatchObject({ pantallaDe: 'u-b', pantallaLista: false });
    f.m.puente.disparar('rtc-pista', { id, tipo: 'video', activa: true });
    await f.asentar();
    expect(f.s.estado().pantallaLista).toBe(true);
    expect(f.s.pantallaRemota()).toBe(lienzo);
    // The page hands the engine a channel of its own for this link's frames.
    const canal = f.m.enlaces.get(id)!.canal as CanalNativo;
    expect(f.m.canales).toContain(canal);
    for (const [n, clave] of [[1, false], [2, true], [3, false]] as const) canal.onmessage(cuadro(n, clave));
    expect(decodificados).toEqual(['key@66000', 'delta@99000']);
    expect(dibujos).toEqual([640, 640]);
    expect([lienzo.width, lienzo.height]).toEqual([640, 360]);
    expect(lienzo.dataset.cuadros).toBe('2');
    // A decoder error: deltas wait for a key frame, which is asked for.
    decodificadores[0].error();
    canal.onmessage(cuadro(4, false));
    canal.onmessage(cuadro(5, true));
    await f.asentar();
    expect(f.m.enlaces.get(id)!.claves).toBe(1);
    expect(decodificados.slice(2)).toEqual(['key@165000']);
    // The share's end clears the viewer; shared again while the picture still runs, it is back.
    const senal = (activa: boolean) => f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'pantalla', activa } });
    await senal(false);
    expect(f.s.estado()).toMatchObject({ pantallaDe: null, pantallaLista: false });
    expect(f.s.pantallaRemota()).toBeNull();
    await senal(true);
    expect(f.s.estado()).toMatchObject({ pantallaDe: 'u-b', pantallaLista: true });
    expect(f.s.pantallaRemota()).toBe(lienzo);
    // The picture ends with an empty message: nothing more is decoded, and the canvas is not offered again.
    canal.onmessage(new ArrayBuffer(0));
    canal.onmessage(cuadro(6, true));
    expect(decodificados.slice(3)).toEqual([]);
    await senal(false);
    await senal(true);
    expect(f.s.estado().pantallaLista).toBe(false);
  });

  it('while no key frame has come the engine is asked for one each second; never after one came or the picture ended', async () => {
    const { decodificadores } = lienzoFalso();
    const f = await enLlamada('u-a');
    const [id] = f.m.ids();
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      f.m.puente.disparar('rtc-pista', { id, tipo: 'video', activa: true });
      await f.asentar();
      const canal = f.m.enlaces.get(id)!.canal as CanalNativo;
      const claves = async () => {
        await f.asentar();
        return f.m.enlaces.get(id)!.claves;
      };
      // The engine asks once as the channel is handed over (not counted here): nothing came since.
      vi.advanceTimersByTime(2000);
      expect(await claves()).toBe(2);
      canal.onmessage(cuadro(1, false));
      vi.advanceTimersByTime(1000);
      expect(await claves()).toBe(3);
      canal.onmessage(cuadro(2, true));
      vi.advanceTimersByTime(3000);
      expect(await claves()).toBe(3);
      // Lost again: asked at once, then each second until a key frame.
      decodificadores[0].error();
      expect(await claves()).toBe(4);
      vi.advanceTimersByTime(1000);
      expect(await claves()).toBe(5);
      canal.onmessage(new ArrayBuffer(0));
      vi.advanceTimersByTime(5000);
      expect(await claves()).toBe(5);
    } finally {
      vi.useRealTimers();
    }
  });

  it('sending a share from the client still ends with the shell text', async () => {
    lienzoFalso();
    const f = await enLlamada('u-a');
    f.m.puente.comandos.pantalla_iniciar = () => {
      throw 'Compartir pantalla funciona en Windows';
    };
    await f.s.compartir('pantalla');
    expect(f.avisos).toEqual(['Compartir pantalla funciona en Windows']);
    expect(f.s.estado().compartiendo).toBe(false);
  });
});
