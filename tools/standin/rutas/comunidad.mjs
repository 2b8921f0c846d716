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
