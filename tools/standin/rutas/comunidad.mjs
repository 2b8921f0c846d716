// Community: own profile, friends and requests, blocks, reports, privacy, direct chat, profiles,
// presence over the socket, and the socket itself. Groups and attachments live in their own modules.
import { createHash } from 'node:crypto';
import { conectado, enviarAUsuario, ErrorHttp, nuevoId } from '../util.mjs';
import { notificar } from './notificaciones.mjs';

const HORA = 3_600_000;
const DIA = 24 * HORA;
const PAGINA_CHAT = 30;
const MAX_TEXTO = 1000;
const ALFABETO = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
export const CODIGO_APAGADA = 1013;
const TEXTO_APAGADA = 'El chat no está disponible en este momento.';

/** The 8-character friend code of a user: stable, made from the id. */
export function codigoAmigo(usuarioId) {
  const h = createHash('sha256').update(`amigo:${usuarioId}`).digest();
  return Array.from(h.subarray(0, 8), (b) => ALFABETO[b % ALFABETO.length]).join('');
}

/**
 * Seed of the community: friendships, a pending request, chat history with unread messages,
 * seeded presence for the accounts nobody signs in with, and some play hours for profiles.
 */
export function semillaComunidad(ahora = Date.now()) {
  const hace = (ms) => new Date(ahora - ms).toISOString();
  const mensajes = [];
  let n = 0;
  const m = (de, para, texto, atras, leido = true) => {
    const enviado = hace(atras);
    mensajes.push({ id: `msg-semilla-${++n}`, de, para, texto, enviado, leido: leido ? hace(Math.max(0, atras - 60_000)) : null, adjunto: null });
  };
  // Older talk with martin.p, long enough to page through.
  for (let i = 44; i >= 3; i--) {
    const mio = i % 2 === 0;
    m(mio ? 'u-demo' : 'u-martin', mio ? 'u-martin' : 'u-demo', mio ? `¿Vas a entrar hoy? (${45 - i})` : `Dale, en un rato (${45 - i})`, 6 * DIA + i * HORA);
  }
  m('u-martin', 'u-demo', 'Mirá el atajo por el arroyo: https://tarvelan.com/foros/atajos).', 2 * DIA);
  m('u-demo', 'u-martin', 'Buenísimo, lo pruebo a la noche.', 2 * DIA - 5 * 60_000);
  m('u-dospasos', 'u-demo', '¿Jugamos una carrera a la noche?', 14 * 60_000, false);
  m('u-dospasos', 'u-demo', 'Traé el auto nuevo 🏎️', 12 * 60_000, false);
  m('u-caro', 'u-demo', 'Gracias por la ayuda con el jefe de Brasas.', 3 * DIA);
  m('u-demo', 'u-caro', '¡De nada! El truco es esquivar a la izquierda.', 3 * DIA - HORA);
  return {
    apagada: false,
    amistades: [
      { a: 'u-demo', b: 'u-dospasos', desde: hace(90 * DIA) },
      { a: 'u-demo', b: 'u-martin', desde: hace(60 * DIA) },
      { a: 'u-demo', b: 'u-nahuel', desde: hace(30 * DIA) },
      { a: 'u-demo', b: 'u-caro', desde: hace(20 * DIA) },
      { a: 'u-lucia', b: 'u-martin', desde: hace(10 * DIA) },
      { a: 'u-tomi', b: 'u-lucia', desde: hace(5 * DIA) },
    ],
    // The request matches demo's seeded bell notice.
    solicitudes: [{ id: 'sol-lucia-demo', de: 'u-lucia', para: 'u-demo', fecha: hace(40 * 60_000) }],
    bloqueos: [],
    mensajes,
    reportes: [],
    privacidad: {
      'u-caro': { solicitudes: 'todos', mostrarJugando: true, mostrarUltimaConexion: true, perfilPublico: false },
    },
    // Presence of the accounts while nobody signed in as them in this run.
    simulada: {
      'u-martin': { estado: 'conectado', juego: 'tormenta-pampa', desde: hace(25 * 60_000) },
      'u-nahuel': { estado: 'ausente', juego: null, desde: hace(2 * HORA), movil: true },
      'u-caro': { estado: 'desconectado', ultimaConexion: hace(3 * HORA) },
      'u-lucia': { estado: 'conectado', juego: null, desde: hace(10 * 60_000) },
    },
    // What the sockets said, per user: the chosen presence, the game, heartbeats.
    vivos: {},
    ultimaConexion: { 'u-dospasos': hace(26 * HORA) },
    suspensiones: {},
    advertencias: {},
    // user id -> slug -> { horas, ultima }
    horas: {
      'u-demo': {
        'glaciar-eterno': { horas: 12.4, ultima: hace(DIA) },
        'brasas-del-sur': { horas: 31.75, ultima: hace(3 * DIA) },
        'tormenta-pampa': { horas: 4, ultima: hace(9 * DIA) },
      },
      'u-martin': {
        'tormenta-pampa': { horas: 88.2, ultima: hace(25 * 60_000) },
        'glaciar-eterno': { horas: 20, ultima: hace(40 * DIA) },
      },
      'u-dospasos': { 'brasas-del-sur': { horas: 6.5, ultima: hace(5 * DIA) } },
    },
    jams: {
      'u-martin': [{ slug: 'jam-otono-2025', nombre: 'Tarvelan Jam Otoño 2025', tipo: 'ganador', puesto: 2, juego: 'Mate y Dados', equipo: 'Los del Fondo' }],
      'u-demo': [{ slug: 'jam-otono-2025', nombre: 'Tarvelan Jam Otoño 2025', tipo: 'participante', juego: 'Faro Sur', equipo: 'Faro Sur' }],
    },
  };
}

export function rutasComunidad(ctx) {
  const com = () => ctx.estado.comunidad;
  const usuarios = () => ctx.estado.usuarios;
  const buscarUsuario = (id) => usuarios().find((u) => u.id === id) ?? null;
  const exigirUsuario = (id) => {
    const u = buscarUsuario(String(id ?? ''));
    if (!u) throw new ErrorHttp(404, 'No existe ese usuario.', { error: 'no_encontrado' });
    return u;
  };
  const apagada = () => {
    if (com().apagada) throw new ErrorHttp(503, TEXTO_APAGADA, { error: 'comunidad_apagada' });
  };

  // --- Relations ---
  const sonAmigos = (a, b) => com().amistades.some((x) => (x.a === a && x.b === b) || (x.a === b && x.b === a));
  const amigosDe = (id) => com().amistades.flatMap((x) => (x.a === id ? [x.b] : x.b === id ? [x.a] : []));
  const bloqueo = (de, a) => com().bloqueos.some((x) => x.de === de && x.a === a);
  const bloqueoEntre = (a, b) => bloqueo(a, b) || bloqueo(b, a);
  const solicitudEntre = (de, para) => com().solicitudes.find((s) => s.de === de && s.para === para) ?? null;
  const privacidad = (id) => ({ solicitudes: 'todos', mostrarJugando: true, mostrarUltimaConexion: true, perfilPublico: true, ...com().privacidad[id] });
  const puedeChatear = (u) => {
    if (!u.emailVerified) throw new ErrorHttp(403, 'Confirmá tu email para usar el chat.', { error: 'email_sin_verificar' });
    if (com().suspensiones[u.id]) throw new ErrorHttp(403, 'Tu cuenta está suspendida en la comunidad.', { error: 'suspendida' });
  };

  const avatarDe = (u) => {
    const a = u.avatar;
    if (!a || typeof a !== 'object' || typeof a.url !== 'string') return null;
    return { url: a.url, url64: typeof a.url64 === 'string' ? a.url64 : a.url, propia: a.propia === true };
  };

  // --- Presence ---
  const juegoDe = (id) => {
    if (typeof id !== 'string' || !id) return null;
    const i = ctx.estado.juegos.findIndex((j, n) => j.slug === id || `00000000-0000-4000-8000-${String(n + 1).padStart(12, '0')}` === id);
    return i < 0 ? null : { slug: ctx.estado.juegos[i].slug, nombre: ctx.estado.juegos[i].title };
  };

  /** The presence friends see, and the last-online time when they may see it. */
  function presenciaVisible(id, comoConectado = false) {
    const priv = privacidad(id);
    const vivo = com().vivos[id];
    let p;
    let ultima = com().ultimaConexion[id] ?? null;
    if ((comoConectado || conectado(ctx, id)) && vivo) {
      p = vivo.estado === 'invisible' ? { estado: 'desconectado', juego: null } : { estado: vivo.estado === 'ausente' ? 'ausente' : 'conectado', juego: juegoDe(vivo.juego), desde: vivo.desde, movil: false };
    } else if (!vivo && com().simulada[id]) {
      const s = com().simulada[id];
      p = { estado: s.estado, juego: s.juego ? juegoDe(s.juego) : null, desde: s.desde, movil: s.movil === true };
      if (s.ultimaConexion) ultima = s.ultimaConexion;
    } else {
      p = { estado: 'desconectado', juego: null };
    }
    if (!priv.mostrarJugando) p.juego = null;
    if (p.estado !== 'desconectado' || priv.mostrarUltimaConexion === false) ultima = null;
    return { presencia: { desde: null, movil: false, ...p }, ultimaConexion: ultima };
  }

  /** Tells the user's friends when what they see of the user changed. */
  function anunciarPresencia(id, antes) {
    const ahora = presenciaVisible(id);
    if (JSON.stringify(antes) === JSON.stringify(ahora)) return;
    for (const amigo of amigosDe(id)) {
      enviarAUsuario(ctx, amigo, { tipo: 'presencia', usuarioId: id, presencia: ahora.presencia, ultimaConexion: ahora.ultimaConexion });
    }
  }

  const avisarAmigos = (...ids) => {
    for (const id of ids) enviarAUsuario(ctx, id, { tipo: 'amigos' });
  };

  // --- Records ---
  const noLeidos = (yo, de) => com().mensajes.filter((m) => m.de === de && m.para === yo && !m.leido).length;
  const amigoApi = (yo, id) => {
    const u = buscarUsuario(id);
    const { presencia, ultimaConexion } = presenciaVisible(id);
    return { id, usuario: u?.username ?? '—', avatar: u ? avatarDe(u) : null, presencia, noLeidos: noLeidos(yo, id), ...(ultimaConexion ? { ultimaConexion } : {}) };
  };
  const usuarioCorto = (id) => {
    const u = buscarUsuario(id);
    return { id, usuario: u?.username ?? '—', avatar: u ? avatarDe(u) : null, nivel: u?.level ?? 1 };
  };
  const yoApi = (u) => ({
    id: u.id,
    usuario: u.username,
    avatar: avatarDe(u),
    codigoAmigo: codigoAmigo(u.id),
    emailVerificado: u.emailVerified === true,
    suspension: com().suspensiones[u.id] ?? null,
    advertencias: com().advertencias[u.id]?.length ?? 0,
    ultimaAdvertencia: com().advertencias[u.id]?.at(-1) ?? null,
    privacidad: privacidad(u.id),
    adjuntos: { maxMB: 25 },
    llamadas: true,
    pantalla: true,
  });
  const relacion = (yo, otro) => {
    if (yo === otro) return { relacion: 'yo' };
    if (bloqueo(yo, otro)) return { relacion: 'bloqueado' };
    if (sonAmigos(yo, otro)) return { relacion: 'amigo' };
    const enviada = solicitudEntre(yo, otro);
    if (enviada) return { relacion: 'enviada', solicitudId: enviada.id };
    const recibida = solicitudEntre(otro, yo);
    if (recibida) return { relacion: 'recibida', solicitudId: recibida.id };
    return { relacion: 'ninguna' };
  };

  function perfilApi(yo, u) {
    const rel = relacion(yo.id, u.id);
    const bloqueadoPorEl = bloqueo(u.id, yo.id);
    const privado = bloqueadoPorEl || (privacidad(u.id).perfilPublico === false && rel.relacion !== 'amigo' && rel.relacion !== 'yo');
    const { presencia, ultimaConexion } = rel.relacion === 'amigo' || rel.relacion === 'yo' ? presenciaVisible(u.id) : { presencia: { estado: 'desconectado', juego: null }, ultimaConexion: null };
    const base = {
      id: u.id,
      usuario: u.username,
      avatar: avatarDe(u),
      presencia,
      ultimaConexion: privado ? null : ultimaConexion,
      emailVerificado: u.emailVerified === true,
      creada: u.creadoEn,
      nivel: u.level,
      ...rel,
      jams: com().jams?.[u.id] ?? [],
      privado,
    };
    if (privado || rel.relacion === 'bloqueado') return base;
    const horas = com().horas?.[u.id] ?? {};
    const desbloqueos = ctx.estado.logros[u.id] ?? {};
    const porSlug = new Map(ctx.estado.juegos.map((j) => [j.slug, j]));
    const juegos = u.biblioteca
      .map((e) => porSlug.get(e.slug))
      .filter((j) => j && j.kind !== 'software')
      .map((j) => {
        const h = horas[j.slug];
        const total = j.logros.filter((l) => l.activo !== false).length;
        return {
          slug: j.slug,
          nombre: j.title,
          portada: `${ctx.base}/covers/${j.slug}.svg`,
          horas: h?.horas ?? 0,
          ultimaSesion: h?.ultima ?? null,
          logros: { obtenidos: Object.keys(desbloqueos[j.slug] ?? {}).length, total },
        };
      })
      .sort((a, b) => String(b.ultimaSesion ?? '').localeCompare(String(a.ultimaSesion ?? '')));
    const jugados = juegos.filter((j) => j.ultimaSesion);
    const logros = Object.entries(desbloqueos)
      .flatMap(([slug, porId]) => {
        const j = ctx.estado.juegos.find((x) => x.slug === slug);
        return Object.entries(porId).map(([id, fecha]) => {
          const l = j?.logros.find((x) => x.id === id);
          const icono = l?.icono ? `${ctx.base}/iconos/logros/${slug}/${encodeURIComponent(id)}.svg?tam=64` : null;
          return { id, nombre: l?.nombre ?? id, juego: j?.title ?? slug, fecha, rareza: rarezaDe(l?.porcentaje), icono };
        });
      })
      .sort((a, b) => b.fecha.localeCompare(a.fecha));
    const ultimo = jugados[0];
    return {
      ...base,
      juegos: jugados,
      ultimoJuego: ultimo ? { slug: ultimo.slug, nombre: ultimo.nombre, fecha: ultimo.ultimaSesion } : null,
      logros: { total: logros.length, recientes: logros.slice(0, 8) },
      totales: { juegos: juegos.length, jugados: jugados.length, horas: Math.round(jugados.reduce((n, j) => n + j.horas, 0) * 10) / 10 },
    };
  }

  // --- Chat ---
  const entre = (a, b) => com().mensajes.filter((m) => (m.de === a && m.para === b) || (m.de === b && m.para === a));
  const exigirAmigo = (yo, id) => {
    exigirUsuario(id);
    if (!sonAmigos(yo, id) || bloqueoEntre(yo, id)) throw new ErrorHttp(403, 'Solo podés chatear con tus amigos.', { error: 'no_amigos' });
  };

  ctx.comunidad = { sonAmigos, amigosDe, bloqueoEntre, presenciaVisible, usuarioCorto, avatarDe, puedeChatear };

  // --- Socket side ---
  ctx.alSocket('__abierto', (ws, id, m) => {
    if (com().apagada) {
      ws.close(CODIGO_APAGADA, 'comunidad_apagada');
      return;
    }
    const antes = presenciaVisible(id);
    const previo = com().vivos[id];
    const estado = ['conectado', 'ausente', 'invisible'].includes(m.estado) ? m.estado : 'conectado';
    com().vivos[id] = { estado, juego: previo?.juego ?? null, desde: previo && conectadoAntes(ws, id) ? previo.desde : new Date().toISOString(), latidos: previo?.latidos ?? 0, ultimoLatido: previo?.ultimoLatido ?? null };
    anunciarPresencia(id, antes);
  });
  // Whether another socket of the user was already open (a second window keeps the sign-in time).
  const conectadoAntes = (ws, id) => [...ctx.sockets].some((s) => s !== ws && s.usuarioId === id && s.readyState === 1);
  ctx.alSocket('__cerrado', (_ws, id) => {
    if (conectado(ctx, id)) return;
    // The socket already left the open set: what friends saw is the presence it announced.
    const antes = presenciaVisible(id, true);
    // An invisible user leaves no trace of having been online.
    if (com().vivos[id]?.estado !== 'invisible') com().ultimaConexion[id] = new Date().toISOString();
    anunciarPresencia(id, antes);
  });
  ctx.alSocket('latido', (_ws, id) => {
    const v = com().vivos[id];
    if (!v) return;
    v.latidos++;
    v.ultimoLatido = new Date().toISOString();
  });
  ctx.alSocket('estado', (_ws, id, m) => {
    const v = com().vivos[id];
    if (!v || !['conectado', 'ausente', 'invisible'].includes(m.estado)) return;
    const antes = presenciaVisible(id);
    v.estado = m.estado;
    anunciarPresencia(id, antes);
  });
  ctx.alSocket('jugando', (_ws, id, m) => {
    const v = com().vivos[id];
    if (!v) return;
    const antes = presenciaVisible(id);
    v.juego = typeof m.juego === 'string' && juegoDe(m.juego) ? m.juego : null;
    anunciarPresencia(id, antes);
  });
  ctx.alSocket('escribiendo', (_ws, id, m) => {
    // Group typing ({grupo}) belongs to the groups module.
    if (typeof m.para !== 'string' || !sonAmigos(id, m.para) || bloqueoEntre(id, m.para)) return;
    enviarAUsuario(ctx, m.para, { tipo: 'escribiendo', de: id });
  });

  const conAuth = (ruta) => ({ ...ruta, auth: true, hacer: (a) => (apagada(), ruta.hacer(a)) });

  return [
    ...[
      { metodo: 'GET', ruta: '/comunidad/yo', hacer: ({ usuario }) => ({ cuerpo: yoApi(usuario) }) },
      {
        metodo: 'GET',
        ruta: '/comunidad/amigos',
        hacer: ({ usuario }) => ({
          cuerpo: {
            amigos: amigosDe(usuario.id).filter((id) => buscarUsuario(id)).map((id) => amigoApi(usuario.id, id)),
            recibidas: com().solicitudes.filter((s) => s.para === usuario.id).map((s) => ({ id: s.id, usuario: usuarioCorto(s.de) })),
            enviadas: com().solicitudes.filter((s) => s.de === usuario.id).map((s) => ({ id: s.id, usuario: usuarioCorto(s.para) })),
            bloqueados: com().bloqueos.filter((b) => b.de === usuario.id).map((b) => ({ id: b.a, usuario: buscarUsuario(b.a)?.username ?? '—' })),
          },
        }),
      },
      {
        metodo: 'PATCH',
        ruta: '/comunidad/privacidad',
        hacer: ({ usuario, cuerpo }) => {
          const cambios = {};
          if ('solicitudes' in cuerpo) {
            if (cuerpo.solicitudes !== 'todos' && cuerpo.solicitudes !== 'nadie') throw new ErrorHttp(400, 'Valor de solicitudes inválido.', { error: 'privacidad' });
            cambios.solicitudes = cuerpo.solicitudes;
          }
          for (const k of ['mostrarJugando', 'mostrarUltimaConexion', 'perfilPublico']) {
            if (!(k in cuerpo)) continue;
            if (typeof cuerpo[k] !== 'boolean') throw new ErrorHttp(400, `Valor de ${k} inválido.`, { error: 'privacidad' });
            cambios[k] = cuerpo[k];
          }
          const antes = presenciaVisible(usuario.id);
          com().privacidad[usuario.id] = { ...com().privacidad[usuario.id], ...cambios };
          anunciarPresencia(usuario.id, antes);
          return { cuerpo: privacidad(usuario.id) };
        },
      },
      {
        metodo: 'GET',
        ruta: '/comunidad/buscar',
        hacer: ({ usuario, query }) => {
          const q = String(query.get('q') ?? '').trim();
          if (q.length < 3 || q.length > 32) throw new ErrorHttp(400, 'Escribí entre 3 y 32 caracteres.', { error: 'busqueda' });
          const codigo = q.replace(/-/g, '').toUpperCase();
          const u = usuarios().find((x) => x.username.toLowerCase() === q.toLowerCase() || codigoAmigo(x.id) === codigo);
          if (!u || bloqueoEntre(usuario.id, u.id)) throw new ErrorHttp(404, 'No encontramos a nadie con ese nombre o código.', { error: 'no_encontrado' });
          if (u.id === usuario.id) throw new ErrorHttp(400, 'Ese sos vos.', { error: 'propio' });
          const rel = relacion(usuario.id, u.id).relacion;
          return { cuerpo: { id: u.id, usuario: u.username, avatar: avatarDe(u), relacion: rel, aceptaSolicitudes: privacidad(u.id).solicitudes !== 'nadie' } };
        },
      },
      {
        metodo: 'POST',
        ruta: '/comunidad/solicitudes',
        hacer: ({ usuario, cuerpo }) => {
          puedeChatear(usuario);
          const otro = exigirUsuario(cuerpo.usuarioId);
          if (otro.id === usuario.id) throw new ErrorHttp(400, 'No podés mandarte una solicitud a vos.', { error: 'propio' });
          if (bloqueoEntre(usuario.id, otro.id)) throw new ErrorHttp(403, 'No podés mandarle una solicitud a este jugador.', { error: 'bloqueado' });
          if (sonAmigos(usuario.id, otro.id)) throw new ErrorHttp(409, 'Ya son amigos.', { error: 'ya_amigos' });
          if (solicitudEntre(usuario.id, otro.id)) throw new ErrorHttp(409, 'Ya le mandaste una solicitud.', { error: 'ya_enviada' });
          const recibida = solicitudEntre(otro.id, usuario.id);
          if (recibida) {
            aceptar(recibida);
            return { cuerpo: { message: `Ahora sos amigo de ${otro.username}.` } };
          }
          if (privacidad(otro.id).solicitudes === 'nadie') throw new ErrorHttp(403, 'Este jugador no recibe solicitudes.', { error: 'no_recibe' });
          const s = { id: `sol-${nuevoId(6)}`, de: usuario.id, para: otro.id, fecha: new Date().toISOString() };
          com().solicitudes.push(s);
          notificar(ctx, otro.id, {
            id: `n-${nuevoId(6)}`,
            tipo: 'solicitud',
            texto: `${usuario.username} te mandó una solicitud de amistad`,
            datos: { de: usuario.username, deId: usuario.id, solicitudId: s.id },
            cantidad: 1,
            leida: false,
            fecha: s.fecha,
          });
          avisarAmigos(usuario.id, otro.id);
          return { status: 201, cuerpo: { id: s.id, message: `Le mandaste una solicitud a ${otro.username}.` } };
        },
      },
      {
        metodo: 'POST',
        ruta: '/comunidad/solicitudes/:id/aceptar',
        hacer: ({ usuario, params }) => {
          puedeChatear(usuario);
          const s = com().solicitudes.find((x) => x.id === params.id && x.para === usuario.id);
          if (!s) throw new ErrorHttp(404, 'Esa solicitud ya no existe.', { error: 'no_encontrada' });
          aceptar(s);
          return { cuerpo: { message: `Ahora sos amigo de ${buscarUsuario(s.de)?.username ?? '—'}.` } };
        },
      },
      {
        metodo: 'POST',
        ruta: '/comunidad/solicitudes/:id/rechazar',
        hacer: ({ usuario, params }) => {
          const s = quitarSolicitud((x) => x.id === params.id && x.para === usuario.id);
          avisarAmigos(s.de, s.para);
          return { cuerpo: { message: 'Solicitud rechazada.' } };
        },
      },
      {
        metodo: 'DELETE',
        ruta: '/comunidad/solicitudes/:id',
        hacer: ({ usuario, params }) => {
          const s = quitarSolicitud((x) => x.id === params.id && x.de === usuario.id);
          avisarAmigos(s.de, s.para);
          return { cuerpo: { message: 'Solicitud cancelada.' } };
        },
      },
      {
        metodo: 'DELETE',
        ruta: '/comunidad/amigos/:id',
        hacer: ({ usuario, params }) => {
          if (!sonAmigos(usuario.id, params.id)) throw new ErrorHttp(404, 'No son amigos.', { error: 'no_amigos' });
          quitarAmistad(usuario.id, params.id);
          avisarAmigos(usuario.id, params.id);
          return { cuerpo: { message: 'Amigo eliminado.' } };
        },
      },
      {
        metodo: 'POST',
        ruta: '/comunidad/bloqueos',
        hacer: ({ usuario, cuerpo }) => {
          const otro = exigirUsuario(cuerpo.usuarioId);
          if (otro.id === usuario.id) throw new ErrorHttp(400, 'No podés bloquearte a vos.', { error: 'propio' });
          if (!bloqueo(usuario.id, otro.id)) com().bloqueos.push({ de: usuario.id, a: otro.id, fecha: new Date().toISOString() });
          quitarAmistad(usuario.id, otro.id);
          com().solicitudes = com().solicitudes.filter((s) => !((s.de === usuario.id && s.para === otro.id) || (s.de === otro.id && s.para === usuario.id)));
          avisarAmigos(usuario.id, otro.id);
          return { cuerpo: { message: `Bloqueaste a ${otro.username}.` } };
        },
      },
      {
        metodo: 'DELETE',
        ruta: '/comunidad/bloqueos/:id',
        hacer: ({ usuario, params }) => {
          const antes = com().bloqueos.length;
          com().bloqueos = com().bloqueos.filter((b) => !(b.de === usuario.id && b.a === params.id));
          if (com().bloqueos.length === antes) throw new ErrorHttp(404, 'Ese jugador no está bloqueado.', { error: 'no_bloqueado' });
          avisarAmigos(usuario.id);
          return { cuerpo: { message: 'Desbloqueado.' } };
        },
      },
      {
        metodo: 'POST',
        ruta: '/comunidad/reportes',
        hacer: ({ usuario, cuerpo }) => {
          const otro = exigirUsuario(cuerpo.usuarioId);
          const motivo = typeof cuerpo.motivo === 'string' ? cuerpo.motivo.trim() : '';
          if (motivo.length < 3 || motivo.length > 500) throw new ErrorHttp(400, 'Contanos qué pasó (entre 3 y 500 caracteres).', { error: 'motivo' });
          let mensajeId = null;
          if (cuerpo.mensajeId !== undefined) {
            const m = com().mensajes.find((x) => x.id === cuerpo.mensajeId && x.de === otro.id && x.para === usuario.id);
            if (!m) throw new ErrorHttp(404, 'No encontramos ese mensaje.', { error: 'mensaje' });
            mensajeId = m.id;
          }
          com().reportes.push({ id: `rep-${nuevoId(6)}`, de: usuario.id, usuarioId: otro.id, motivo, avatar: cuerpo.avatar === true, mensajeId, fecha: new Date().toISOString() });
          return { status: 201, cuerpo: { message: 'Recibimos tu reporte. Gracias por avisarnos.' } };
        },
      },
      {
        metodo: 'GET',
        ruta: '/comunidad/chat/:id',
        hacer: ({ usuario, params, query }) => {
          exigirAmigo(usuario.id, params.id);
          let lista = entre(usuario.id, params.id).sort((a, b) => a.enviado.localeCompare(b.enviado));
          const antes = query.get('antes');
          if (antes) lista = lista.filter((m) => m.enviado < antes);
          const pagina = lista.slice(-PAGINA_CHAT);
          return { cuerpo: { mensajes: pagina.reverse(), hayMas: lista.length > PAGINA_CHAT } };
        },
      },
      {
        metodo: 'POST',
        ruta: '/comunidad/chat/:id',
        hacer: ({ usuario, params, cuerpo }) => {
          puedeChatear(usuario);
          exigirAmigo(usuario.id, params.id);
          const texto = typeof cuerpo.texto === 'string' ? cuerpo.texto.trim() : '';
          if (Array.from(texto).length > MAX_TEXTO) throw new ErrorHttp(400, `El mensaje supera los ${MAX_TEXTO} caracteres.`, { error: 'largo' });
          let adjunto = null;
          if (cuerpo.adjunto !== undefined && cuerpo.adjunto !== null) {
            // The attachments module resolves its ids; without it attachments are refused.
            if (!ctx.resolverAdjunto) throw new ErrorHttp(400, 'Los adjuntos no están disponibles.', { error: 'adjunto' });
            adjunto = ctx.resolverAdjunto(usuario.id, String(cuerpo.adjunto), { para: params.id });
          }
          if (!texto && !adjunto) throw new ErrorHttp(400, 'El mensaje está vacío.', { error: 'vacio' });
          const m = { id: `msg-${nuevoId(8)}`, de: usuario.id, para: params.id, texto, enviado: new Date().toISOString(), leido: null, adjunto };
          com().mensajes.push(m);
          enviarAUsuario(ctx, params.id, { tipo: 'mensaje', mensaje: m });
          // The sender's other windows see it too.
          enviarAUsuario(ctx, usuario.id, { tipo: 'mensaje', mensaje: m });
          return { status: 201, cuerpo: m };
        },
      },
      {
        metodo: 'POST',
        ruta: '/comunidad/chat/:id/leido',
        hacer: ({ usuario, params }) => {
          exigirUsuario(params.id);
          const hasta = new Date().toISOString();
          let marcados = 0;
          for (const m of com().mensajes) {
            if (m.de === params.id && m.para === usuario.id && !m.leido) {
              m.leido = hasta;
              marcados++;
            }
          }
          if (marcados) enviarAUsuario(ctx, params.id, { tipo: 'visto', de: usuario.id, hasta });
          return {};
        },
      },
      {
        metodo: 'GET',
        ruta: '/comunidad/perfil/:id',
        hacer: ({ usuario, params }) => ({ cuerpo: perfilApi(usuario, exigirUsuario(params.id)) }),
      },
    ].map(conAuth),

    // --- Test controls ---
    {
      // { apagada: bool } — every /comunidad route answers 503 "comunidad_apagada" and sockets close.
      metodo: 'POST',
      ruta: '/__standin/comunidad/apagada',
      hacer: ({ cuerpo }) => {
        com().apagada = cuerpo.apagada === true;
        ctx.fallas = ctx.fallas.filter((f) => !f.comunidadApagada);
        if (com().apagada) {
          ctx.fallas.push({ ruta: '/comunidad/', estado: 503, cuerpo: { error: 'comunidad_apagada', message: TEXTO_APAGADA }, comunidadApagada: true });
          for (const s of ctx.sockets) s.close(CODIGO_APAGADA, 'comunidad_apagada');
        }
        return {};
      },
    },
    {
      // What the sockets told about each user: presence chosen, game, heartbeats.
      metodo: 'GET',
      ruta: '/__standin/comunidad/presencia',
      hacer: () => ({ cuerpo: Object.fromEntries(Object.entries(com().vivos).map(([id, v]) => [id, { ...v, conectado: conectado(ctx, id), visible: presenciaVisible(id) }])) }),
    },
    {
      // { usuario, estado: "conectado" | "ausente" | "desconectado", juego?: slug | null } — the
      // presence of an account no socket speaks for; its friends get "presencia" as from a socket.
      metodo: 'POST',
      ruta: '/__standin/comunidad/presencia',
      hacer: ({ cuerpo }) => {
        const u = exigirUsuario(cuerpo.usuario);
        if (!['conectado', 'ausente', 'desconectado'].includes(cuerpo.estado)) throw new ErrorHttp(400, 'Estado inválido.');
        if (conectado(ctx, u.id)) throw new ErrorHttp(409, 'Ese usuario tiene un socket abierto: su presencia la dice el socket.');
        const antes = presenciaVisible(u.id);
        delete com().vivos[u.id];
        const ahora = new Date().toISOString();
        com().simulada[u.id] =
          cuerpo.estado === 'desconectado'
            ? { estado: 'desconectado', ultimaConexion: ahora }
            : { estado: cuerpo.estado, juego: typeof cuerpo.juego === 'string' ? cuerpo.juego : null, desde: ahora };
        anunciarPresencia(u.id, antes);
        return { cuerpo: presenciaVisible(u.id) };
      },
    },
    { metodo: 'GET', ruta: '/__standin/comunidad/reportes', hacer: () => ({ cuerpo: com().reportes }) },
    {
      // { usuario, nombre } — the player is renamed as given, unchecked, as a hostile peer would be.
      metodo: 'POST',
      ruta: '/__standin/comunidad/nombre',
      hacer: ({ cuerpo }) => {
        exigirUsuario(cuerpo.usuario).username = String(cuerpo.nombre);
        return {};
      },
    },
    {
      // { usuario, suspension?: {hasta?, motivo} | null, advertencia?: {motivo} } then a "cuenta" push.
      metodo: 'POST',
      ruta: '/__standin/comunidad/cuenta',
      hacer: ({ cuerpo }) => {
        const u = exigirUsuario(cuerpo.usuario);
        if ('suspension' in cuerpo) com().suspensiones[u.id] = cuerpo.suspension ?? undefined;
        if (cuerpo.advertencia) (com().advertencias[u.id] ??= []).push({ motivo: String(cuerpo.advertencia.motivo ?? '') });
        enviarAUsuario(ctx, u.id, { tipo: 'cuenta' });
        return {};
      },
    },
  ];

  function aceptar(s) {
    com().solicitudes = com().solicitudes.filter((x) => x !== s);
    if (!sonAmigos(s.de, s.para)) com().amistades.push({ a: s.de, b: s.para, desde: new Date().toISOString() });
    avisarAmigos(s.de, s.para);
  }

  function quitarSolicitud(es) {
    const s = com().solicitudes.find(es);
    if (!s) throw new ErrorHttp(404, 'Esa solicitud ya no existe.', { error: 'no_encontrada' });
    com().solicitudes = com().solicitudes.filter((x) => x !== s);
    return s;
  }

  function quitarAmistad(a, b) {
    com().amistades = com().amistades.filter((x) => !((x.a === a && x.b === b) || (x.a === b && x.b === a)));
  }
}

function rarezaDe(p) {
  if (typeof p !== 'number') return 'comun';
  if (p < 5) return 'legendario';
  if (p < 15) return 'epico';
  if (p < 40) return 'raro';
  return 'comun';
}

/**
 * Feature modules handle the page's socket messages through `ctx.alSocket(tipo, fn)`; `fn` gets
 * (ws, usuarioId, mensaje). Two types are made here: "__abierto" after a good "auth" and
 * "__cerrado" when an authenticated socket closes.
 */
export function registroSocket(ctx) {
  ctx.manejadoresSocket = new Map();
  ctx.alSocket = (tipo, fn) => {
    const lista = ctx.manejadoresSocket.get(tipo) ?? [];
    lista.push(fn);
    ctx.manejadoresSocket.set(tipo, lista);
  };
}

function despachar(ctx, ws, usuarioId, m) {
  for (const fn of ctx.manejadoresSocket.get(m.tipo) ?? []) {
    try {
      fn(ws, usuarioId, m);
    } catch (e) {
      console.warn('[standin] socket', m.tipo, e);
    }
  }
}

export function socketComunidad(ctx, ws) {
  let usuario = null;
  ws.on('message', (datos) => {
    let m;
    try {
      m = JSON.parse(String(datos));
    } catch {
      return;
    }
    if (m?.tipo === 'auth') {
      const t = ctx.estado.tokens.get(String(m.token ?? ''));
      if (!t || t.vence < Date.now()) {
        ws.close(4401, 'token');
        return;
      }
      if (ctx.estado.comunidad?.apagada) {
        ws.close(CODIGO_APAGADA, 'comunidad_apagada');
        return;
      }
      usuario = t.usuarioId;
      // Server pushes (notifications) find the user's sockets by this.
      ws.usuarioId = usuario;
      ws.send(JSON.stringify({ tipo: 'listo' }));
      despachar(ctx, ws, usuario, { ...m, tipo: '__abierto', token: undefined });
      return;
    }
    if (!usuario) {
      ws.close(4401, 'sin auth');
      return;
    }
    if (typeof m?.tipo === 'string' && !m.tipo.startsWith('__')) despachar(ctx, ws, usuario, m);
  });
  ws.on('close', () => {
    if (usuario) despachar(ctx, ws, usuario, { tipo: '__cerrado' });
  });
}
