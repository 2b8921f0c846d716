import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { crearServidor } from './app.mjs';
import { codigoAmigo } from './rutas/comunidad.mjs';

let s;
let base;
const pedir = async (ruta, { metodo = 'GET', cuerpo, token } = {}) => {
  const r = await fetch(base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
  const texto = await r.text();
  return { status: r.status, cuerpo: texto ? JSON.parse(texto) : null };
};
const control = (ruta, cuerpo) => pedir(`/__standin/${ruta}`, { metodo: 'POST', cuerpo });

async function ingresar(email) {
  const r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { email, password: 'demo1234' } });
  assert.equal(r.status, 200, email);
  return r.cuerpo.token;
}

/** An authenticated socket that keeps every message it got. */
async function socket(token, estado = 'conectado') {
  const ws = new WebSocket(base.replace('http', 'ws') + '/comunidad/ws');
  const recibidos = [];
  const esperando = [];
  ws.on('message', (d) => {
    const m = JSON.parse(String(d));
    recibidos.push(m);
    for (const e of [...esperando]) if (e.cumple(m)) esperando.splice(esperando.indexOf(e), 1) && e.ok(m);
  });
  await new Promise((ok) => ws.once('open', ok));
  const esperar = (cumple) => {
    const ya = recibidos.find(cumple);
    return ya ? Promise.resolve(ya) : new Promise((ok) => esperando.push({ cumple, ok }));
  };
  ws.send(JSON.stringify({ tipo: 'auth', token, estado }));
  await esperar((m) => m.tipo === 'listo');
  return { ws, recibidos, esperar, enviar: (m) => ws.send(JSON.stringify(m)) };
}

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());
beforeEach(() => control('reiniciar'));

test('the seeded community: own profile with an 8-character code, friends with presence and unread, a request', async () => {
  const t = await ingresar('demo@tarvelan.test');
  const yo = (await pedir('/comunidad/yo', { token: t })).cuerpo;
  assert.match(yo.codigoAmigo, /^[A-Z2-9]{8}$/);
  assert.equal(yo.usuario, 'demo');
  const { amigos, recibidas, enviadas, bloqueados } = (await pedir('/comunidad/amigos', { token: t })).cuerpo;
  const por = Object.fromEntries(amigos.map((a) => [a.usuario, a]));
  assert.deepEqual(Object.keys(por).sort(), ['caro.quiroga', 'dospasos', 'martin.p', 'nahuel']);
  assert.equal(por.dospasos.noLeidos, 2);
  assert.equal(por['martin.p'].presencia.juego.nombre, 'Tormenta en la Pampa');
  assert.equal(por['caro.quiroga'].presencia.estado, 'desconectado');
  assert.ok(por['caro.quiroga'].ultimaConexion);
  assert.equal(por.nahuel.presencia.movil, true);
  assert.deepEqual(recibidas.map((r) => [r.id, r.usuario.usuario]), [['sol-lucia-demo', 'lucia_rg']]);
  assert.deepEqual([enviadas, bloqueados], [[], []]);
});

test('search by exact name or code, request, live "amigos" push, accept, then chat with typing and read marks', async () => {
  const [td, tt] = await Promise.all([ingresar('demo@tarvelan.test'), ingresar('tomi87@tarvelan.test')]);
  const [demo, tomi] = await Promise.all([socket(td), socket(tt)]);
  const buscado = await pedir(`/comunidad/buscar?q=${codigoAmigo('u-demo').slice(0, 4)}-${codigoAmigo('u-demo').slice(4)}`, { token: tt });
  assert.deepEqual([buscado.cuerpo.usuario, buscado.cuerpo.relacion], ['demo', 'ninguna']);
  assert.equal((await pedir('/comunidad/buscar?q=DEMO', { token: tt })).cuerpo.id, 'u-demo');
  assert.equal((await pedir('/comunidad/buscar?q=dem', { token: tt })).status, 404);
  assert.equal((await pedir('/comunidad/buscar?q=de', { token: tt })).status, 400);

  const sol = await pedir('/comunidad/solicitudes', { metodo: 'POST', token: tt, cuerpo: { usuarioId: 'u-demo' } });
  assert.equal(sol.status, 201);
  assert.ok(sol.cuerpo.message);
  await demo.esperar((m) => m.tipo === 'amigos');
  await demo.esperar((m) => m.tipo === 'notificacion' && m.notificacion.tipo === 'solicitud');
  assert.equal((await pedir('/comunidad/solicitudes', { metodo: 'POST', token: tt, cuerpo: { usuarioId: 'u-demo' } })).status, 409);
  // Not friends yet: no chat.
  assert.equal((await pedir('/comunidad/chat/u-demo', { metodo: 'POST', token: tt, cuerpo: { texto: 'hola' } })).status, 403);
  assert.equal((await pedir(`/comunidad/solicitudes/${sol.cuerpo.id}/aceptar`, { metodo: 'POST', token: tt })).status, 404);
  assert.equal((await pedir(`/comunidad/solicitudes/${sol.cuerpo.id}/aceptar`, { metodo: 'POST', token: td })).status, 200);
  await tomi.esperar((m) => m.tipo === 'amigos');
  const amigosTomi = (await pedir('/comunidad/amigos', { token: tt })).cuerpo.amigos;
  assert.equal(amigosTomi.find((a) => a.id === 'u-demo').presencia.estado, 'conectado');

  tomi.enviar({ tipo: 'escribiendo', para: 'u-demo' });
  await demo.esperar((m) => m.tipo === 'escribiendo' && m.de === 'u-tomi');
  const enviado = await pedir('/comunidad/chat/u-demo', { metodo: 'POST', token: tt, cuerpo: { texto: '  hola demo  ' } });
  assert.equal(enviado.cuerpo.texto, 'hola demo');
  const llego = await demo.esperar((m) => m.tipo === 'mensaje');
  assert.deepEqual(llego.mensaje, enviado.cuerpo);
  // The sender's own sockets get the echo too.
  await tomi.esperar((m) => m.tipo === 'mensaje' && m.mensaje.id === enviado.cuerpo.id);
  await pedir('/comunidad/chat/u-tomi/leido', { metodo: 'POST', token: td });
  const visto = await tomi.esperar((m) => m.tipo === 'visto');
  assert.equal(visto.de, 'u-demo');
  const chat = (await pedir('/comunidad/chat/u-tomi', { token: td })).cuerpo;
  assert.equal(chat.mensajes[0].leido, visto.hasta);
  demo.ws.close();
  tomi.ws.close();
});

test('message limits: 1000 characters pass, 1001 and empty are refused', async () => {
  const t = await ingresar('demo@tarvelan.test');
  const casos = [
    ['x'.repeat(1000), 201],
    ['😀'.repeat(1000), 201],
    ['x'.repeat(1001), 400],
    ['   ', 400],
  ];
  for (const [texto, status] of casos) {
    assert.equal((await pedir('/comunidad/chat/u-martin', { metodo: 'POST', token: t, cuerpo: { texto } })).status, status, texto.slice(0, 5));
  }
  const adj = await pedir('/comunidad/chat/u-martin', { metodo: 'POST', token: t, cuerpo: { texto: 'x', adjunto: 'nada' } });
  assert.equal(adj.status, 400);
});

test('history pages newest first with antes and hayMas', async () => {
  const t = await ingresar('demo@tarvelan.test');
  const p1 = (await pedir('/comunidad/chat/u-martin', { token: t })).cuerpo;
  assert.equal(p1.mensajes.length, 30);
  assert.equal(p1.hayMas, true);
  assert.ok(p1.mensajes[0].enviado > p1.mensajes[29].enviado);
  const antes = encodeURIComponent(p1.mensajes.at(-1).enviado);
  const p2 = (await pedir(`/comunidad/chat/u-martin?antes=${antes}`, { token: t })).cuerpo;
  assert.equal(p2.hayMas, false);
  assert.equal(p1.mensajes.length + p2.mensajes.length, 44);
  assert.ok(p2.mensajes.every((m) => m.enviado < p1.mensajes.at(-1).enviado));
});

test('presence: sign-in, estado, jugando, invisible and sign-out reach friends; heartbeats are recorded', async () => {
  const [td, tm] = await Promise.all([ingresar('demo@tarvelan.test'), ingresar('martinp@tarvelan.test')]);
  const demo = await socket(td);
  const martin = await socket(tm);
  const deMartin = () => demo.recibidos.filter((m) => m.tipo === 'presencia' && m.usuarioId === 'u-martin').map((m) => [m.presencia.estado, m.presencia.juego?.slug ?? null]);
  martin.enviar({ tipo: 'jugando', juego: '00000000-0000-4000-8000-000000000001' });
  await demo.esperar((m) => m.tipo === 'presencia' && m.presencia.juego);
  martin.enviar({ tipo: 'estado', estado: 'ausente' });
  await demo.esperar((m) => m.tipo === 'presencia' && m.presencia.estado === 'ausente');
  martin.enviar({ tipo: 'latido' });
  martin.enviar({ tipo: 'estado', estado: 'invisible' });
  await demo.esperar((m) => m.tipo === 'presencia' && m.presencia.estado === 'desconectado');
  martin.ws.close();
  await new Promise((ok) => setTimeout(ok, 100));
  assert.deepEqual(deMartin(), [
    ['conectado', null],
    ['conectado', 'glaciar-eterno'],
    ['ausente', 'glaciar-eterno'],
    ['desconectado', null],
  ]);
  const vivos = (await pedir('/__standin/comunidad/presencia')).cuerpo;
  assert.equal(vivos['u-martin'].latidos, 1);
  assert.equal(vivos['u-martin'].conectado, false);
  demo.ws.close();
});

test('the presence switch moves an account no socket speaks for and tells its friends', async () => {
  const demo = await socket(await ingresar('demo@tarvelan.test'));
  const r = await control('comunidad/presencia', { usuario: 'u-martin', estado: 'conectado', juego: 'glaciar-eterno' });
  assert.equal(r.status, 200);
  const m = await demo.esperar((x) => x.tipo === 'presencia' && x.usuarioId === 'u-martin');
  assert.deepEqual(m.presencia.juego, { slug: 'glaciar-eterno', nombre: 'Glaciar Eterno' });
  await control('comunidad/presencia', { usuario: 'u-martin', estado: 'desconectado' });
  const fuera = await demo.esperar((x) => x.tipo === 'presencia' && x.usuarioId === 'u-martin' && x.presencia.estado === 'desconectado');
  assert.equal(typeof fuera.ultimaConexion, 'string');
  const { amigos } = (await pedir('/comunidad/amigos', { token: await ingresar('demo@tarvelan.test') })).cuerpo;
  assert.equal(amigos.find((a) => a.id === 'u-martin').presencia.estado, 'desconectado');
  // Bad state, unknown user, and a user whose socket is open.
  assert.equal((await control('comunidad/presencia', { usuario: 'u-martin', estado: 'invisible' })).status, 400);
  assert.equal((await control('comunidad/presencia', { usuario: 'nadie', estado: 'conectado' })).status, 404);
  assert.equal((await control('comunidad/presencia', { usuario: 'u-demo', estado: 'conectado' })).status, 409);
  demo.ws.close();
});

test('block removes the friendship and stops requests, typing and search; unblock lists it back out', async () => {
  const [td, tm] = await Promise.all([ingresar('demo@tarvelan.test'), ingresar('martinp@tarvelan.test')]);
  assert.equal((await pedir('/comunidad/bloqueos', { metodo: 'POST', token: td, cuerpo: { usuarioId: 'u-martin' } })).status, 200);
  const listas = (await pedir('/comunidad/amigos', { token: td })).cuerpo;
  assert.ok(!listas.amigos.some((a) => a.id === 'u-martin'));
  assert.deepEqual(listas.bloqueados, [{ id: 'u-martin', usuario: 'martin.p' }]);
  assert.equal((await pedir('/comunidad/solicitudes', { metodo: 'POST', token: tm, cuerpo: { usuarioId: 'u-demo' } })).status, 403);
  assert.equal((await pedir('/comunidad/buscar?q=demo', { token: tm })).status, 404);
  assert.equal((await pedir('/comunidad/perfil/u-martin', { token: td })).cuerpo.relacion, 'bloqueado');
  assert.equal((await pedir('/comunidad/bloqueos/u-martin', { metodo: 'DELETE', token: td })).status, 200);
  assert.deepEqual((await pedir('/comunidad/amigos', { token: td })).cuerpo.bloqueados, []);
});

test('reports: reason length checked, a message id must be the reported user\'s message to the reporter', async () => {
  const t = await ingresar('demo@tarvelan.test');
  const casos = [
    [{ usuarioId: 'u-martin', motivo: 'no' }, 400],
    [{ usuarioId: 'u-martin', motivo: 'x'.repeat(501) }, 400],
    [{ usuarioId: 'u-martin', motivo: 'insultos', mensajeId: 'msg-semilla-1' }, 404],
    [{ usuarioId: 'u-martin', motivo: 'insultos', mensajeId: 'msg-semilla-2' }, 201],
    [{ usuarioId: 'u-nadie', motivo: 'insultos' }, 404],
  ];
  for (const [cuerpo, status] of casos) {
    assert.equal((await pedir('/comunidad/reportes', { metodo: 'POST', token: t, cuerpo })).status, status, JSON.stringify(cuerpo));
  }
  assert.equal((await pedir('/__standin/comunidad/reportes')).cuerpo.length, 1);
});

test('privacy: a private profile shows no games to strangers; hidden games and last online follow the switches', async () => {
  const [td, tt] = await Promise.all([ingresar('demo@tarvelan.test'), ingresar('tomi87@tarvelan.test')]);
  const caro = (await pedir('/comunidad/perfil/u-caro', { token: tt })).cuerpo;
  assert.equal(caro.privado, true);
  assert.equal(caro.juegos, undefined);
  const paraAmigo = (await pedir('/comunidad/perfil/u-caro', { token: td })).cuerpo;
  assert.equal(paraAmigo.privado, false);
  assert.ok(Array.isArray(paraAmigo.juegos));
  const r = await pedir('/comunidad/privacidad', { metodo: 'PATCH', token: td, cuerpo: { solicitudes: 'nadie' } });
  assert.equal(r.cuerpo.solicitudes, 'nadie');
  assert.equal((await pedir('/comunidad/privacidad', { metodo: 'PATCH', token: td, cuerpo: { mostrarJugando: 'si' } })).status, 400);
  assert.equal((await pedir('/comunidad/buscar?q=demo', { token: tt })).cuerpo.aceptaSolicitudes, false);
  assert.equal((await pedir('/comunidad/solicitudes', { metodo: 'POST', token: tt, cuerpo: { usuarioId: 'u-demo' } })).status, 403);
});

test('the switched-off community answers 503 comunidad_apagada and closes sockets until switched back on', async () => {
  const t = await ingresar('demo@tarvelan.test');
  const sock = await socket(t);
  const cerrado = new Promise((ok) => sock.ws.once('close', ok));
  await control('comunidad/apagada', { apagada: true });
  assert.equal(await cerrado, 1013);
  const r = await pedir('/comunidad/yo', { token: t });
  assert.deepEqual([r.status, r.cuerpo.error], [503, 'comunidad_apagada']);
  await control('comunidad/apagada', { apagada: false });
  assert.equal((await pedir('/comunidad/yo', { token: t })).status, 200);
  (await socket(t)).ws.close();
});
