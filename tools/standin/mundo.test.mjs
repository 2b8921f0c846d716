import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { crearServidor } from './app.mjs';
import { MAX_MUNDO } from './mundo.mjs';

const N = 60;
let s;
let base;
const pedir = (ruta, { metodo = 'GET', cuerpo, token } = {}) =>
  fetch(base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
const json = async (ruta, opciones) => {
  const r = await pedir(ruta, opciones);
  assert.equal(r.status, 200, `${ruta}: ${r.status}`);
  return r.json();
};
const entrar = async () =>
  (await json('/auth/login', { metodo: 'POST', cuerpo: { email: 'demo@tarvelan.test', password: 'demo1234' } })).token;

/** Every message of demo's chat with martin.p, paging back from the newest as the page does. */
async function chatEntero(token) {
  const todos = [];
  let antes = '';
  for (;;) {
    const p = await json(`/comunidad/chat/u-martin${antes ? `?antes=${encodeURIComponent(antes)}` : ''}`, { token });
    todos.push(...p.mensajes);
    if (!p.hayMas) return todos;
    antes = p.mensajes.at(-1).enviado;
  }
}

async function medir() {
  const token = await entrar();
  const biblioteca = await json('/library', { token });
  const tienda = await json('/games', { token });
  const amigos = (await json('/comunidad/amigos', { token })).amigos;
  return { biblioteca, tienda, amigos, chat: await chatEntero(token) };
}

before(async () => {
  s = crearServidor({ mundo: N });
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());

test('a world of N seeds N owned store titles, N friends and N older chat messages, and survives a reset', async () => {
  const semilla = crearServidor();
  await semilla.escuchar(0);
  const baseMundo = base;
  base = semilla.ctx.base;
  const antes = await medir();
  await semilla.cerrar();
  base = baseMundo;

  for (const ronda of ['inicial', 'tras reiniciar']) {
    if (ronda === 'tras reiniciar') assert.equal((await pedir('/__standin/reiniciar', { metodo: 'POST' })).status, 204);
    const m = await medir();
    assert.equal(m.biblioteca.length, antes.biblioteca.length + N, ronda);
    assert.equal(m.tienda.length, antes.tienda.length + N, ronda);
    const nuevos = m.tienda.filter((j) => j.slug.startsWith('mundo-'));
    assert.equal(nuevos.length, N);
    assert.equal(new Set(nuevos.map((j) => j.title)).size, N, 'distinct titles');
    assert.ok(nuevos.every((j) => !j.featured && !j.comingSoon && !j.unavailable));
    assert.ok(nuevos.every((j) => m.biblioteca.some((e) => e.game.slug === j.slug)), 'every new title is owned');
    // The clones keep distinct ids after the seed's, which the page keys its lists by.
    assert.equal(new Set(m.tienda.map((j) => j.id)).size, m.tienda.length);

    assert.equal(m.amigos.length, antes.amigos.length + N, ronda);
    const estados = new Set(m.amigos.map((a) => (a.presencia.juego ? 'jugando' : a.presencia.estado)));
    assert.deepEqual([...estados].sort(), ['ausente', 'conectado', 'desconectado', 'jugando']);

    assert.equal(m.chat.length, antes.chat.length + N, ronda);
    // Newest first with the seeded talk on top; the world's messages are older than all of it.
    assert.deepEqual(m.chat.slice(0, antes.chat.length).map((x) => x.id), antes.chat.map((x) => x.id));
    const fechas = m.chat.map((x) => x.enviado);
    assert.deepEqual(fechas, [...fechas].sort().reverse());
    assert.equal(new Set(m.chat.map((x) => x.id)).size, m.chat.length);
  }

  // A friend of the world signs in with the demo password and sees demo among its friends.
  const r = await json('/auth/login', { metodo: 'POST', cuerpo: { email: 'jugador7@tarvelan.test', password: 'demo1234' } });
  const suyos = (await json('/comunidad/amigos', { token: r.token })).amigos;
  assert.deepEqual(suyos.map((a) => a.usuario), ['demo']);
});

test('the world switch resizes after a reset and refuses sizes that are not whole numbers in range', async () => {
  for (const n of [-1, 1.5, 'mil', null, MAX_MUNDO + 1]) {
    const r = await pedir('/__standin/mundo', { metodo: 'POST', cuerpo: { n } });
    assert.equal(r.status, 400, String(n));
  }
  assert.equal(s.ctx.mundo, N, 'a refused size leaves the world as it was');
  assert.equal((await pedir('/__standin/mundo', { metodo: 'POST', cuerpo: { n: 5 } })).status, 204);
  const token = await entrar();
  assert.equal((await json('/library', { token })).filter((e) => e.game.slug.startsWith('mundo-')).length, 5);
  assert.equal((await pedir('/__standin/mundo', { metodo: 'POST', cuerpo: { n: 0 } })).status, 204);
  const otra = await entrar();
  assert.equal((await json('/library', { token: otra })).filter((e) => e.game.slug.startsWith('mundo-')).length, 0);
  assert.throws(() => crearServidor({ mundo: -3 }), RangeError);
});
