// The bell's server notifications: list, mark read, delete, and the socket's "notificacion" push.
import { enviarAUsuario, ErrorHttp, nuevoId } from '../util.mjs';

/** Stores a notification first in the user's list (replacing one with its id) and pushes it to their sockets. */
export function notificar(ctx, usuarioId, n) {
  const lista = (ctx.estado.notificaciones[usuarioId] ??= []);
  const i = lista.findIndex((x) => x.id === n.id);
  if (i >= 0) lista.splice(i, 1);
  lista.unshift(n);
  return enviarAUsuario(ctx, usuarioId, { tipo: 'notificacion', notificacion: n });
}

export function rutasNotificaciones(ctx) {
  const deUsuario = (u) => (ctx.estado.notificaciones[u.id] ??= []);
  return [
    {
      metodo: 'GET',
      ruta: '/notificaciones',
      auth: true,
      hacer: ({ usuario }) => ({ cuerpo: { notificaciones: deUsuario(usuario) } }),
    },
    {
      metodo: 'POST',
      ruta: '/notificaciones/leer',
      auth: true,
      hacer: ({ usuario, cuerpo }) => {
        if (cuerpo.ids !== undefined && (!Array.isArray(cuerpo.ids) || cuerpo.ids.some((id) => typeof id !== 'string'))) {
          throw new ErrorHttp(400, 'La lista de notificaciones no es válida.', { error: 'ids' });
        }
        const ids = cuerpo.ids === undefined ? null : new Set(cuerpo.ids);
        for (const n of deUsuario(usuario)) if (!ids || ids.has(n.id)) n.leida = true;
        return {};
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/notificaciones/:id',
      auth: true,
      hacer: ({ usuario, params }) => {
        const lista = deUsuario(usuario);
        const i = lista.findIndex((n) => n.id === params.id);
        if (i < 0) throw new ErrorHttp(404, 'No existe esa notificación.', { error: 'no_encontrada' });
        lista.splice(i, 1);
        return {};
      },
    },
    {
      // { usuario: id or email, notificacion: { tipo, texto?, datos?, id?, cantidad?, leida?, fecha? } }
      metodo: 'POST',
      ruta: '/__standin/notificar',
      hacer: ({ cuerpo }) => {
        const clave = String(cuerpo.usuario ?? '').trim().toLowerCase();
        const u = ctx.estado.usuarios.find((x) => x.id === cuerpo.usuario || x.email === clave);
        if (!u) throw new ErrorHttp(404, 'No existe ese usuario.');
        const dada = cuerpo.notificacion ?? {};
        if (typeof dada.tipo !== 'string' || !dada.tipo) throw new ErrorHttp(400, 'Falta el tipo de la notificación.');
        const n = {
          id: `n-${nuevoId(6)}`,
          texto: '',
          datos: {},
          cantidad: 1,
          leida: false,
          fecha: new Date().toISOString(),
          ...dada,
        };
        return { cuerpo: { notificacion: n, enviadas: notificar(ctx, u.id, n) } };
      },
    },
  ];
}
