import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { crearServidor } from './app.mjs';
import { builds } from './armado.mjs';

let s;
let base;
const pedir = async (ruta, { metodo = 'GET', cuerpo, token } = {}) => {
  const r = await fetch(base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
  const texto = await r.text();
  return { status: r.status, datos: texto ? JSON.parse(texto) : null };
};
const entrar = async (email, password) =>
  (await pedir('/auth/login', { metodo: 'POST', cuerpo: { email, password } })).datos.token;

let demo;
let admin;
before(async () => {
  // Built up front: making the builds holds the process for a while, long enough for kept-alive
  // connections to be closed under a request.
  builds();
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
  demo = await entrar('demo@tarvelan.test', 'demo1234');
  admin = await entrar('admin@tarvelan.test', 'admin1234');
});
after(() => s.cerrar());

test('forums: a long thread pages, a reply lands on the last page and tells the other participants', async () => {
  const { datos: lista } = await pedir('/foros', { token: demo });
  assert.equal(lista.foros[0].id, 'tarvelan');
  const { datos: p1 } = await pedir('/hilos/h-mods?pagina=1', { token: demo });
  assert.equal(p1.paginas, 3);
  assert.equal(p1.publicaciones.length, 10);
  assert.equal(p1.publicaciones[0].inicial, true);
  const { datos: p9 } = await pedir('/hilos/h-mods?pagina=9', { token: demo });
  assert.equal(p9.publicaciones.length, 7, 'a page past the end answers the last one');

  // lucia_rg started the thread; she is not an account, so listen as demo on his own thread.
  const ws = new WebSocket(base.replace('http', 'ws') + '/comunidad/ws');
  const mensajes = [];
  await new Promise((ok) => ws.once('open', ok));
  ws.on('message', (d) => mensajes.push(JSON.parse(String(d))));
  ws.send(JSON.stringify({ tipo: 'auth', token: demo }));
  await new Promise((ok) => setTimeout(ok, 100));
  const r = await pedir('/__standin/foros/responder', { metodo: 'POST', cuerpo: { hiloId: 'h-demo', autor: 'u-mateo' } });
  assert.equal(r.datos.pagina, 1);
  await new Promise((ok) => setTimeout(ok, 100));
  ws.close();
  assert.deepEqual(mensajes.find((m) => m.tipo === 'foro'), { tipo: 'foro', hiloId: 'h-demo', de: 'Mateo', titulo: 'No me aparece la carpeta de partidas' });
  assert.equal((await pedir('/notificaciones-foro', { token: demo })).datos.sinLeer, 1);
  await pedir('/hilos/h-demo', { token: demo });
  assert.equal((await pedir('/notificaciones-foro', { token: demo })).datos.sinLeer, 0, 'reading the thread reads its notices');

  const resp = await pedir('/hilos/h-mods/respuestas', { metodo: 'POST', token: demo, cuerpo: { texto: 'Yo voto por Sintonía.', citaId: 'p-2' } });
  assert.deepEqual([resp.status, resp.datos], [201, { pagina: 3 }]);
  const { datos: p3 } = await pedir('/hilos/h-mods?pagina=3', { token: demo });
  const mia = p3.publicaciones.at(-1);
  assert.equal(mia.texto, 'Yo voto por Sintonía.');
  assert.ok(mia.editableHasta);
  assert.deepEqual(mia.cita, { autor: 'lucia_rg', extracto: 'Arranco yo: **Glaciar Eterno**. Quiero más cumbres.' });
});

test('forums: me sirve, edits, moderation and the checks on what is sent', async () => {
  const casos = [
    ['PUT', '/publicaciones/p-2/me-sirve', demo, undefined, 200, { meSirve: 1, yoMeSirve: true }],
    ['DELETE', '/publicaciones/p-2/me-sirve', demo, undefined, 200, { meSirve: 0, yoMeSirve: false }],
    ['PATCH', '/publicaciones/p-2', demo, { texto: 'ajeno' }, 403],
    ['PATCH', '/hilos/h-mods', demo, { fijado: true }, 403],
    ['PATCH', '/hilos/h-mods', admin, { cerrado: true }, 200, { fijado: false, cerrado: true }],
    ['POST', '/hilos/h-mods/respuestas', demo, { texto: 'cerrado ya' }, 403],
    ['POST', '/hilos/h-mods/respuestas', admin, { texto: 'x'.repeat(10_001) }, 400],
    ['POST', '/foros/tarvelan/hilos', demo, { seccion: 'anuncios', titulo: 'Hola a todos', texto: 'texto' }, 400],
    ['POST', '/foros/tarvelan/hilos', demo, { seccion: 'general', titulo: 'Ho', texto: 'texto' }, 400],
    ['POST', '/publicaciones/p-2/reportar', demo, { motivo: 'no' }, 400],
    ['GET', '/hilos/..%2Ffoo', demo, undefined, 404],
    ['GET', '/foros/no-existe', demo, undefined, 404],
  ];
  for (const [metodo, ruta, token, cuerpo, status, datos] of casos) {
    const r = await pedir(ruta, { metodo, token, cuerpo });
    assert.equal(r.status, status, `${metodo} ${ruta}`);
    if (datos) assert.deepEqual(r.datos, datos, `${metodo} ${ruta}`);
  }
  const nuevo = await pedir('/foros/tarvelan/hilos', { metodo: 'POST', token: demo, cuerpo: { seccion: 'general', titulo: 'Mi hilo', texto: 'Primer texto' } });
  assert.equal(nuevo.status, 201);
  const { datos } = await pedir(`/hilos/${nuevo.datos.id}`, { token: demo });
  const edit = await pedir(`/publicaciones/${datos.publicaciones[0].id}`, { metodo: 'PATCH', token: demo, cuerpo: { texto: 'Editado' } });
  assert.equal(edit.status, 200);
  const { datos: hilos } = await pedir('/foros/tarvelan/hilos?orden=recientes&q=mi%20hilo', { token: demo });
  assert.deepEqual(hilos.hilos.map((h) => h.titulo), ['Mi hilo']);
});

test('news: the front list, likes and comments', async () => {
  const { datos: lista } = await pedir('/noticias?limite=60', { token: demo });
  assert.ok(lista.length >= 8);
  assert.ok(lista.every((n, i) => i === 0 || lista[i - 1].fecha >= n.fecha));
  const img = await fetch(lista[0].imagen);
  assert.equal(img.headers.get('content-type'), 'image/svg+xml');
  assert.equal((await pedir('/noticias/n-glaciar-111/me-gusta', { metodo: 'PUT', token: demo })).datos.yoMeGusta, true);
  assert.equal((await pedir('/noticias/n-glaciar-111/comentarios', { metodo: 'POST', token: demo, cuerpo: { texto: '@lucia_rg genial' } })).status, 201);
  const { datos: com } = await pedir('/noticias/n-glaciar-111/comunidad', { token: demo });
  assert.equal(com.yoMeGusta, true);
  assert.equal(com.lista[0].texto, '@lucia_rg genial');
  assert.equal(com.lista[0].mio, true);
  assert.equal((await pedir(`/noticias/comentarios/${com.lista[1].id}`, { metodo: 'DELETE', token: demo })).status, 403);
  assert.equal((await pedir('/noticias/no-hay', { token: demo })).status, 404);
});

test('jams: one per phase, entries on builds that exist, votes only while voting', async () => {
  const { datos } = await pedir('/jams', { token: demo });
  assert.deepEqual(datos.jams.map((j) => j.fase), ['borrador', 'proxima', 'entregas', 'espera', 'votacion', 'cerrada']);
  assert.equal(datos.jams[1].tema, undefined, 'the theme is hidden until the start');
  const { datos: otono } = await pedir('/jams/jam-otono', { token: demo });
  for (const e of otono.entradas) {
    const v = e.versionJam['linux-x64'];
    assert.ok(builds().get(e.juego.slug)?.get(v), `${e.juego.slug} ${v} is built`);
  }
  const glaciar = otono.entradas.find((e) => e.id === 'e-glaciar');
  const mate = otono.entradas.find((e) => e.id === 'e-mate');
  assert.equal(glaciar.puedoVotar, true);
  assert.equal(mate.puedoVotar, false);
  const voto = { diversion: 5, arte: 4, sonido: 3, tema: 5, general: 4 };
  assert.equal((await pedir('/jams/jam-otono/entradas/e-mate/voto', { metodo: 'PUT', token: demo, cuerpo: voto })).status, 403);
  assert.equal((await pedir('/jams/jam-otono/entradas/e-glaciar/voto', { metodo: 'PUT', token: demo, cuerpo: { ...voto, arte: 6 } })).status, 400);
  assert.equal((await pedir('/jams/jam-otono/entradas/e-glaciar/voto', { metodo: 'PUT', token: demo, cuerpo: voto })).status, 200);
  assert.deepEqual((await pedir('/jams/jam-otono', { token: demo })).datos.entradas[0].miVoto, voto);
  assert.equal((await pedir('/jams/jam-2025/entradas/e-brasas/voto', { metodo: 'PUT', token: demo, cuerpo: voto })).status, 409);
  const { datos: cerrada } = await pedir('/jams/jam-2025', { token: demo });
  assert.deepEqual(cerrada.entradas.map((e) => e.puesto), [1, 2, 3]);
  const { datos: juegos } = await pedir('/games', { token: demo });
  const cat = juegos.find((j) => j.slug === 'glaciar-eterno');
  assert.deepEqual(cat.jam.versionJam, { 'linux-x64': '1.0.0', windows: '1.0.0' });
});
