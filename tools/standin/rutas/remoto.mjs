// Installs asked from the phone: "the phone" is a test control that sends "remoto_pedido" (and
// "remoto_resuelto") to a user's community sockets; what the computer answers on its socket
// (remoto_hola, remoto_estado, remoto_aviso, remoto_respuesta) is kept for the tests to read.
import { enviarAUsuario, ErrorHttp, nuevoId } from '../util.mjs';

const DE_LA_PC = ['remoto_hola', 'remoto_estado', 'remoto_aviso', 'remoto_respuesta'];
const ACCIONES = ['instalar', 'pausar', 'reanudar', 'cancelar'];

// Lives in the state, so a reset of the stand-in forgets it.
const remoto = (ctx) => (ctx.estado.remoto ??= { mensajes: [] });

function usuarioDe(ctx, dado) {
  const clave = String(dado ?? '').trim().toLowerCase();
  const u = ctx.estado.usuarios.find((x) => x.id === dado || x.email === clave);
  if (!u) throw new ErrorHttp(404, 'No existe ese usuario.');
  return u;
}

export function rutasRemoto(ctx) {
  for (const tipo of DE_LA_PC) {
    ctx.alSocket(tipo, (ws, usuarioId, m) => {
      const { tipo: _t, ...datos } = m;
      const lista = remoto(ctx).mensajes;
      lista.push({ usuarioId, tipo, datos, en: new Date().toISOString() });
      if (lista.length > 500) lista.splice(0, lista.length - 500);
      // The request is settled: the user's other computers drop their question.
      if (tipo === 'remoto_respuesta' && typeof m.pedido === 'string') {
        for (const otro of ctx.sockets) {
          if (otro !== ws && otro.usuarioId === usuarioId && otro.readyState === 1) {
            otro.send(JSON.stringify({ tipo: 'remoto_resuelto', pedido: m.pedido }));
          }
        }
      }
    });
  }
  return [
    {
      metodo: 'POST',
      ruta: '/__standin/remoto/pedir',
      hacer: ({ cuerpo }) => {
        const u = usuarioDe(ctx, cuerpo.usuario);
        const accion = cuerpo.accion ?? 'instalar';
        // Unknown actions pass on purpose: the computer must refuse them itself.
        if (typeof accion !== 'string') throw new ErrorHttp(400, 'La acción no es válida.');
        if (typeof cuerpo.slug !== 'string' || !cuerpo.slug) throw new ErrorHttp(400, 'Falta el juego.');
        const pedido = {
          id: typeof cuerpo.id === 'string' && cuerpo.id ? cuerpo.id : `rp-${nuevoId(6)}`,
          accion,
          juego: { slug: cuerpo.slug },
        };
        if (cuerpo.versionJam === true) pedido.versionJam = true;
        if (cuerpo.celular !== null) pedido.celular = cuerpo.celular ?? { id: 'tel-demo', nombre: 'Celular de prueba' };
        const enviadas = enviarAUsuario(ctx, u.id, { tipo: 'remoto_pedido', pedido });
        return { cuerpo: { pedido, enviadas, conocida: ACCIONES.includes(accion) } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/__standin/remoto/resuelto',
      hacer: ({ cuerpo }) => {
        const u = usuarioDe(ctx, cuerpo.usuario);
        if (typeof cuerpo.pedido !== 'string') throw new ErrorHttp(400, 'Falta el pedido.');
        return { cuerpo: { enviadas: enviarAUsuario(ctx, u.id, { tipo: 'remoto_resuelto', pedido: cuerpo.pedido }) } };
      },
    },
    {
      metodo: 'GET',
      ruta: '/__standin/remoto',
      hacer: () => ({ cuerpo: remoto(ctx).mensajes }),
    },
  ];
}
