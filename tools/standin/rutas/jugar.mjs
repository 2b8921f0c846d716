// Play: launch tokens, the end of a play session (with the avatar it may unlock), the offline
// event queue's synchronisation, and what each user says they are playing over the socket.
import { ErrorHttp, nuevoId } from '../util.mjs';
import { juegoPorSlug } from './juegos.mjs';
import { notificar } from './notificaciones.mjs';
import { rareza } from '../catalogo.mjs';

export const MAX_EVENTOS = 200;

/** Avatars a play session unlocks: the first finished session of the game gives it. */
export const AVATARES_DE_JUEGO = {
  'glaciar-eterno': { id: 'av-glaciar-cumbre', nombre: 'Cumbre helada' },
  'brasas-del-sur': { id: 'av-brasas-yunque', nombre: 'Yunque de brasas' },
};

// A new unlock reaches the user's open clients as the bell's achievement notice.
function avisarLogro(ctx, usuarioId, juego, logro) {
  const icono = logro.icono ? `${ctx.base}/iconos/logros/${juego.slug}/${encodeURIComponent(logro.id)}.svg` : null;
  notificar(ctx, usuarioId, {
    id: nuevoId(),
    tipo: 'logro',
    texto: `¡Logro desbloqueado! «${logro.nombre}» (${juego.title})`,
    datos: {
      nombre: logro.nombre,
      descripcion: logro.descripcion,
      juego: juego.title,
      slug: juego.slug,
      logroId: logro.id,
      rareza: rareza(logro.porcentaje),
      icono,
    },
    cantidad: 1,
    leida: false,
    fecha: new Date().toISOString(),
  });
}

// Kept inside the server state, so a reset starts it over.
function estadoJugar(ctx) {
  ctx.estado.jugar ??= {
    tokens: new Map(), // launch token -> { usuarioId, slug, desde }
    sesiones: [], // { usuarioId, slug, segundos, fecha, origen }
    jugando: {}, // user id -> slug or null
    avatares: {}, // user id -> avatar ids unlocked by play
    eventos: new Set(), // ids of queue events already taken (a resend counts once)
  };
  return ctx.estado.jugar;
}

function juegoJugable(ctx, slug, usuario) {
  const juego = juegoPorSlug(ctx, slug);
  const propio = usuario.biblioteca.some((e) => e.slug === slug);
  if (!juego || (juego.unavailable === 'oculto' && !propio)) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
  if (juego.unavailable === 'eliminado') {
    throw new ErrorHttp(410, 'Este juego fue eliminado de Tarvelan: se juega sin conexión.', { error: 'eliminado' });
  }
  if (!propio && juego.priceCoins > 0) throw new ErrorHttp(403, 'Este juego no está en tu biblioteca.', { error: 'sin_licencia' });
  return juego;
}

function desbloquearAvatar(j, usuarioId, slug) {
  const avatar = AVATARES_DE_JUEGO[slug];
  if (!avatar) return [];
  const lista = (j.avatares[usuarioId] ??= []);
  if (lista.includes(avatar.id)) return [];
  lista.push(avatar.id);
  return [avatar];
}

const fechaValida = (t) => typeof t === 'string' && Number.isFinite(Date.parse(t));

export function rutasJugar(ctx) {
  ctx.alSocket('jugando', (_ws, usuarioId, m) => {
    estadoJugar(ctx).jugando[usuarioId] = typeof m.juego === 'string' && m.juego ? m.juego : null;
  });
  ctx.alSocket('__cerrado', (_ws, usuarioId) => {
    const j = estadoJugar(ctx);
    if (usuarioId in j.jugando) j.jugando[usuarioId] = null;
  });

  return [
    {
      metodo: 'POST',
      ruta: '/games/:slug/launch-token',
      auth: true,
      hacer: ({ params, usuario }) => {
        const juego = juegoJugable(ctx, params.slug, usuario);
        const token = nuevoId();
        estadoJugar(ctx).tokens.set(token, { usuarioId: usuario.id, slug: juego.slug, desde: Date.now() });
        return { cuerpo: { token, expiraEn: new Date(Date.now() + 6 * 3_600_000).toISOString() } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/games/:slug/sesion/fin',
      auth: true,
      hacer: ({ params, usuario }) => {
        const juego = juegoPorSlug(ctx, params.slug);
        if (!juego) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
        const j = estadoJugar(ctx);
        // The session ran since the user's latest launch token for this game, which it uses up.
        let ultimo = null;
        for (const [token, t] of j.tokens) {
          if (t.usuarioId === usuario.id && t.slug === juego.slug && (!ultimo || t.desde >= ultimo[1].desde)) ultimo = [token, t];
        }
        if (ultimo) j.tokens.delete(ultimo[0]);
        const segundos = ultimo ? Math.round((Date.now() - ultimo[1].desde) / 1000) : 0;
        j.sesiones.push({ usuarioId: usuario.id, slug: juego.slug, segundos, fecha: new Date().toISOString(), origen: 'fin' });
        return { cuerpo: { ok: true, segundos, nuevos: desbloquearAvatar(j, usuario.id, juego.slug) } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/sincronizar/sin-conexion',
      auth: true,
      hacer: ({ cuerpo, usuario }) => {
        const eventos = cuerpo?.eventos;
        if (!Array.isArray(eventos)) throw new ErrorHttp(400, 'Faltan los eventos.', { error: 'eventos' });
        if (eventos.length > MAX_EVENTOS) {
          throw new ErrorHttp(413, `Como mucho ${MAX_EVENTOS} eventos por envío.`, { error: 'demasiados' });
        }
        const j = estadoJugar(ctx);
        const resultados = [];
        let logros = 0;
        let segundos = 0;
        const avatares = [];
        for (const e of eventos) {
          if (!e || typeof e !== 'object' || typeof e.id !== 'string' || !e.id) continue;
          const juego = typeof e.juego === 'string' ? juegoPorSlug(ctx, e.juego) : null;
          if (j.eventos.has(e.id)) {
            resultados.push({ id: e.id, ok: true, repetido: true });
            continue;
          }
          j.eventos.add(e.id);
          if (!juego) {
            resultados.push({ id: e.id, ok: false, error: 'juego' });
            continue;
          }
          if (e.tipo === 'logro') {
            const logro = juego.logros.find((l) => l.id === e.codigo && l.activo !== false);
            if (!logro) {
              resultados.push({ id: e.id, ok: false, error: 'logro' });
              continue;
            }
            const propios = ((ctx.estado.logros[usuario.id] ??= {})[juego.slug] ??= {});
            const nuevo = !propios[logro.id];
            if (nuevo) {
              propios[logro.id] = fechaValida(e.ocurridoEn) ? e.ocurridoEn : new Date().toISOString();
              logros++;
              avisarLogro(ctx, usuario.id, juego, logro);
            }
            resultados.push({ id: e.id, ok: true, nuevo });
          } else if (e.tipo === 'sesion' && fechaValida(e.inicio) && fechaValida(e.fin)) {
            const s = Math.max(0, Math.round((Date.parse(e.fin) - Date.parse(e.inicio)) / 1000));
            segundos += s;
            j.sesiones.push({ usuarioId: usuario.id, slug: juego.slug, segundos: s, fecha: e.fin, origen: 'sin-conexion' });
            avatares.push(...desbloquearAvatar(j, usuario.id, juego.slug));
            resultados.push({ id: e.id, ok: true });
          } else {
            resultados.push({ id: e.id, ok: false, error: 'formato' });
          }
        }
        return { cuerpo: { resultados, logros, segundos, avatares } };
      },
    },
    {
      metodo: 'GET',
      ruta: '/__standin/jugar',
      hacer: () => {
        const j = estadoJugar(ctx);
        return { cuerpo: { sesiones: j.sesiones, jugando: j.jugando, avatares: j.avatares, tokens: j.tokens.size } };
      },
    },
  ];
}

