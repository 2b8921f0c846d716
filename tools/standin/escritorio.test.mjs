import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { crearServidor } from './app.mjs';

let s;
let base;
const pedir = (ruta, { metodo = 'GET', cuerpo, token } = {}) =>
  fetch(base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
const ingresar = async (email, password) =>
  (await (await pedir('/auth/login', { metodo: 'POST', cuerpo: { email, password, dispositivoId: 'disp-escritorio' } })).json()).token;

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());

test('the updater manifest follows the switch: nothing, optional, mandatory everywhere or on listed targets, no Linux build', async () => {
  const consulta = '/launcher/latest.json?target=linux&arch=x86_64';
  assert.equal((await pedir(consulta)).status, 204);
  const casos = [
    ['opcional', (m) => assert.ok(!('obligatoria' in m) && !('obligatoriaEn' in m))],
    ['obligatoria', (m) => assert.equal(m.obligatoria, true)],
    ['obligatoriaEn', (m) => assert.deepEqual(m.obligatoriaEn, ['linux-x86_64', 'darwin-aarch64'])],
    ['sinDestino', (m) => assert.deepEqual(Object.keys(m.platforms), ['windows-x86_64'])],
  ];
  for (const [modo, comprobar] of casos) {
    assert.equal((await pedir('/__standin/lanzador', { metodo: 'POST', cuerpo: { modo, version: '2.0.0' } })).status, 200);
    const r = await pedir(consulta);
    assert.equal(r.status, 200, modo);
    const m = await r.json();
    assert.equal(m.version, '2.0.0');
    assert.equal(typeof m.notes, 'string');
    if (modo !== 'sinDestino') assert.ok(m.platforms['linux-x86_64'].url && m.platforms['linux-x86_64'].signature);
    comprobar(m);
  }
  // The hostile manifest: its list of targets nested as deep as asked, sent as text.
  for (const profundidad of [3, 100000]) {
    await pedir('/__standin/lanzador', { metodo: 'POST', cuerpo: { modo: 'profundo', profundidad } });
    const texto = await (await pedir(consulta)).text();
    assert.ok(texto.includes(`"obligatoriaEn":${'['.repeat(profundidad)}"linux-x86_64"${']'.repeat(profundidad)}`));
    if (profundidad === 3) assert.deepEqual(JSON.parse(texto).obligatoriaEn, [[['linux-x86_64']]]);
  }
  assert.equal((await pedir('/__standin/lanzador', { metodo: 'POST', cuerpo: { modo: 'otra' } })).status, 400);
  await pedir('/__standin/reiniciar', { metodo: 'POST' });
  assert.equal((await pedir(consulta)).status, 204);
});

test('portal codes: only for a signed-in admin or developer, a fresh code each time', async () => {
  assert.equal((await pedir('/auth/panel/codigo', { metodo: 'POST', cuerpo: {} })).status, 401);
  const demo = await ingresar('demo@tarvelan.test', 'demo1234');
  assert.equal((await pedir('/auth/panel/codigo', { metodo: 'POST', cuerpo: {}, token: demo })).status, 403);
  const admin = await ingresar('admin@tarvelan.test', 'admin1234');
  const codigos = [];
  for (let i = 0; i < 2; i++) {
    const r = await pedir('/auth/panel/codigo', { metodo: 'POST', cuerpo: {}, token: admin });
    assert.equal(r.status, 200);
    codigos.push((await r.json()).codigo);
  }
  assert.match(codigos[0], /^[0-9a-f]{32}$/);
  assert.notEqual(codigos[0], codigos[1]);
});
