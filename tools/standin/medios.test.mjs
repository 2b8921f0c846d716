import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { crearServidor } from './app.mjs';

let s;
let base;
const pedir = (ruta, { metodo = 'GET', cuerpo, token } = {}) =>
  fetch(ruta.startsWith('http') ? ruta : base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : Buffer.isBuffer(cuerpo) ? cuerpo : JSON.stringify(cuerpo),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });

async function ingresar(email, password) {
  const r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { email, password } });
  return (await r.json()).token;
}

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());

const anuncio = { juego: 'glaciar-eterno', tipo: 'captura', bytes: 1000, miniaturaBytes: 100, ancho: 1920, alto: 1080 };

test('an upload is complete only once both files arrived whole; storage keeps the bytes', async () => {
  const demo = await ingresar('demo@tarvelan.test', 'demo1234');
  const r = await pedir('/medios/subida', { metodo: 'POST', token: demo, cuerpo: { ...anuncio, titulo: ' Cumbre ', visibilidad: 'privado' } });
  assert.equal(r.status, 201);
  const { id, subida, miniatura } = await r.json();

  assert.equal((await pedir(`/medios/${id}/completar`, { metodo: 'POST', token: demo })).status, 409);
  const firmaMala = subida.url.replace(/firma=\w+/, 'firma=00');
  assert.equal((await pedir(firmaMala, { metodo: 'PUT', cuerpo: Buffer.alloc(1000) })).status, 403);
  assert.equal((await pedir(subida.url, { metodo: 'PUT', cuerpo: Buffer.alloc(999) })).status, 400);
  const datos = Buffer.alloc(1000, 7);
  assert.equal((await pedir(subida.url, { metodo: 'PUT', cuerpo: datos })).status, 200);
  assert.equal((await pedir(subida.url, { metodo: 'PUT', cuerpo: datos })).status, 409);
  assert.equal((await pedir(miniatura.url, { metodo: 'PUT', cuerpo: Buffer.alloc(100) })).status, 200);

  const c = await pedir(`/medios/${id}/completar`, { metodo: 'POST', token: demo });
  assert.equal(c.status, 200);
  const medio = await c.json();
  assert.equal(medio.titulo, 'Cumbre');
  assert.equal(medio.mio, true);
  assert.deepEqual(Buffer.from(await (await pedir(medio.archivo)).arrayBuffer()), datos);
  const guardado = await (await fetch(`${base}/__standin/almacen`)).json();
  assert.ok(guardado.some((g) => g.sha256 === createHash('sha256').update(datos).digest('hex') && g.bytes === 1000));

  const mios = await (await pedir('/medios/mios', { token: demo })).json();
  assert.ok(mios.medios.some((m) => m.id === id));
  assert.ok(mios.usado >= 1000 && mios.limite > mios.usado);

  // A private item is the owner's alone; nobody can like their own.
  const otro = await ingresar('admin@tarvelan.test', 'admin1234');
  assert.equal((await pedir(`/medios/${id}`, { token: otro })).status, 404);
  assert.equal((await pedir(`/medios/${id}/me-gusta`, { metodo: 'PUT', token: demo })).status, 400);
});

test('announcements out of bounds are refused', async () => {
  const demo = await ingresar('demo@tarvelan.test', 'demo1234');
  for (const malo of [
    { ...anuncio, juego: '../etc' },
    { ...anuncio, bytes: 0 },
    { ...anuncio, bytes: -5 },
    { ...anuncio, miniaturaBytes: 1e12 },
    { ...anuncio, titulo: 'x'.repeat(101) },
  ]) {
    const r = await pedir('/medios/subida', { metodo: 'POST', token: demo, cuerpo: malo });
    assert.equal(r.status, 400, JSON.stringify(malo).slice(0, 60));
  }
});

test('gallery pages, likes, comments and reports', async () => {
  const demo = await ingresar('demo@tarvelan.test', 'demo1234');
  const p1 = await (await pedir('/medios?juego=glaciar-eterno&tipo=captura&orden=recientes&pagina=1', { token: demo })).json();
  assert.equal(p1.paginas, 2);
  assert.equal(p1.medios.length, 12);
  const pop = await (await pedir('/medios?juego=glaciar-eterno&tipo=captura&orden=populares&pagina=1', { token: demo })).json();
  assert.equal(pop.medios[0].id, 'm-glaciar-2');

  let r = await pedir('/medios/m-glaciar-1/me-gusta', { metodo: 'PUT', token: demo });
  assert.deepEqual(await r.json(), { meGusta: 2, yoMeGusta: true });
  r = await pedir('/medios/m-glaciar-1/me-gusta', { metodo: 'DELETE', token: demo });
  assert.deepEqual(await r.json(), { meGusta: 1, yoMeGusta: false });

  r = await pedir('/medios/m-glaciar-1/comentarios', { metodo: 'POST', token: demo, cuerpo: { texto: 'Linda foto' } });
  const { id } = await r.json();
  const d = await (await pedir('/medios/m-glaciar-1', { token: demo })).json();
  const mio = d.comentariosLista.find((c) => c.id === id);
  assert.equal(mio.puedoBorrar, true);
  assert.equal(d.comentariosLista.find((c) => c.id === 'mc-1').puedoBorrar, false);
  assert.equal(d.comentariosLista.find((c) => c.id === 'mc-3').texto, '');
  assert.equal((await pedir('/medios/comentarios/mc-1', { metodo: 'DELETE', token: demo })).status, 403);
  assert.equal((await pedir(`/medios/comentarios/${id}`, { metodo: 'DELETE', token: demo })).status, 204);
  assert.equal((await pedir('/medios/m-glaciar-1/reportar', { metodo: 'POST', token: demo, cuerpo: { motivo: 'no' } })).status, 400);
  r = await pedir('/medios/comentarios/mc-1/reportar', { metodo: 'POST', token: demo, cuerpo: { motivo: 'Es spam' } });
  assert.equal((await r.json()).message, 'Gracias: el equipo de Tarvelan lo va a revisar.');
});
