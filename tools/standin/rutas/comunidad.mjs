// Community REST and socket: enough to sign in and keep a connection; friends, chat and calls
// add their messages here.
export function rutasComunidad() {
  return [
    {
      metodo: 'GET',
      ruta: '/comunidad/yo',
      auth: true,
      hacer: ({ usuario }) => ({
        cuerpo: {
          id: usuario.id,
          username: usuario.username,
          codigoAmigo: `${usuario.username.toUpperCase()}#${usuario.id.slice(-4).toUpperCase()}`,
          habilitada: true,
          privacidad: { solicitudes: 'todos', mostrarJugando: true, mostrarUltimaConexion: true },
        },
      }),
    },
    { metodo: 'GET', ruta: '/comunidad/amigos', auth: true, hacer: () => ({ cuerpo: { amigos: [], solicitudes: [] } }) },
  ];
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
      usuario = t.usuarioId;
      // Server pushes (notifications) find the user's sockets by this.
      ws.usuarioId = usuario;
      ws.send(JSON.stringify({ tipo: 'listo' }));
      return;
    }
    if (!usuario) ws.close(4401, 'sin auth');
  });
}
