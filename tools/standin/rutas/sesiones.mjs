import { nuevoId } from '../util.mjs';

/** The user as the page sees it (never the password hash or secrets). */
export function usuarioPublico(u) {
  return {
    id: u.id,
    username: u.username,
    email: u.email,
    level: u.level,
    role: u.role,
    avatar: u.avatar,
    emailVerified: u.emailVerified,
  };
}

export function abrirSesion(ctx, u) {
  const token = nuevoId();
  const refreshToken = nuevoId();
  ctx.estado.tokens.set(token, { usuarioId: u.id, vence: Date.now() + ctx.estado.duracionTokenMs });
  ctx.estado.refrescos.set(refreshToken, u.id);
  return { token, refreshToken, user: usuarioPublico(u) };
}

export function anotarInicio(u, dispositivo, metodo) {
  u.inicios.unshift({ dispositivo: dispositivo || 'Desconocido', pais: 'AR', fecha: new Date().toISOString(), metodo });
  u.inicios.length = Math.min(u.inicios.length, 10);
}
