import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { crearServidor } from './app.mjs';

let s;
let base;
const pedir = async (ruta, cuerpo, metodo = 'POST') => {
  const r = await fetch(base + ruta, { method: metodo, body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo) });
  return { status: r.status, cuerpo: r.status === 204 ? null : await r.json() };
};

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());

/** A signed-in community socket of demo that collects what the server sends. */
async function conectar(token) {
  const ws = new WebSocket(base.replace('http', 'ws') + '/comunidad/ws');
  const recibidos = [];
  ws.on('message', (d) => recibidos.push(JSON.parse(String(d))));
  await new Promise((ok) => ws.once('open', ok));
  ws.send(JSON.stringify({ tipo: 'auth', token }));
  await esperar(() => recibidos.some((m) => m.tipo === 'listo'));
  return { ws, recibidos };
}

async function esperar(cond) {
  for (let i = 0; i < 100 && !cond(); i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(cond(), 'esperado');
}

test('the phone asks through the test control; answers are kept and settle the other computers', async () => {
  const login = await pedir('/auth/login', { email: 'demo@tarvelan.test', password: 'demo1234' });
  const { token } = login.cuerpo;
  const a = await conectar(token);
  const b = await conectar(token);

  const r = await pedir('/__standin/remoto/pedir', { usuario: 'demo@tarvelan.test', slug: 'glaciar-eterno', id: 'p-1' });
  assert.equal(r.status, 200);
  assert.equal(r.cuerpo.enviadas, 2);
  await esperar(() => a.recibidos.some((m) => m.tipo === 'remoto_pedido'));
  assert.deepEqual(a.recibidos.find((m) => m.tipo === 'remoto_pedido').pedido, {
    id: 'p-1',
    accion: 'instalar',
    juego: { slug: 'glaciar-eterno' },
    celular: { id: 'tel-demo', nombre: 'Celular de prueba' },
  });

  // An unknown action still reaches the computer (it must refuse it); no phone when asked so.
  const raro = await pedir('/__standin/remoto/pedir', { usuario: 'u-demo', slug: 'glaciar-eterno', accion: 'formatear', celular: null });
  assert.equal(raro.cuerpo.conocida, false);
  assert.equal(raro.cuerpo.pedido.celular, undefined);

  a.ws.send(JSON.stringify({ tipo: 'remoto_hola', nombre: 'pc', version: '1.26.0', sistema: 'linux-x64' }));
  a.ws.send(JSON.stringify({ tipo: 'remoto_respuesta', pedido: 'p-1', resultado: 'aceptado' }));
  await esperar(() => b.recibidos.some((m) => m.tipo === 'remoto_resuelto'));
  assert.deepEqual(b.recibidos.find((m) => m.tipo === 'remoto_resuelto'), { tipo: 'remoto_resuelto', pedido: 'p-1' });
  assert.equal(a.recibidos.some((m) => m.tipo === 'remoto_resuelto'), false);

  const { cuerpo: guardados } = await pedir('/__standin/remoto', undefined, 'GET');
  assert.deepEqual(
    guardados.map((m) => [m.usuarioId, m.tipo, m.datos]),
    [
      ['u-demo', 'remoto_hola', { nombre: 'pc', version: '1.26.0', sistema: 'linux-x64' }],
      ['u-demo', 'remoto_respuesta', { pedido: 'p-1', resultado: 'aceptado' }],
    ],
  );

  assert.equal((await pedir('/__standin/remoto/pedir', { usuario: 'nadie@x', slug: 'a' })).status, 404);
  assert.equal((await pedir('/__standin/remoto/pedir', { usuario: 'u-demo' })).status, 400);
  await pedir('/__standin/reiniciar');
  assert.deepEqual((await pedir('/__standin/remoto', undefined, 'GET')).cuerpo, []);
  a.ws.close();
  b.ws.close();
});
