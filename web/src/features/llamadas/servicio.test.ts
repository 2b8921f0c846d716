import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { conAislados } from '../../prueba/aislado';
import { ConexionFalsa, PistaFalsa, StreamFalso, errorApi, llamada, montar } from './prueba';

beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('MediaStream', StreamFalso);
});
afterEach(() => vi.unstubAllGlobals());

const unida = (participantes = ['u-a', 'u-b']) => ({ llamada: llamada({ participantes }) });

describe('call state machine', () => {
  it('rings in: a card, the incoming tone and a desktop notification request; repeats are ignored', async () => {
    const f = montar();
    await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
    await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
    expect(f.s.estado().entrantes).toMatchObject([{ id: 'll-1', titulo: 'ana', fase: 'llamando' }]);
    expect(f.s._interno().tono).toBe('entrante');
    expect(f.notificaciones).toEqual([['Llamada de voz', conAislados('‹ana› te está llamando'), 'llamada:ll-1']]);
    await f.recibir({ tipo: 'llamada_entrante', llamada: llamada({ id: 'll-2', tipo: 'grupo', grupo: 'g1', grupoNombre: 'Pilotos', participantes: ['u-a'] }) });
    expect(f.notificaciones[1]).toEqual(['Llamada de voz', conAislados('‹ana› empezó una llamada en «‹Pilotos›»'), 'llamada:ll-2']);
  });

  const casos: {
    nombre: string;
    pasos: (f: ReturnType<typeof montar>) => Promise<void>;
    actual: string | null;
    entrantes: string[];
    tono: string | null;
    pedidos: string[];
    avisos?: string[];
  }[] = [
    {
      nombre: 'accept: joins, stops ringing, the card goes',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
        await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
        await f.s.atender('ll-1');
      },
      actual: 'en_curso',
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas/ll-1/unirse'],
    },
    {
      nombre: 'decline: the card goes, ringing stops, the server hears it',
      pasos: async (f) => {
        await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
        f.s.rechazar('ll-1');
        await f.asentar();
      },
      actual: null,
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ll-1/rechazar'],
    },
    {
      nombre: 'the caller gives up: the card goes when the call ends',
      pasos: async (f) => {
        await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
        await f.recibir({ tipo: 'llamada_terminada', llamada: 'll-1', motivo: 'colgo' });
      },
      actual: null,
      entrantes: [],
      tono: null,
      pedidos: [],
    },
    {
      nombre: 'ring out, then time-out: "No atendió." and the call ends',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas'] = { llamada: llamada({ de: 'u-b', deUsuario: 'beto', participantes: ['u-b'], para: 'u-a' }) };
        await f.s.llamar({ para: 'u-a' });
        expect(f.s.estado().actual).toMatchObject({ fase: 'llamando', titulo: 'ana' });
        expect(f.s._interno().tono).toBe('saliente');
        await f.recibir({ tipo: 'llamada_terminada', llamada: 'll-1', motivo: 'sin_respuesta' });
      },
      actual: null,
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas'],
      avisos: ['No atendió.'],
    },
    {
      nombre: 'ring out, answered: the phase moves on and the tone stops',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas'] = { llamada: llamada({ de: 'u-b', participantes: ['u-b'] }) };
        await f.s.llamar({ para: 'u-a' });
        await f.recibir({ tipo: 'llamada_participantes', llamada: llamada({ de: 'u-b', participantes: ['u-b', 'u-a'] }) });
      },
      actual: 'en_curso',
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas'],
    },
    {
      nombre: 'ring out while another call rings in, answered: the tone stops all the same',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas'] = { llamada: llamada({ de: 'u-b', participantes: ['u-b'] }) };
        await f.s.llamar({ para: 'u-a' });
        await f.recibir({ tipo: 'llamada_entrante', llamada: llamada({ id: 'll-2', de: 'u-c', deUsuario: 'caro', participantes: ['u-c'] }) });
        expect(f.s._interno().tono).toBe('saliente');
        await f.recibir({ tipo: 'llamada_participantes', llamada: llamada({ de: 'u-b', participantes: ['u-b', 'u-a'] }) });
      },
      actual: 'en_curso',
      entrantes: ['ll-2'],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas'],
    },
    {
      nombre: 'a decline by the callee only tells; the call keeps ringing',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas'] = { llamada: llamada({ de: 'u-b', participantes: ['u-b'], para: 'u-a' }) };
        await f.s.llamar({ para: 'u-a' });
        await f.recibir({ tipo: 'llamada_rechazada', llamada: 'll-1' });
      },
      actual: 'llamando',
      entrantes: [],
      tono: 'saliente',
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas'],
      avisos: ['ana no puede atender ahora.'],
    },
    {
      nombre: 'leave: hang up ends locally and tells the server',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
        await f.s.atender('ll-1');
        f.s.colgar();
        await f.asentar();
      },
      actual: null,
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas/ll-1/unirse', 'POST /comunidad/llamadas/ll-1/salir'],
    },
    {
      nombre: 'already in a call: a toast and nothing sent',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
        await f.s.atender('ll-1');
        await f.s.llamar({ para: 'u-c' });
      },
      actual: 'en_curso',
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas/ll-1/unirse'],
      avisos: ['Ya estás en una llamada.'],
    },
    {
      nombre: 'the server still counts us in a stale call: leave it and retry exactly once',
      pasos: async (f) => {
        let veces = 0;
        f.respuestas['POST /comunidad/llamadas'] = () => (veces++ < 5 ? errorApi('ya_en_llamada') : null);
        f.respuestas['GET /comunidad/llamadas/activa'] = { llamada: llamada({ id: 'll-vieja' }) };
        await f.s.llamar({ para: 'u-a' });
      },
      actual: null,
      entrantes: [],
      tono: null,
      pedidos: [
        'POST /comunidad/llamadas/ice',
        'POST /comunidad/llamadas',
        'GET /comunidad/llamadas/activa',
        'POST /comunidad/llamadas/ll-vieja/salir',
        'POST /comunidad/llamadas',
      ],
      avisos: ['ya_en_llamada'],
    },
    {
      nombre: 'a call already going on with that person is answered instead',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas'] = errorApi('ya_hay_llamada', { llamada: { id: 'll-1' } });
        f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
        await f.s.llamar({ para: 'u-a' });
      },
      actual: 'en_curso',
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas', 'POST /comunidad/llamadas/ll-1/unirse'],
    },
    {
      nombre: 'joining fails: the card goes and the text shows',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = new Error('La llamada ya terminó.');
        await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
        await f.s.atender('ll-1');
      },
      actual: null,
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas/ll-1/unirse'],
      avisos: ['La llamada ya terminó.'],
    },
    {
      nombre: 'the community connection stops: the call ends locally',
      pasos: async (f) => {
        f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
        await f.s.atender('ll-1');
        await f.recibir({ tipo: '__detener' });
      },
      actual: null,
      entrantes: [],
      tono: null,
      pedidos: ['POST /comunidad/llamadas/ice', 'POST /comunidad/llamadas/ll-1/unirse'],
    },
  ];

  it.each(casos)('$nombre', async (c) => {
    const f = montar();
    await c.pasos(f);
    expect(f.s.estado().actual?.fase ?? null).toBe(c.actual);
    expect(f.s.estado().entrantes.map((x) => x.id)).toEqual(c.entrantes);
    expect(f.s._interno().tono).toBe(c.tono);
    expect(f.pedidos.map((p) => `${p.metodo} ${p.ruta}`)).toEqual(c.pedidos);
    expect(f.avisos).toEqual(c.avisos ?? []);
  });

  it('a microphone that cannot be used fails the call with its message and reason', async () => {
    const f = montar({ mic: async () => Promise.reject(Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' })) });
    await f.s.llamar({ para: 'u-a' });
    const texto =
      'No se pudo usar el micrófono. Revisá que esté conectado y elegido como entrada en la configuración de sonido del sistema. (Permission denied)';
    expect(f.avisos).toEqual([texto]);
    expect(f.s.estado()).toMatchObject({ actual: null, error: texto });
    expect(f.pedidos).toEqual([]);
  });

  it('a participant dropping out of a group call closes only their link and clears their screen', async () => {
    const f = montar({ yo: 'u-a' });
    const grupo = (participantes: string[]) => llamada({ tipo: 'grupo', grupo: 'g1', grupoNombre: 'Pilotos', participantes, maximo: 8 });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = { llamada: grupo(['u-b', 'u-c', 'u-a']) };
    await f.s.atender('ll-1');
    await f.asentar();
    // u-a sorts first: it offers to both.
    expect(f.s._interno().enlaces).toEqual(['u-b', 'u-c']);
    expect(f.senales('oferta').map((m) => m.para)).toEqual(['u-b', 'u-c']);
    const [pcB, pcC] = ConexionFalsa.todas;
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-c', datos: { tipo: 'pantalla', activa: true } });
    expect(f.s.estado().pantallaDe).toBe('u-c');
    await f.recibir({ tipo: 'llamada_participantes', llamada: grupo(['u-b', 'u-a']) });
    expect(f.s._interno().enlaces).toEqual(['u-b']);
    expect([pcB.cerrada, pcC.cerrada]).toEqual([false, true]);
    expect(Object.keys(f.s.estado().remotos)).toEqual(['u-b']);
    expect(f.s.estado()).toMatchObject({ pantallaDe: null, pantallaLista: false, actual: { fase: 'en_curso', titulo: 'Pilotos' } });
  });

  it('muting disables the microphone and tells the others; a remote mute marks that participant', async () => {
    const f = montar({ yo: 'u-a' });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
    await f.s.atender('ll-1');
    f.s.silenciar(true);
    expect(f.enviados.filter((m) => m.tipo === 'llamada_estado')).toEqual([{ tipo: 'llamada_estado', llamada: 'll-1', silenciado: true }]);
    const pista = f.getUserMedia.mock.results[0].value as Promise<StreamFalso>;
    expect((await pista).getAudioTracks()[0].enabled).toBe(false);
    await f.recibir({ tipo: 'llamada_estado', llamada: 'll-1', usuarioId: 'u-b', silenciado: true });
    expect(f.s.estado().remotos['u-b'].silenciado).toBe(true);
  });

  it('after a reconnection the same call is kept, another one ends it', async () => {
    const f = montar({ yo: 'u-a' });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
    await f.s.atender('ll-1');
    f.respuestas['GET /comunidad/llamadas/activa'] = unida();
    await f.recibir({ tipo: 'listo' });
    expect(f.s.estado().actual?.id).toBe('ll-1');
    f.respuestas['GET /comunidad/llamadas/activa'] = { llamada: llamada({ id: 'll-2', participantes: ['u-a', 'u-b'] }) };
    await f.recibir({ tipo: 'listo' });
    expect(f.s.estado().actual).toBeNull();
  });

  it('after a reload a group call is offered to rejoin and a direct one is left', async () => {
    const f = montar({ yo: 'u-a' });
    f.respuestas['GET /comunidad/llamadas/activa'] = { llamada: llamada({ id: 'll-g', tipo: 'grupo', grupoNombre: 'Pilotos', participantes: ['u-a', 'u-b'] }) };
    await f.recibir({ tipo: 'listo' });
    expect(f.s.estado().entrantes).toMatchObject([{ id: 'll-g', retomar: true }]);
    expect(f.s._interno().tono).toBeNull();
    // Rejoining leaves first, then joins.
    f.respuestas['POST /comunidad/llamadas/ll-g/unirse'] = { llamada: llamada({ id: 'll-g', tipo: 'grupo', participantes: ['u-b', 'u-a'] }) };
    await f.s.atender('ll-g');
    expect(f.pedidos.slice(-3).map((p) => p.ruta)).toEqual(['/comunidad/llamadas/ll-g/salir', '/comunidad/llamadas/ice', '/comunidad/llamadas/ll-g/unirse']);

    const g = montar({ yo: 'u-a' });
    g.respuestas['GET /comunidad/llamadas/activa'] = unida();
    await g.recibir({ tipo: 'listo' });
    expect(g.s.estado().entrantes).toEqual([]);
    expect(g.pedidos.at(-1)).toMatchObject({ metodo: 'POST', ruta: '/comunidad/llamadas/ll-1/salir' });
  });
});

describe('signals', () => {
  const enLlamada = async (yo = 'u-b') => {
    const f = montar({ yo });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
    await f.s.atender('ll-1');
    return f;
  };

  it.each([
    ['from a participant', { llamada: 'll-1', de: 'u-a' }, 1],
    ['from someone outside the call', { llamada: 'll-1', de: 'u-x' }, 0],
    ['from oneself', { llamada: 'll-1', de: 'u-b' }, 0],
    ['for another call', { llamada: 'll-2', de: 'u-a' }, 0],
    ['without a sender', { llamada: 'll-1' }, 0],
  ])('an offer %s: links opened and answered', async (_, m, enlaces) => {
    const f = await enLlamada();
    await f.recibir({ tipo: 'llamada_senal', ...m, datos: { tipo: 'oferta', sdp: 'v=0' } });
    expect(f.s._interno().enlaces.length).toBe(enlaces);
    expect(f.senales('respuesta').length).toBe(enlaces);
  });

  it('an offer and candidates that beat the answer to our join are handled once we are in; strangers stay ignored', async () => {
    const f = montar({ yo: 'u-b' });
    let unirse!: (r: unknown) => void;
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = () => new Promise((r) => (unirse = r));
    await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
    const atendida = f.s.atender('ll-1');
    await f.asentar();
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'oferta', sdp: 'v=0' } });
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'ice', c: { candidate: 'c1' } } });
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-x', datos: { tipo: 'oferta', sdp: 'v=0' } });
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-2', de: 'u-a', datos: { tipo: 'oferta', sdp: 'v=0' } });
    expect(ConexionFalsa.todas).toEqual([]);
    unirse(unida());
    await atendida;
    await f.asentar();
    expect(f.s._interno().enlaces).toEqual(['u-a']);
    expect(f.senales('respuesta').map((m) => m.para)).toEqual(['u-a']);
    expect(ConexionFalsa.todas[0].candidatos).toEqual([{ candidate: 'c1' }]);
  });

  it('someone who joins while our join is on its way is linked up: the current list is asked for before held signals', async () => {
    const f = montar({ yo: 'u-b' });
    let unirse!: (r: unknown) => void;
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = () => new Promise((r) => (unirse = r));
    f.respuestas['GET /comunidad/llamadas/activa'] = unida(['u-a', 'u-b', 'u-c']);
    await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
    const atendida = f.s.atender('ll-1');
    await f.asentar();
    // u-c joins after us on the server, but its news and its offer reach us before our own answer,
    // which lists only u-a and u-b.
    await f.recibir({ tipo: 'llamada_participantes', llamada: llamada({ participantes: ['u-a', 'u-b', 'u-c'] }) });
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-c', datos: { tipo: 'oferta', sdp: 'v=0' } });
    unirse(unida(['u-a', 'u-b']));
    await atendida;
    await f.asentar();
    expect(f.s.estado().actual?.participantes).toEqual(['u-a', 'u-b', 'u-c']);
    expect(f.senales('respuesta').map((m) => m.para)).toEqual(['u-c']);
    expect(f.s._interno().enlaces.sort()).toEqual(['u-c']);
  });

  it('signals held during a join that fails are dropped', async () => {
    const f = montar({ yo: 'u-b' });
    let unirse!: (r: unknown) => void;
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = () => new Promise((_, no) => (unirse = no));
    await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
    const atendida = f.s.atender('ll-1');
    await f.asentar();
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'oferta', sdp: 'v=0' } });
    unirse(errorApi('llamada_terminada'));
    await atendida;
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'oferta', sdp: 'v=0' } });
    expect(f.s.estado().actual).toBeNull();
    expect(ConexionFalsa.todas).toEqual([]);
  });

  it('with no call every signal is ignored', async () => {
    const f = montar();
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'oferta', sdp: 'v=0' } });
    expect(ConexionFalsa.todas).toEqual([]);
  });

  it('only the smaller id offers; the other links up on the offer and answers', async () => {
    const f = await enLlamada('u-b');
    expect(f.s._interno().enlaces).toEqual([]);
    expect(f.senales('oferta')).toEqual([]);
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'oferta', sdp: 'v=0' } });
    expect(f.senales('respuesta')).toEqual([{ tipo: 'llamada_senal', llamada: 'll-1', para: 'u-a', datos: { tipo: 'respuesta', sdp: 'respuesta' } }]);
    expect(ConexionFalsa.todas[0].config.iceServers).toEqual([{ urls: 'stun:ejemplo' }]);
  });

  it('candidates that come before the description are applied in order right after it', async () => {
    const f = await enLlamada('u-a');
    const pc = ConexionFalsa.todas[0];
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'ice', c: { candidate: 'c1' } } });
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'ice', c: { candidate: 'c2' } } });
    expect(pc.candidatos).toEqual([]);
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'respuesta', sdp: 'r' } });
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'ice', c: { candidate: 'c3' } } });
    expect(pc.candidatos).toEqual([{ candidate: 'c1' }, { candidate: 'c2' }, { candidate: 'c3' }]);
  });

  it('a failed connection makes the smaller id offer again with an ICE restart', async () => {
    const f = await enLlamada('u-a');
    const pc = ConexionFalsa.todas[0];
    pc.cambiarEstado('connected');
    expect(f.senales('capacidades').length).toBe(1);
    expect(f.s.estado().remotos['u-b'].conectado).toBe(true);
    pc.cambiarEstado('failed');
    await f.asentar();
    expect(pc.ofertas.at(-1)).toEqual({ iceRestart: true });
    expect(f.s.estado().remotos['u-b'].conectado).toBe(false);
  });
});

describe('links that cannot come back', () => {
  it('an offer the link refuses is answered on a new one, unless it crossed this side\'s own offer', async () => {
    const f = montar({ yo: 'u-b' });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
    await f.s.atender('ll-1');
    const oferta = { tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'oferta', sdp: 'v=0' } };
    await f.recibir(oferta);
    const [vieja] = ConexionFalsa.todas;
    vieja.rechazo = 'Failed to set remote offer sdp: fingerprint changed';
    await f.recibir(oferta);
    const [, nueva] = ConexionFalsa.todas;
    expect([vieja.cerrada, nueva.remoteDescription]).toEqual([true, { type: 'offer', sdp: 'v=0' }]);
    expect(f.senales('respuesta')).toHaveLength(2);
    expect(f.s.estado().error).toBeNull();
    // This side shares: its own offer waits for an answer when the other's offer comes.
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-a', datos: { tipo: 'capacidades', pantalla: true } });
    await f.s.compartir('pantalla');
    await f.asentar();
    expect(f.senales('oferta')).toHaveLength(1);
    nueva.rechazo = 'glare';
    await f.recibir(oferta);
    expect(ConexionFalsa.todas).toHaveLength(2);
    expect(f.s.estado().error).toBe('glare');
  });

  it('an outage keeps the call and its links; back online the server decides', async () => {
    let caido = true;
    const f = montar({ yo: 'u-a', sinServidor: () => caido });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
    await f.s.atender('ll-1');
    const [pc] = ConexionFalsa.todas;
    await f.recibir({ tipo: '__detener' });
    expect(f.s.estado().actual?.id).toBe('ll-1');
    expect(pc.cerrada).toBe(false);
    caido = false;
    f.respuestas['GET /comunidad/llamadas/activa'] = unida();
    await f.recibir({ tipo: 'listo' });
    expect([f.s.estado().actual?.id, pc.cerrada]).toEqual(['ll-1', false]);
    // The server lost the call meanwhile: it ends then, not before.
    caido = true;
    await f.recibir({ tipo: '__detener' });
    f.respuestas['GET /comunidad/llamadas/activa'] = { llamada: null };
    await f.recibir({ tipo: 'listo' });
    expect([f.s.estado().actual, pc.cerrada]).toEqual([null, true]);
    // A sign-out (the server reachable) still ends it at once.
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
    caido = false;
    await f.s.atender('ll-1');
    await f.recibir({ tipo: '__detener' });
    expect(f.s.estado().actual).toBeNull();
  });

  it('the state tells when the signals have no way through (the overlay gets it too); a mute changed meanwhile is told once they are back', async () => {
    let caido = false;
    const f = montar({ yo: 'u-a', shell: true, sinServidor: () => caido });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
    await f.s.atender('ll-1');
    const alOverlay = () => f.emitidos.filter((e) => e.evento === 'llamada-estado').map((e) => (e.payload as { sinSenal: boolean }).sinSenal);
    const vistos = () => [f.s.estado().sinSenal, alOverlay().at(-1)];
    expect(vistos()).toEqual([false, false]);
    // The socket drops and retries, then the outage stops the connection: lost all along, the call kept.
    f.fijarSenal(false);
    expect(vistos()).toEqual([true, true]);
    caido = true;
    await f.recibir({ tipo: '__detener' });
    expect([f.s.estado().actual?.id, ...vistos()]).toEqual(['ll-1', true, true]);
    // Muted meanwhile (what the closed socket was given is lost): the others hear of it once it is back.
    f.s.silenciar(true);
    const perdidos = f.enviados.length;
    caido = false;
    f.fijarSenal(true);
    f.respuestas['GET /comunidad/llamadas/activa'] = unida();
    await f.recibir({ tipo: 'listo' });
    expect([f.s.estado().actual?.id, ...vistos()]).toEqual(['ll-1', false, false]);
    expect(f.enviados.slice(perdidos).filter((m) => m.tipo === 'llamada_estado')).toEqual([{ tipo: 'llamada_estado', llamada: 'll-1', silenciado: true }]);
    // It went down once and came back once.
    expect(alOverlay().filter((v, i, a) => i > 0 && v !== a[i - 1])).toEqual([true, false]);
  });
});

describe('screen sharing', () => {
  const compartiendo = async (opciones: { shell?: boolean } = {}) => {
    const f = montar({ yo: 'u-a', ...opciones });
    f.respuestas['POST /comunidad/llamadas/ll-1/unirse'] = unida();
    await f.s.atender('ll-1');
    return f;
  };

  it('the screen track goes to a link only once it is capable, with a new offer', async () => {
    const f = await compartiendo();
    const pc = ConexionFalsa.todas[0];
    await f.s.compartir('pantalla');
    expect(f.s.estado()).toMatchObject({ compartiendo: true, pantallaDe: 'u-a' });
    expect(f.senales('pantalla').map((m) => m.datos)).toEqual([{ tipo: 'pantalla', activa: true }]);
    expect(pc.emisores.map((e) => e.track?.kind)).toEqual(['audio']);
    const ofertas = pc.ofertas.length;
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'capacidades', pantalla: true } });
    expect(pc.emisores.map((e) => e.track?.kind)).toEqual(['audio', 'video']);
    expect(pc.emisores[1].parametros).toMatchObject({ encodings: [{ maxBitrate: 9_000_000, maxFramerate: 30 }], degradationPreference: 'balanced' });
    expect(pc.ofertas.length).toBe(ofertas + 1);
    // Stopping: the others hear it, the track leaves the link, one more offer.
    f.s.detenerCompartir();
    await f.asentar();
    expect(f.senales('pantalla').at(-1)?.datos).toEqual({ tipo: 'pantalla', activa: false });
    expect(pc.emisores.map((e) => e.track?.kind)).toEqual(['audio']);
    expect(f.s.estado()).toMatchObject({ compartiendo: false, pantallaDe: null });
  });

  it('while another participant shares, sharing shows the toast and changes nothing', async () => {
    const f = await compartiendo();
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'pantalla', activa: true } });
    await f.s.compartir('pantalla');
    expect(f.avisos).toEqual(['beto ya está compartiendo su pantalla.']);
    expect(f.getDisplayMedia).not.toHaveBeenCalled();
    expect(f.s.estado()).toMatchObject({ compartiendo: false, pantallaDe: 'u-b' });
  });

  it('inside the shell the capture request fails with the shell text, and nothing is shared', async () => {
    const lienzo = { getContext: () => null, captureStream: () => new StreamFalso([new PistaFalsa('video')]) };
    const crear = document.createElement.bind(document);
    vi.spyOn(document, 'createElement').mockImplementation(((t: string) => (t === 'canvas' ? lienzo : crear(t))) as typeof document.createElement);
    const f = await compartiendo({ shell: true });
    f.fallosComando.pantalla_iniciar = 'Compartir pantalla funciona en Windows';
    await f.s.compartir('juego');
    expect(f.avisos).toEqual(['Compartir pantalla funciona en Windows']);
    expect(f.comandos.find((c) => c.cmd === 'pantalla_iniciar')?.args).toMatchObject({
      pedido: { tipo: 'juego', id: null, altoMax: 1080, fps: 30 },
    });
    expect(f.s.estado().compartiendo).toBe(false);
  });

  it('hanging up while sharing stops the shell capture', async () => {
    const lienzo = { getContext: () => null, captureStream: () => new StreamFalso([new PistaFalsa('video')]) };
    const crear = document.createElement.bind(document);
    vi.spyOn(document, 'createElement').mockImplementation(((t: string) => (t === 'canvas' ? lienzo : crear(t))) as typeof document.createElement);
    const f = await compartiendo({ shell: true });
    await f.s.compartir('pantalla', { tipo: 'monitor', id: 'm1', titulo: 'Monitor', proceso: '', juego: false, ancho: 1920, alto: 1080 });
    expect(f.s.estado().compartiendo).toBe(true);
    f.s.colgar();
    expect(f.comandos.map((c) => c.cmd)).toEqual(['pantalla_iniciar', 'pantalla_detener']);
    expect(f.s.estado()).toMatchObject({ actual: null, compartiendo: false });
  });

  it('the quality check steps down at once and up on the second better reading', async () => {
    const f = await compartiendo({ shell: false });
    const pc = ConexionFalsa.todas[0];
    await f.s.compartir('pantalla');
    await f.recibir({ tipo: 'llamada_senal', llamada: 'll-1', de: 'u-b', datos: { tipo: 'capacidades', pantalla: true } });
    const leer = async (bps: number, cpu = false) => {
      pc.stats = [
        { type: 'candidate-pair', nominated: true, availableOutgoingBitrate: bps },
        { type: 'candidate-pair', nominated: false, availableOutgoingBitrate: 1 },
        { type: 'outbound-rtp', kind: 'video', qualityLimitationReason: cpu ? 'cpu' : 'none' },
      ];
      await f.s._chequearCalidad();
      return pc.emisores[1].parametros.encodings as { maxFramerate: number }[];
    };
    expect((await leer(3_000_000))[0].maxFramerate).toBe(30);
    expect(f.s._interno().calidad.escalon).toBe(2);
    await leer(8_000_000);
    expect(f.s._interno().calidad.escalon).toBe(2);
    expect((await leer(8_000_000))[0].maxFramerate).toBe(60);
    expect(f.s._interno().calidad.escalon).toBe(0);
  });
});

describe('the two windows', () => {
  it.each([
    ['llamar', (s: ReturnType<typeof montar>['s']) => s.llamar({ grupo: 'g1' }), { accion: 'llamar', grupo: 'g1' }],
    ['atender', (s: ReturnType<typeof montar>['s']) => s.atender('ll-1'), { accion: 'atender', id: 'll-1' }],
    ['rechazar', (s: ReturnType<typeof montar>['s']) => s.rechazar('ll-1'), { accion: 'rechazar', id: 'll-1' }],
    ['silenciar', (s: ReturnType<typeof montar>['s']) => s.silenciar(true), { accion: 'silenciar', valor: true }],
    ['colgar', (s: ReturnType<typeof montar>['s']) => s.colgar(), { accion: 'colgar' }],
    ['compartir', (s: ReturnType<typeof montar>['s']) => s.compartir('juego'), { accion: 'compartir', valor: 'juego' }],
    ['dejar de compartir', (s: ReturnType<typeof montar>['s']) => s.detenerCompartir(), { accion: 'dejar-de-compartir' }],
  ])('the overlay only hands "%s" to the main window', async (_, op, accion) => {
    const f = montar({ overlay: true, shell: true });
    await op(f.s);
    await f.asentar();
    expect(f.emitidos).toEqual([{ evento: 'llamada-accion', payload: accion }]);
    expect(f.pedidos).toEqual([]);
    expect(f.getUserMedia).not.toHaveBeenCalled();
  });

  it('the main window publishes every change of its state to the overlay', async () => {
    const f = montar({ shell: true });
    await f.recibir({ tipo: 'llamada_entrante', llamada: llamada() });
    expect(f.emitidos.at(-1)).toMatchObject({ evento: 'llamada-estado', payload: { entrantes: [{ id: 'll-1' }] } });
  });
});
