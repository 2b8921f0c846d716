// Voice calls: the list of calls and their participants, ringing, and the relay of the page's
// signalling between the participants of a call. Audio never passes through here.
import { ErrorHttp, conectado, enviarAUsuario, nuevoId } from '../util.mjs';

// Calls live beside the state, not in it: they are never written to the state file, and a reset
// (a new state object) drops them with their timers.
const porEstado = new WeakMap();
// How long a participant without a socket stays in its call (a reload comes back well within it).
const GRACIA_MS = 15_000;

function mesa(ctx) {
  let m = porEstado.get(ctx.estado);
  if (!m) {
    m = { llamadas: new Map(), timbreMs: 30_000, graciaMs: GRACIA_MS, iceServers: [], ausentes: new Map() };
    porEstado.set(ctx.estado, m);
  }
  return m;
}

const nombreDe = (ctx, id) => ctx.estado.usuarios.find((u) => u.id === id)?.username ?? null;

/** What the page receives: the record without the server's bookkeeping. */
function publica(l) {
  const { invitados, timer, finTimbre, ...resto } = l;
  return { ...resto, participantes: [...l.participantes] };
}

function llamadaDe(ctx, usuarioId) {
  for (const l of mesa(ctx).llamadas.values()) if (l.participantes.includes(usuarioId)) return l;
  return null;
}

// Groups and friendships belong to the community's modules; calls read what they hold.
function grupoDe(ctx, grupoId) {
  const g = ctx.estado.grupos;
  const lista = g instanceof Map ? [...g.values()] : Array.isArray(g) ? g : g && typeof g === 'object' ? Object.values(g) : [];
  const grupo = lista.find((x) => x?.id === grupoId);
  if (!grupo) return null;
  const miembros = (grupo.miembros ?? []).map((m) => (typeof m === 'string' ? m : (m?.usuarioId ?? m?.id))).filter(Boolean);
  return { id: grupo.id, nombre: grupo.nombre ?? '', miembros };
}

// Without the community module every pair counts as friends.
const sonAmigos = (ctx, a, b) => ctx.comunidad?.sonAmigos?.(a, b) ?? true;

function aTodos(ctx, ids, m) {
  for (const id of ids) enviarAUsuario(ctx, id, m);
}

function terminar(ctx, l, motivo) {
  clearTimeout(l.timer);
  mesa(ctx).llamadas.delete(l.id);
  aTodos(ctx, new Set([...l.participantes, ...l.invitados]), { tipo: 'llamada_terminada', llamada: l.id, motivo });
}

function dejarDeSonar(ctx, l, usuarioId) {
  if (!l.invitados.delete(usuarioId)) return;
  enviarAUsuario(ctx, usuarioId, { tipo: 'llamada_deja_de_sonar', llamada: l.id });
}

function salir(ctx, l, usuarioId) {
  const i = l.participantes.indexOf(usuarioId);
  if (i < 0) return;
  l.participantes.splice(i, 1);
  // A direct call is two people: when one leaves it is over. A group call ends with its last member.
  if (l.tipo === 'directa' || l.participantes.length === 0) {
    terminar(ctx, l, 'colgo');
    return;
  }
  aTodos(ctx, l.participantes, { tipo: 'llamada_participantes', llamada: publica(l) });
}

export function rutasLlamadas(ctx) {
  ctx.alSocket('llamada_senal', (ws, usuarioId, m) => {
    const l = mesa(ctx).llamadas.get(String(m.llamada ?? ''));
    const para = String(m.para ?? '');
    // Only between two members of the same call; anything else is dropped.
    if (!l || !l.participantes.includes(usuarioId) || !l.participantes.includes(para) || para === usuarioId) return;
    if (!m.datos || typeof m.datos !== 'object') return;
    enviarAUsuario(ctx, para, { tipo: 'llamada_senal', llamada: l.id, de: usuarioId, datos: m.datos });
  });
  // A participant whose last socket closed (the page went away without hanging up) leaves the call
  // once the grace runs out without a socket of theirs back; a reconnection within it keeps the call.
  ctx.alSocket('__cerrado', (_ws, usuarioId) => {
    const m = mesa(ctx);
    if (conectado(ctx, usuarioId) || !llamadaDe(ctx, usuarioId)) return;
    clearTimeout(m.ausentes.get(usuarioId)?.timer);
    const estado = ctx.estado;
    const vencer = () => {
      clearTimeout(ausencia.timer);
      if (m.ausentes.get(usuarioId) !== ausencia) return;
      m.ausentes.delete(usuarioId);
      // After a reset the calls are another state's.
      if (ctx.estado !== estado) return;
      const l = conectado(ctx, usuarioId) ? null : llamadaDe(ctx, usuarioId);
      if (l) salir(ctx, l, usuarioId);
    };
    const ausencia = { vencer, timer: setTimeout(vencer, m.graciaMs) };
    ausencia.timer.unref?.();
    m.ausentes.set(usuarioId, ausencia);
  });
  ctx.alSocket('llamada_estado', (ws, usuarioId, m) => {
    const l = mesa(ctx).llamadas.get(String(m.llamada ?? ''));
    if (!l || !l.participantes.includes(usuarioId)) return;
    const aviso = { tipo: 'llamada_estado', llamada: l.id, usuarioId, silenciado: m.silenciado === true };
    aTodos(ctx, l.participantes.filter((p) => p !== usuarioId), aviso);
  });

  return [
    {
      metodo: 'POST',
      ruta: '/comunidad/llamadas/ice',
      auth: true,
      hacer: () => ({ cuerpo: { iceServers: mesa(ctx).iceServers } }),
    },
    {
      metodo: 'GET',
      ruta: '/comunidad/llamadas/activa',
      auth: true,
      hacer: ({ usuario }) => {
        const l = llamadaDe(ctx, usuario.id);
        return { cuerpo: { llamada: l ? publica(l) : null } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/llamadas',
      auth: true,
      hacer: ({ usuario, cuerpo }) => {
        const m = mesa(ctx);
        const propia = llamadaDe(ctx, usuario.id);
        if (propia) throw new ErrorHttp(409, 'Ya estás en una llamada.', { error: 'ya_en_llamada' });
        let l;
        if (typeof cuerpo.para === 'string') {
          const para = cuerpo.para;
          if (para === usuario.id || !nombreDe(ctx, para)) throw new ErrorHttp(404, 'No existe ese usuario.', { error: 'no_encontrado' });
          if (!sonAmigos(ctx, usuario.id, para)) throw new ErrorHttp(403, 'Solo podés llamar a tus amigos.', { error: 'no_amigos' });
          const existente = [...m.llamadas.values()].find(
            (x) => x.tipo === 'directa' && [x.de, x.para].includes(usuario.id) && [x.de, x.para].includes(para),
          );
          if (existente) throw new ErrorHttp(409, 'Ya hay una llamada con esa persona.', { error: 'ya_hay_llamada', llamada: publica(existente) });
          if (llamadaDe(ctx, para)) throw new ErrorHttp(409, `${nombreDe(ctx, para)} está en otra llamada.`, { error: 'ocupado' });
          l = { tipo: 'directa', para, invitados: new Set([para]), maximo: 2 };
        } else if (typeof cuerpo.grupo === 'string') {
          const g = grupoDe(ctx, cuerpo.grupo);
          if (!g || !g.miembros.includes(usuario.id)) throw new ErrorHttp(404, 'No existe ese grupo.', { error: 'no_encontrado' });
          const existente = [...m.llamadas.values()].find((x) => x.tipo === 'grupo' && x.grupo === g.id);
          if (existente) throw new ErrorHttp(409, 'El grupo ya está en una llamada.', { error: 'ya_hay_llamada', llamada: publica(existente) });
          l = { tipo: 'grupo', grupo: g.id, grupoNombre: g.nombre, invitados: new Set(g.miembros.filter((x) => x !== usuario.id)), maximo: 8 };
        } else {
          throw new ErrorHttp(400, 'Falta a quién llamar.', { error: 'destino' });
        }
        Object.assign(l, { id: `ll-${nuevoId(8)}`, participantes: [usuario.id], de: usuario.id, deUsuario: usuario.username, empezo: Date.now() });
        m.llamadas.set(l.id, l);
        const estado = ctx.estado;
        l.finTimbre = () => {
          l.finTimbre = null;
          if (ctx.estado !== estado || !m.llamadas.has(l.id)) return;
          // Nobody answered a direct call: it ends. A group call only stops ringing.
          if (l.tipo === 'directa' && l.participantes.length < 2) terminar(ctx, l, 'sin_respuesta');
          else for (const id of [...l.invitados]) dejarDeSonar(ctx, l, id);
        };
        l.timer = setTimeout(() => l.finTimbre?.(), m.timbreMs);
        l.timer.unref?.();
        aTodos(ctx, l.invitados, { tipo: 'llamada_entrante', llamada: publica(l) });
        return { status: 201, cuerpo: { llamada: publica(l) } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/llamadas/:id/unirse',
      auth: true,
      hacer: ({ usuario, params }) => {
        const l = mesa(ctx).llamadas.get(params.id);
        if (!l) throw new ErrorHttp(404, 'La llamada ya terminó.', { error: 'no_encontrada' });
        const puede = l.invitados.has(usuario.id) || l.participantes.includes(usuario.id) || (l.tipo === 'grupo' && grupoDe(ctx, l.grupo)?.miembros.includes(usuario.id));
        if (!puede) throw new ErrorHttp(403, 'No te invitaron a esta llamada.', { error: 'no_invitado' });
        const otra = llamadaDe(ctx, usuario.id);
        if (otra && otra !== l) throw new ErrorHttp(409, 'Ya estás en una llamada.', { error: 'ya_en_llamada' });
        if (!l.participantes.includes(usuario.id)) {
          if (l.participantes.length >= l.maximo) throw new ErrorHttp(409, 'La llamada está completa.', { error: 'llena' });
          l.participantes.push(usuario.id);
          // A direct call starts when it is answered: its time counts from there, not from the first ring.
          if (l.tipo === 'directa' && l.participantes.length === 2) l.empezo = Date.now();
        }
        l.invitados.delete(usuario.id);
        if (l.tipo === 'directa') {
          clearTimeout(l.timer);
          l.finTimbre = null;
        }
        // The members hear of the newcomer before the newcomer's first offer can reach them.
        aTodos(ctx, l.participantes, { tipo: 'llamada_participantes', llamada: publica(l) });
        return { cuerpo: { llamada: publica(l) } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/llamadas/:id/salir',
      auth: true,
      hacer: ({ usuario, params }) => {
        const l = mesa(ctx).llamadas.get(params.id);
        if (!l) throw new ErrorHttp(404, 'La llamada ya terminó.', { error: 'no_encontrada' });
        salir(ctx, l, usuario.id);
        if (mesa(ctx).llamadas.has(l.id)) dejarDeSonar(ctx, l, usuario.id);
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/llamadas/:id/rechazar',
      auth: true,
      hacer: ({ usuario, params }) => {
        const l = mesa(ctx).llamadas.get(params.id);
        if (!l) throw new ErrorHttp(404, 'La llamada ya terminó.', { error: 'no_encontrada' });
        if (!l.invitados.has(usuario.id)) return;
        dejarDeSonar(ctx, l, usuario.id);
        // A group call goes on whoever declines; the caller of a direct call hears it.
        if (l.tipo === 'directa') aTodos(ctx, l.participantes, { tipo: 'llamada_rechazada', llamada: l.id, usuarioId: usuario.id });
      },
    },

    // Test controls.
    {
      metodo: 'GET',
      ruta: '/__standin/llamadas',
      hacer: () => ({ cuerpo: [...mesa(ctx).llamadas.values()].map((l) => ({ ...publica(l), invitados: [...l.invitados] })) }),
    },
    {
      metodo: 'POST',
      ruta: '/__standin/llamadas/ajustes',
      hacer: ({ cuerpo }) => {
        const m = mesa(ctx);
        if (cuerpo.timbreMs !== undefined) m.timbreMs = Math.max(10, Number(cuerpo.timbreMs) || 0);
        if (cuerpo.graciaMs !== undefined) m.graciaMs = Math.max(10, Number(cuerpo.graciaMs) || 0);
        if (Array.isArray(cuerpo.iceServers)) m.iceServers = cuerpo.iceServers;
        return { cuerpo: { timbreMs: m.timbreMs, graciaMs: m.graciaMs, iceServers: m.iceServers } };
      },
    },
    {
      // Whether a user has a community socket open: tests wait for it before ringing someone.
      metodo: 'POST',
      ruta: '/__standin/llamadas/conectado',
      hacer: ({ cuerpo }) => ({ cuerpo: { conectado: conectado(ctx, String(cuerpo.usuario)) } }),
    },
    {
      // Every pending grace runs out now (tests need not wait for it); answers how many there were.
      metodo: 'POST',
      ruta: '/__standin/llamadas/vencer',
      hacer: () => {
        const pendientes = [...mesa(ctx).ausentes.values()];
        for (const a of pendientes) a.vencer();
        return { cuerpo: { vencidas: pendientes.length } };
      },
    },
    {
      // Every call still ringing reaches its ring time-out now, so tests need not wait for it.
      metodo: 'POST',
      ruta: '/__standin/llamadas/callar',
      hacer: () => {
        const sonando = [...mesa(ctx).llamadas.values()].filter((l) => l.finTimbre);
        for (const l of sonando) {
          clearTimeout(l.timer);
          l.finTimbre();
        }
        return { cuerpo: { calladas: sonando.length } };
      },
    },
    {
      // A signal as the server would relay it, from anyone (the page must ignore outsiders).
      metodo: 'POST',
      ruta: '/__standin/llamadas/senal',
      hacer: ({ cuerpo }) => ({
        cuerpo: {
          enviadas: enviarAUsuario(ctx, String(cuerpo.para), { tipo: 'llamada_senal', llamada: cuerpo.llamada, de: cuerpo.de, datos: cuerpo.datos }),
        },
      }),
    },
    {
      // A participant dropped by the server (lost connection): the others hear it as usual.
      metodo: 'POST',
      ruta: '/__standin/llamadas/sacar',
      hacer: ({ cuerpo }) => {
        const l = llamadaDe(ctx, String(cuerpo.usuario));
        if (l) salir(ctx, l, String(cuerpo.usuario));
        return { cuerpo: { llamada: l?.id ?? null } };
      },
    },
  ];
}
