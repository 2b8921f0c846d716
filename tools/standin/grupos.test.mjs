import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { crearServidor } from './app.mjs';

let s;
let base;
const pedir = async (ruta, { metodo = 'GET', cuerpo, token } = {}) => {
  const r = await fetch(ruta.startsWith('http') ? ruta : base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : Buffer.isBuffer(cuerpo) ? cuerpo : JSON.stringify(cuerpo),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
  const texto = await r.text();
  return { status: r.status, cuerpo: texto ? JSON.parse(texto) : null };
};

/** A session for a seeded user, made straight in the server's state. */
function ingresar(usuarioId) {
  const token = `t-${usuarioId}-${Math.random().toString(16).slice(2)}`;
  s.ctx.estado.tokens.set(token, { usuarioId, vence: Date.now() + 600_000 });
  return token;
}

/** A signed-in community socket that keeps what it hears. */
async function socket(token) {
  const ws = new WebSocket(`${base.replace('http', 'ws')}/comunidad/ws`);
  const oidos = [];
  ws.on('message', (d) => oidos.push(JSON.parse(String(d))));
  await new Promise((r) => ws.once('open', r));
  ws.send(JSON.stringify({ tipo: 'auth', token, estado: 'conectado' }));
  await esperar(() => oidos.some((m) => m.tipo === 'listo'));
  return { ws, oidos, de: (tipo) => oidos.filter((m) => m.tipo === tipo) };
}

async function esperar(cond, ms = 2000) {
  const fin = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > fin) throw new Error('no llegó');
    await new Promise((r) => setTimeout(r, 10));
  }
}

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());

/** demo's friends for these tests, whatever the community seed holds. */
function amistades() {
  s.ctx.estado.comunidad ??= {};
  s.ctx.estado.comunidad.amistades = [
    { a: 'u-demo', b: 'u-dospasos' },
    { a: 'u-demo', b: 'u-admin' },
  ];
}

test('a group is made among friends and its members hear it live', async () => {
  await fetch(`${base}/__standin/reiniciar`, { method: 'POST' });
  amistades();
  const demo = ingresar('u-demo');
  const dos = ingresar('u-dospasos');
  const oyeDos = await socket(dos);

  let r = await pedir('/comunidad/grupos', { metodo: 'POST', token: demo, cuerpo: { nombre: 'x', miembros: ['u-martin'] } });
  assert.equal(r.status, 400, 'not a friend');
  r = await pedir('/comunidad/grupos', { metodo: 'POST', token: demo, cuerpo: { nombre: '  ', miembros: ['u-dospasos'] } });
  assert.equal(r.status, 400, 'blank name');
  r = await pedir('/comunidad/grupos', { metodo: 'POST', token: demo, cuerpo: { nombre: ' Carreras ', miembros: ['u-dospasos'] } });
  assert.equal(r.status, 201);
  const id = r.cuerpo.id;
  await esperar(() => oyeDos.de('grupos').some((m) => m.grupo === id));
  await esperar(() => oyeDos.de('grupo_mensaje').some((m) => m.mensaje.tipo === 'sistema' && m.mensaje.texto === 'demo creó el grupo'));

  const lista = (await pedir('/comunidad/grupos', { token: dos })).cuerpo.grupos;
  assert.deepEqual(lista.find((g) => g.id === id), {
    id,
    nombre: 'Carreras',
    miembros: 2,
    noLeidos: 0,
    ultimoMensaje: lista.find((g) => g.id === id).ultimoMensaje,
    actividad: lista.find((g) => g.id === id).ultimoMensaje.enviado,
  });

  const oyeDemo = await socket(demo);
  oyeDemo.ws.send(JSON.stringify({ tipo: 'escribiendo', grupo: id }));
  await esperar(() => oyeDos.de('grupo_escribiendo').some((m) => m.grupo === id && m.usuario === 'demo'));
  r = await pedir(`/comunidad/grupos/${id}/mensajes`, { metodo: 'POST', token: demo, cuerpo: { texto: 'hola' } });
  assert.equal(r.status, 201);
  await esperar(() => oyeDos.de('grupo_mensaje').some((m) => m.mensaje.id === r.cuerpo.id && m.mensaje.deUsuario === 'demo'));
  assert.equal((await pedir('/comunidad/grupos', { token: dos })).cuerpo.grupos.find((g) => g.id === id).noLeidos, 1);
  await pedir(`/comunidad/grupos/${id}/leido`, { metodo: 'POST', token: dos });
  await esperar(() => oyeDemo.de('grupo_visto').some((m) => m.usuarioId === 'u-dospasos'));

  // Somebody outside the group sees nothing of it.
  const admin = ingresar('u-admin');
  assert.equal((await pedir(`/comunidad/grupos/${id}`, { token: admin })).status, 404);
  oyeDos.ws.close();
  oyeDemo.ws.close();
});

test('roles: admins remove plain members only, the owner names admins, leaving passes ownership on', async () => {
  await fetch(`${base}/__standin/reiniciar`, { method: 'POST' });
  amistades();
  const demo = ingresar('u-demo');
  const dos = ingresar('u-dospasos');
  const admin = ingresar('u-admin');
  const { cuerpo } = await pedir('/comunidad/grupos', { metodo: 'POST', token: demo, cuerpo: { nombre: 'Roles', miembros: ['u-dospasos', 'u-admin'] } });
  const id = cuerpo.id;
  assert.equal((await pedir(`/comunidad/grupos/${id}/admins/u-admin`, { metodo: 'PUT', token: dos, cuerpo: { admin: true } })).status, 403);
  assert.equal((await pedir(`/comunidad/grupos/${id}/admins/u-dospasos`, { metodo: 'PUT', token: demo, cuerpo: { admin: true } })).status, 200);
  assert.equal((await pedir(`/comunidad/grupos/${id}/miembros/u-demo`, { metodo: 'DELETE', token: dos })).status, 403);
  assert.equal((await pedir(`/comunidad/grupos/${id}/miembros/u-dospasos`, { metodo: 'DELETE', token: dos })).status, 403);
  assert.equal((await pedir(`/comunidad/grupos/${id}`, { metodo: 'PATCH', token: admin, cuerpo: { nombre: 'Mío' } })).status, 403);
  assert.equal((await pedir(`/comunidad/grupos/${id}`, { metodo: 'PATCH', token: dos, cuerpo: { nombre: 'x'.repeat(61) } })).status, 400);
  assert.equal((await pedir(`/comunidad/grupos/${id}/miembros/u-admin`, { metodo: 'DELETE', token: dos })).status, 204);

  assert.equal((await pedir(`/comunidad/grupos/${id}/salir`, { metodo: 'POST', token: demo })).status, 204);
  const d = (await pedir(`/comunidad/grupos/${id}`, { token: dos })).cuerpo;
  assert.equal(d.miRol, 'dueno');
  assert.deepEqual(d.miembros.map((m) => m.id), ['u-dospasos']);
  const textos = (await pedir(`/comunidad/grupos/${id}/mensajes`, { token: dos })).cuerpo.mensajes.map((m) => m.texto);
  assert.ok(textos.includes('dospasos ahora es el dueño del grupo'));
});

test('messages page back with antes', async () => {
  await fetch(`${base}/__standin/reiniciar`, { method: 'POST' });
  const demo = ingresar('u-demo');
  const p1 = (await pedir('/comunidad/grupos/g-asado/mensajes', { token: demo })).cuerpo;
  assert.equal(p1.mensajes.length, 30);
  assert.equal(p1.hayMas, true);
  const antes = encodeURIComponent(p1.mensajes.at(-1).enviado);
  const p2 = (await pedir(`/comunidad/grupos/g-asado/mensajes?antes=${antes}`, { token: demo })).cuerpo;
  assert.equal(p2.hayMas, false);
  assert.ok(p2.mensajes.every((m) => m.enviado < p1.mensajes.at(-1).enviado));
  assert.equal(p1.mensajes.length + p2.mensajes.length, s.ctx.estado.grupos[0].mensajes.length);
});

test('attachments: announced for a chat the sender is in, stored whole, carried by a message, seen by members only', async () => {
  await fetch(`${base}/__standin/reiniciar`, { method: 'POST' });
  amistades();
  const demo = ingresar('u-demo');
  const dos = ingresar('u-dospasos');
  const admin = ingresar('u-admin');
  const { cuerpo: g } = await pedir('/comunidad/grupos', { metodo: 'POST', token: demo, cuerpo: { nombre: 'Fotos', miembros: ['u-dospasos'] } });

  const malo = (c) => pedir('/comunidad/adjuntos', { metodo: 'POST', token: demo, cuerpo: { destino: { grupo: g.id }, tipo: 'archivo', nombre: 'a.txt', mime: 'text/plain', bytes: 5, ...c } });
  assert.equal((await malo({ nombre: 'virus.EXE' })).status, 400);
  assert.equal((await malo({ bytes: 25 * 1_048_576 + 1 })).status, 400);
  assert.equal((await malo({ destino: { grupo: 'g-ninguno' } })).status, 403);
  assert.equal((await malo({ destino: { para: 'u-martin' } })).status, 403);

  const r = await malo({ tipo: 'imagen', nombre: 'foto.png', mime: 'image/png', bytes: 8, ancho: 4, alto: 2, miniaturaBytes: 3 });
  assert.equal(r.status, 201);
  const { id, subida, miniatura } = r.cuerpo;
  assert.equal(subida.contentType, 'image/png');
  assert.equal(miniatura.contentType, 'image/webp');
  let m = await pedir(`/comunidad/grupos/${g.id}/mensajes`, { metodo: 'POST', token: demo, cuerpo: { texto: '', adjunto: id } });
  assert.equal(m.status, 409, 'not uploaded yet');
  await fetch(subida.url, { method: 'PUT', body: Buffer.from('PNGDATA!'), headers: { 'Content-Type': 'image/png' } });
  await fetch(miniatura.url, { method: 'PUT', body: Buffer.from('WEB'), headers: { 'Content-Type': 'image/webp' } });
  assert.equal((await pedir(`/comunidad/grupos/${g.id}/mensajes`, { metodo: 'POST', token: dos, cuerpo: { adjunto: id } })).status, 400, 'not the sender');
  m = await pedir(`/comunidad/grupos/${g.id}/mensajes`, { metodo: 'POST', token: demo, cuerpo: { texto: '', adjunto: id } });
  assert.equal(m.status, 201);
  assert.deepEqual(m.cuerpo.adjunto, { id, tipo: 'imagen', nombre: 'foto.png', mime: 'image/png', bytes: 8, ancho: 4, alto: 2, miniatura: true });

  const url = (await pedir(`/comunidad/adjuntos/${id}`, { token: dos })).cuerpo.url;
  assert.equal(Buffer.from(await (await fetch(url)).arrayBuffer()).toString(), 'PNGDATA!');
  const min = (await pedir(`/comunidad/adjuntos/${id}?miniatura=1`, { token: dos })).cuerpo.url;
  assert.equal(await (await fetch(min)).text(), 'WEB');
  assert.equal((await pedir(`/comunidad/adjuntos/${id}`, { token: admin })).status, 404);
});
