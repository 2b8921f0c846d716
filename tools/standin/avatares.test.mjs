import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { crearServidor } from './app.mjs';

let s;
let base;
let token;
const pedir = (ruta, { metodo = 'GET', cuerpo, tipo, crudo } = {}) =>
  fetch(base + ruta, {
    method: metodo,
    body: crudo ?? (cuerpo === undefined ? undefined : JSON.stringify(cuerpo)),
    headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), ...(tipo ? { 'Content-Type': tipo } : {}) },
  });

before(async () => {
  s = crearServidor({ registrar: false });
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());
beforeEach(async () => {
  token = null;
  await pedir('/__standin/reiniciar', { metodo: 'POST' });
  const r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { email: 'demo@tarvelan.test', password: 'demo1234' } });
  token = (await r.json()).token;
});

const galeria = async () => (await pedir('/avatares')).json();
const todos = (g) => [...g.tarvelan, ...g.juegos.flatMap((j) => j.avatares)];

test('gallery: maker and game avatars, owned and played hours decide the locks', async () => {
  const g = await galeria();
  assert.equal(g.cambiosRestantes, 5);
  assert.deepEqual(g.actual, { avatarId: null, tipo: 'predeterminado' });
  const por = Object.fromEntries(todos(g).map((a) => [a.id, a]));
  assert.equal(por['tv-condor'].desbloqueado, true);
  assert.equal(por['tv-aniversario'].desbloqueado, false);
  assert.equal(por['ge-explorador'].desbloqueado, true, 'demo owns Glaciar Eterno');
  assert.deepEqual(por['ge-cumbre'].requisito, {
    tipo: 'horas', juego: 'Glaciar Eterno', horas: 2.5, horasJugadas: 1.5, texto: 'Jugá 2.5 horas a Glaciar Eterno',
  });
  assert.equal(por['ge-grieta'].desbloqueado, true);
  assert.equal((await pedir(new URL(por['tv-condor'].url64).pathname + '?tam=64')).headers.get('content-type'), 'image/svg+xml');
});

test('choosing: locked and unknown refused, five changes a day, default always allowed', async () => {
  assert.equal((await pedir('/avatar', { metodo: 'PUT', cuerpo: { avatarId: 'tv-aniversario' } })).status, 403);
  assert.equal((await pedir('/avatar', { metodo: 'PUT', cuerpo: { avatarId: '../x' } })).status, 404);
  for (let i = 0; i < 5; i++) assert.equal((await pedir('/avatar', { metodo: 'PUT', cuerpo: { avatarId: 'tv-condor' } })).status, 200);
  const me = await (await pedir('/me')).json();
  assert.equal(me.avatar.avatarId, 'tv-condor');
  assert.equal((await pedir('/avatar', { metodo: 'PUT', cuerpo: { avatarId: 'tv-huemul' } })).status, 429);
  assert.equal((await galeria()).cambiosRestantes, 0);
  assert.equal((await pedir('/avatar', { metodo: 'DELETE' })).status, 204);
  assert.equal((await pedir('/me').then((r) => r.json())).avatar, null);
});

test('own picture: the storage keeps exactly the bytes put, once, of the declared size and type', async () => {
  const bytes = Buffer.from([0x52, 0x49, 0x46, 0x46, 1, 2, 3, 0, 255]);
  let r = await pedir('/avatar/personalizado/subida', { metodo: 'POST', cuerpo: { bytes: bytes.length, mime: 'image/webp' } });
  assert.equal(r.status, 200);
  const { url, headers, subidaId } = await r.json();
  assert.deepEqual(headers, { 'Content-Type': 'image/webp' });
  // Choosing it before the bytes arrived is refused.
  assert.equal((await pedir('/avatar/personalizado', { metodo: 'POST', cuerpo: { subidaId } })).status, 409);
  const put = (datos, tipo = 'image/webp') => fetch(url, { method: 'PUT', body: datos, headers: { 'Content-Type': tipo } });
  assert.equal((await put(bytes.subarray(1))).status, 400);
  assert.equal((await put(bytes, 'image/png')).status, 400);
  assert.equal((await put(bytes)).status, 200);
  assert.equal((await put(bytes)).status, 403);
  const [subida] = await (await pedir('/__standin/avatares/subidas')).json();
  assert.equal(subida.sha256, createHash('sha256').update(bytes).digest('hex'));
  assert.equal(Buffer.from(subida.base64, 'base64').compare(bytes), 0);
  r = await pedir('/avatar/personalizado', { metodo: 'POST', cuerpo: { subidaId } });
  assert.equal(r.status, 200);
  const g = await galeria();
  assert.deepEqual(g.actual, { avatarId: null, tipo: 'personalizado' });
  assert.equal(g.personalizado.url, url);
  assert.equal(Buffer.from(await (await fetch(url)).arrayBuffer()).compare(bytes), 0);
  assert.equal((await pedir('/avatar/personalizado', { metodo: 'POST', cuerpo: { subidaId } })).status, 404);
});

test('upload requests are checked: size, type, confirmed email', async () => {
  for (const cuerpo of [{ bytes: 0, mime: 'image/png' }, { bytes: 5 * 1048576 + 1, mime: 'image/png' }, { bytes: 10, mime: 'image/gif' }]) {
    assert.equal((await pedir('/avatar/personalizado/subida', { metodo: 'POST', cuerpo })).status, 400, JSON.stringify(cuerpo));
  }
  s.ctx.estado.usuarios.find((u) => u.id === 'u-demo').emailVerified = false;
  assert.equal((await pedir('/avatar/personalizado/subida', { metodo: 'POST', cuerpo: { bytes: 10, mime: 'image/png' } })).status, 403);
});

test('test control unlocks an avatar for a user', async () => {
  await pedir('/__standin/avatares/usuario', { metodo: 'POST', cuerpo: { usuario: 'demo', id: 'tv-aniversario' } });
  assert.equal(todos(await galeria()).find((a) => a.id === 'tv-aniversario').desbloqueado, true);
});

test('the gallery speaks the language the client asks for', async () => {
  const en = await (
    await fetch(`${s.ctx.base}/avatares`, { headers: { Authorization: `Bearer ${token}`, 'Accept-Language': 'en-US' } })
  ).json();
  const es = await galeria();
  const fila = (g, id) => {
    const a = todos(g).find((x) => x.id === id);
    return [a.nombre, a.requisito?.juego ?? null, a.requisito?.texto ?? null];
  };
  assert.deepEqual(fila(es, 'tv-aniversario'), ['Aniversario', null, 'Se entrega en el aniversario de Tarvelan.']);
  assert.deepEqual(fila(en, 'tv-aniversario'), ['Anniversary', null, 'Given on the Tarvelan anniversary.']);
  assert.deepEqual(fila(en, 'ge-cumbre'), ['Summit', 'Eternal Glacier', 'Play Eternal Glacier for 2.5 hours']);
  assert.deepEqual(en.juegos.map((j) => j.juego.nombre), ['Eternal Glacier', 'Southern Embers']);
});
