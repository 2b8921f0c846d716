import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { crearServidor } from './app.mjs';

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

async function registrar(username) {
  const r = await pedir('/auth/register', {
    metodo: 'POST',
    cuerpo: { username, email: `${username}@tarvelan.test`, password: 'clave1234', acceptTerms: true },
  });
  return r.cuerpo.token;
}

async function entrar(email, clave) {
  const r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { email, password: clave } });
  return r.cuerpo.token;
}

/** An authenticated community socket that keeps every message it receives. */
async function socket(token) {
  const ws = new WebSocket(base.replace(/^http/, 'ws') + '/comunidad/ws');
  const recibidos = [];
  const esperando = [];
  ws.on('message', (d) => {
    const m = JSON.parse(String(d));
    recibidos.push(m);
    for (const e of [...esperando]) if (e.f(m)) esperando.splice(esperando.indexOf(e), 1) && e.ok(m);
  });
  await new Promise((ok) => ws.once('open', ok));
  ws.send(JSON.stringify({ tipo: 'auth', token, estado: 'conectado' }));
  const esperar = (f, ms = 2000) =>
    new Promise((ok, mal) => {
      const ya = recibidos.find(f);
      if (ya) return ok(ya);
      esperando.push({ f, ok });
      setTimeout(() => mal(new Error('sin mensaje')), ms);
    });
  await esperar((m) => m.tipo === 'listo');
  return { ws, recibidos, esperar, enviar: (m) => ws.send(JSON.stringify(m)) };
}

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());
beforeEach(() => pedir('/__standin/reiniciar', { metodo: 'POST' }));

test('a direct call rings, is answered, relays signals only between its members and ends when one leaves', async () => {
  const [ta, tb, tc] = await Promise.all([
    entrar('demo@tarvelan.test', 'demo1234'),
    entrar('martinp@tarvelan.test', 'demo1234'),
    registrar('intruso'),
  ]);
  const [a, b] = await Promise.all([socket(ta), socket(tb)]);
  const r = await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-martin' }, token: ta });
  assert.equal(r.status, 201);
  const id = r.cuerpo.llamada.id;
  assert.deepEqual(r.cuerpo.llamada.participantes, ['u-demo']);
  const entrante = await b.esperar((m) => m.tipo === 'llamada_entrante');
  assert.equal(entrante.llamada.deUsuario, 'demo');

  // Calling again while in the call, and a second call between the same two.
  assert.equal((await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-martin' }, token: ta })).cuerpo.error, 'ya_en_llamada');
  const otra = await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-demo' }, token: tb });
  assert.equal(otra.cuerpo.error, 'ya_hay_llamada');
  assert.equal(otra.cuerpo.llamada.id, id);

  const unida = await pedir(`/comunidad/llamadas/${id}/unirse`, { metodo: 'POST', token: tb });
  assert.deepEqual(unida.cuerpo.llamada.participantes, ['u-demo', 'u-martin']);
  await a.esperar((m) => m.tipo === 'llamada_participantes' && m.llamada.participantes.length === 2);
  assert.equal((await pedir('/comunidad/llamadas/activa', { token: tb })).cuerpo.llamada.id, id);

  a.enviar({ tipo: 'llamada_senal', llamada: id, para: 'u-martin', datos: { tipo: 'oferta', sdp: 'x' } });
  const senal = await b.esperar((m) => m.tipo === 'llamada_senal');
  assert.deepEqual(senal, { tipo: 'llamada_senal', llamada: id, de: 'u-demo', datos: { tipo: 'oferta', sdp: 'x' } });
  b.enviar({ tipo: 'llamada_estado', llamada: id, silenciado: true });
  assert.deepEqual(await a.esperar((m) => m.tipo === 'llamada_estado'), { tipo: 'llamada_estado', llamada: id, usuarioId: 'u-martin', silenciado: true });

  // An outsider's signal into the call, and a member's signal to an outsider, go nowhere.
  const c = await socket(tc);
  const intruso = s.ctx.estado.usuarios.find((u) => u.username === 'intruso').id;
  c.enviar({ tipo: 'llamada_senal', llamada: id, para: 'u-martin', datos: { tipo: 'oferta', sdp: 'y' } });
  a.enviar({ tipo: 'llamada_senal', llamada: id, para: intruso, datos: { tipo: 'oferta', sdp: 'z' } });
  a.enviar({ tipo: 'llamada_senal', llamada: id, para: 'u-demo', datos: { tipo: 'oferta', sdp: 'propia' } });
  await pausa(150);
  assert.equal(b.recibidos.filter((m) => m.tipo === 'llamada_senal').length, 1);
  assert.equal(c.recibidos.filter((m) => m.tipo === 'llamada_senal').length, 0);
  assert.equal(a.recibidos.filter((m) => m.tipo === 'llamada_senal').length, 0);
  c.ws.close();

  await pedir(`/comunidad/llamadas/${id}/salir`, { metodo: 'POST', token: tb });
  const fin = await a.esperar((m) => m.tipo === 'llamada_terminada');
  assert.equal(fin.llamada, id);
  assert.equal((await pedir('/comunidad/llamadas/activa', { token: ta })).cuerpo.llamada, null);
  a.ws.close();
  b.ws.close();
});

test('a direct call counts from its answer, for both players; a group call from when it was placed', async () => {
  const [ta, tb, tc] = await Promise.all([
    entrar('demo@tarvelan.test', 'demo1234'),
    entrar('martinp@tarvelan.test', 'demo1234'),
    entrar('caroquiroga@tarvelan.test', 'demo1234'),
  ]);
  const a = await socket(ta);
  const directa = (await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-martin' }, token: ta })).cuerpo.llamada;
  const antesDeAtender = Date.now();
  const atendida = (await pedir(`/comunidad/llamadas/${directa.id}/unirse`, { metodo: 'POST', token: tb })).cuerpo.llamada;
  assert.ok(atendida.empezo >= antesDeAtender && atendida.empezo >= directa.empezo, JSON.stringify([directa.empezo, antesDeAtender, atendida.empezo]));
  assert.equal((await a.esperar((m) => m.tipo === 'llamada_participantes')).llamada.empezo, atendida.empezo);
  await pedir(`/comunidad/llamadas/${directa.id}/salir`, { metodo: 'POST', token: tb });
  a.ws.close();

  // The groups module seeds its groups when first asked.
  await pedir('/comunidad/grupos', { token: ta });
  const grupo = (await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { grupo: 'g-asado' }, token: ta })).cuerpo.llamada;
  const unido = (await pedir(`/comunidad/llamadas/${grupo.id}/unirse`, { metodo: 'POST', token: tc })).cuerpo.llamada;
  assert.equal(unido.empezo, grupo.empezo);
});

test('an unanswered direct call ends for both with "sin_respuesta"; a decline tells the caller', async () => {
  await pedir('/__standin/llamadas/ajustes', { metodo: 'POST', cuerpo: { timbreMs: 200 } });
  const [ta, tb] = await Promise.all([entrar('demo@tarvelan.test', 'demo1234'), entrar('martinp@tarvelan.test', 'demo1234')]);
  const [a, b] = await Promise.all([socket(ta), socket(tb)]);
  const { cuerpo } = await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-martin' }, token: ta });
  await pedir(`/comunidad/llamadas/${cuerpo.llamada.id}/rechazar`, { metodo: 'POST', token: tb });
  assert.equal((await a.esperar((m) => m.tipo === 'llamada_rechazada')).llamada, cuerpo.llamada.id);
  assert.equal((await b.esperar((m) => m.tipo === 'llamada_deja_de_sonar')).llamada, cuerpo.llamada.id);
  const fin = await a.esperar((m) => m.tipo === 'llamada_terminada', 3000);
  assert.equal(fin.motivo, 'sin_respuesta');
  assert.equal((await pedir('/__standin/llamadas')).cuerpo.length, 0);
  a.ws.close();
  b.ws.close();
});

test('call routes refuse strangers, unknown calls and missing destinations', async () => {
  const [ta, tb] = await Promise.all([entrar('demo@tarvelan.test', 'demo1234'), entrar('martinp@tarvelan.test', 'demo1234')]);
  const casos = [
    [{ para: 'u-demo' }, 404],
    [{ para: 'u-lucia' }, 403],
    [{ para: 'u-nadie' }, 404],
    [{ grupo: 'g-nadie' }, 404],
    [{}, 400],
  ];
  for (const [cuerpo, status] of casos) {
    assert.equal((await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo, token: ta })).status, status, JSON.stringify(cuerpo));
  }
  assert.equal((await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-martin' } })).status, 401);
  assert.equal((await pedir('/comunidad/llamadas/ll-x/unirse', { metodo: 'POST', token: tb })).status, 404);
  const { cuerpo } = await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-martin' }, token: ta });
  // Only the one called may join a direct call.
  const tercero = await registrar('tercero');
  assert.equal((await pedir(`/comunidad/llamadas/${cuerpo.llamada.id}/unirse`, { metodo: 'POST', token: tercero })).status, 403);
  assert.deepEqual((await pedir('/comunidad/llamadas/ice', { metodo: 'POST', cuerpo: {}, token: tb })).cuerpo, { iceServers: [] });
});

test('a group call rings every other member, goes on when one drops out and stops ringing on time-out', async () => {
  const [ta, tb] = await Promise.all([entrar('demo@tarvelan.test', 'demo1234'), entrar('martinp@tarvelan.test', 'demo1234')]);
  // The groups module seeds its groups when first asked.
  await pedir('/comunidad/grupos', { token: ta });
  const [a, b] = await Promise.all([socket(ta), socket(tb)]);
  const r = await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { grupo: 'g-asado' }, token: ta });
  assert.equal(r.status, 201);
  assert.equal(r.cuerpo.llamada.grupoNombre, 'Los del sábado');
  const id = r.cuerpo.llamada.id;
  await b.esperar((m) => m.tipo === 'llamada_entrante' && m.llamada.id === id);
  assert.deepEqual((await pedir('/__standin/llamadas')).cuerpo[0].invitados.sort(), ['u-caro', 'u-dospasos', 'u-martin']);
  await pedir(`/comunidad/llamadas/${id}/unirse`, { metodo: 'POST', token: tb });
  // Declining a group call tells nobody but the one who declined.
  const tc = await entrar('caroquiroga@tarvelan.test', 'demo1234');
  await pedir(`/comunidad/llamadas/${id}/rechazar`, { metodo: 'POST', token: tc });
  await pedir('/__standin/llamadas/sacar', { metodo: 'POST', cuerpo: { usuario: 'u-martin' } });
  const quedan = await a.esperar((m) => m.tipo === 'llamada_participantes' && m.llamada.participantes.length === 1);
  assert.deepEqual(quedan.llamada.participantes, ['u-demo']);
  // The ring's time-out brought forward: a real one, short enough for a test, ran out before the
  // ringing was looked at on a loaded machine.
  assert.equal((await pedir('/__standin/llamadas/callar', { metodo: 'POST' })).cuerpo.calladas, 1);
  assert.equal((await pedir('/__standin/llamadas/callar', { metodo: 'POST' })).cuerpo.calladas, 0);
  const [l] = (await pedir('/__standin/llamadas')).cuerpo;
  assert.equal(l.id, id);
  assert.deepEqual(l.invitados, []);
  assert.equal(a.recibidos.some((m) => m.tipo === 'llamada_rechazada' || m.tipo === 'llamada_terminada'), false);
  a.ws.close();
  b.ws.close();
});

test('a participant whose sockets all closed leaves the call when the grace runs out; one back in time stays', async () => {
  const [ta, tb] = await Promise.all([entrar('demo@tarvelan.test', 'demo1234'), entrar('martinp@tarvelan.test', 'demo1234')]);
  await pedir('/comunidad/grupos', { token: ta });
  const participantes = async () => (await pedir('/__standin/llamadas')).cuerpo[0]?.participantes ?? [];
  const vencer = async () => (await pedir('/__standin/llamadas/vencer', { metodo: 'POST' })).cuerpo.vencidas;
  const casos = [
    // [destination, martin comes back before the grace runs out, what demo hears]
    [{ para: 'u-martin' }, false, (m, id) => m.tipo === 'llamada_terminada' && m.llamada === id],
    [{ grupo: 'g-asado' }, false, (m, id) => m.tipo === 'llamada_participantes' && m.llamada.id === id && !m.llamada.participantes.includes('u-martin')],
    [{ para: 'u-martin' }, true, null],
  ];
  for (const [destino, vuelve, aviso] of casos) {
    const que = `${JSON.stringify(destino)}${vuelve ? ', vuelve' : ''}`;
    const a = await socket(ta);
    let b = await socket(tb);
    const id = (await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: destino, token: ta })).cuerpo.llamada.id;
    await b.esperar((m) => m.tipo === 'llamada_entrante' && m.llamada.id === id);
    await pedir(`/comunidad/llamadas/${id}/unirse`, { metodo: 'POST', token: tb });
    // A second socket of martin's closing changes nothing: one is still open.
    const segundo = await socket(tb);
    segundo.ws.close();
    await new Promise((ok) => segundo.ws.once('close', ok));
    b.ws.close();
    await a.esperar((m) => m.tipo === 'presencia' && m.usuarioId === 'u-martin' && m.presencia.estado === 'desconectado');
    if (vuelve) b = await socket(tb);
    assert.equal(await vencer(), 1, que);
    if (vuelve) {
      assert.deepEqual(await participantes(), ['u-demo', 'u-martin'], que);
      assert.equal((await pedir('/comunidad/llamadas/activa', { token: tb })).cuerpo.llamada.id, id, que);
    } else {
      await a.esperar((m) => aviso(m, id));
      assert.equal((await pedir('/comunidad/llamadas/activa', { token: tb })).cuerpo.llamada, null, que);
    }
    assert.equal(await vencer(), 0, que);
    await pedir(`/comunidad/llamadas/${id}/salir`, { metodo: 'POST', token: ta });
    if (vuelve) await pedir(`/comunidad/llamadas/${id}/salir`, { metodo: 'POST', token: tb });
    // Back online, martin is not "in another call": a new call rings him.
    if (!vuelve) b = await socket(tb);
    const nueva = await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-martin' }, token: ta });
    assert.equal(nueva.status, 201, que);
    await b.esperar((m) => m.tipo === 'llamada_entrante' && m.llamada.id === nueva.cuerpo.llamada.id);
    await pedir(`/comunidad/llamadas/${nueva.cuerpo.llamada.id}/salir`, { metodo: 'POST', token: ta });
    a.ws.close();
    b.ws.close();
    await Promise.all([a, b].map((x) => new Promise((ok) => (x.ws.readyState === 3 ? ok() : x.ws.once('close', ok)))));
  }
});

test('a server stopped and started again still holds its calls; the grace is set by the control and runs out on its own', async () => {
  const [ta, tb] = await Promise.all([entrar('demo@tarvelan.test', 'demo1234'), entrar('martinp@tarvelan.test', 'demo1234')]);
  const ajustar = (graciaMs) => pedir('/__standin/llamadas/ajustes', { metodo: 'POST', cuerpo: { graciaMs } });
  const enLlamada = async () => {
    const a = await socket(ta);
    const b = await socket(tb);
    const id = (await pedir('/comunidad/llamadas', { metodo: 'POST', cuerpo: { para: 'u-martin' }, token: ta })).cuerpo.llamada.id;
    await pedir(`/comunidad/llamadas/${id}/unirse`, { metodo: 'POST', token: tb });
    return { a, b, id };
  };
  const cerrado = (x) => new Promise((ok) => (x.ws.readyState === 3 ? ok() : x.ws.once('close', ok)));

  assert.equal((await ajustar(600_000)).cuerpo.graciaMs, 600_000);
  const uno = await enLlamada();
  const puerto = Number(new URL(base).port);
  await s.detener();
  await Promise.all([cerrado(uno.a), cerrado(uno.b)]);
  await s.escuchar(puerto);
  for (const token of [ta, tb]) assert.equal((await pedir('/comunidad/llamadas/activa', { token })).cuerpo.llamada?.id, uno.id);
  await pedir(`/comunidad/llamadas/${uno.id}/salir`, { metodo: 'POST', token: ta });

  await ajustar(50);
  const dos = await enLlamada();
  dos.b.ws.close();
  await dos.a.esperar((m) => m.tipo === 'llamada_terminada' && m.llamada === dos.id, 10_000);
  dos.a.ws.close();
  await cerrado(dos.a);
});
