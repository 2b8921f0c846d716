import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import http from 'node:http';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { WebSocket } from 'ws';
import { crearServidor } from './app.mjs';
import { builds, LOGRO_POR_CANAL } from './armado.mjs';

let s;
let base;
let demo;
let admin;
const pedir = (ruta, { metodo = 'GET', cuerpo, token } = {}) =>
  fetch(base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
const json = async (r) => [r.status, await r.json()];

async function entrar(email, password) {
  const r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { email, password } });
  return (await r.json()).token;
}

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
  demo = await entrar('demo@tarvelan.test', 'demo1234');
  admin = await entrar('admin@tarvelan.test', 'admin1234');
});
after(() => s.cerrar());

test('launch tokens: owned or free games; a removed game answers 410; a paid one not owned 403', async () => {
  const casos = [
    ['glaciar-eterno', demo, 200],
    ['brasas-del-sur', demo, 200],
    ['refugio-austral', demo, 410],
    ['brasas-del-sur', admin, 403],
    ['no-existe', demo, 404],
  ];
  for (const [slug, token, estado] of casos) {
    const [st, c] = await json(await pedir(`/games/${slug}/launch-token`, { metodo: 'POST', token }));
    assert.equal(st, estado, slug);
    if (estado === 200) assert.match(c.token, /^[0-9a-f]{48}$/);
  }
  assert.equal((await pedir('/games/glaciar-eterno/launch-token', { metodo: 'POST' })).status, 401);
});

test('a session end counts from the launch token and unlocks the seeded avatar once', async () => {
  const tokens = s.ctx.estado.jugar.tokens;
  for (const [k, t] of tokens) if (t.slug === 'brasas-del-sur') tokens.delete(k);
  await pedir('/games/brasas-del-sur/launch-token', { metodo: 'POST', token: demo });
  for (const t of tokens.values()) if (t.slug === 'brasas-del-sur') t.desde -= 95_000;
  let [st, c] = await json(await pedir('/games/brasas-del-sur/sesion/fin', { metodo: 'POST', token: demo }));
  assert.equal(st, 200);
  assert.ok(c.segundos >= 95 && c.segundos < 100, String(c.segundos));
  assert.deepEqual(c.nuevos, [{ id: 'av-brasas-yunque', nombre: 'Yunque de brasas' }]);
  [st, c] = await json(await pedir('/games/brasas-del-sur/sesion/fin', { metodo: 'POST', token: demo }));
  assert.deepEqual([st, c.nuevos, c.segundos], [200, [], 0]);
  const control = await (await pedir('/__standin/jugar')).json();
  assert.deepEqual(
    control.sesiones.filter((x) => x.slug === 'brasas-del-sur').map((x) => x.origen),
    ['fin', 'fin'],
  );
});

test('offline sync: achievements and sessions counted once, bad events answered, at most 200', async () => {
  const ev = [
    { id: 'a1', tipo: 'logro', juego: 'glaciar-eterno', codigo: 'velocista', ocurridoEn: '2026-12-01T10:00:00.000Z' },
    { id: 'a2', tipo: 'logro', juego: 'glaciar-eterno', codigo: 'primer-paso', ocurridoEn: '2026-12-01T10:00:00.000Z' },
    { id: 'a3', tipo: 'logro', juego: 'glaciar-eterno', codigo: 'no-existe', ocurridoEn: '2026-12-01T10:00:00.000Z' },
    { id: 's1', tipo: 'sesion', juego: 'glaciar-eterno', inicio: '2026-12-01T10:00:00.000Z', fin: '2026-12-01T11:30:00.000Z' },
    { id: 'x1', tipo: 'sesion', juego: 'nada', inicio: '2026-12-01T10:00:00.000Z', fin: '2026-12-01T11:00:00.000Z' },
    { tipo: 'logro' },
  ];
  let [st, c] = await json(await pedir('/sincronizar/sin-conexion', { metodo: 'POST', token: demo, cuerpo: { eventos: ev } }));
  assert.equal(st, 200);
  assert.deepEqual(c.resultados.map((r) => [r.id, r.ok]), [
    ['a1', true],
    ['a2', true],
    ['a3', false],
    ['s1', true],
    ['x1', false],
  ]);
  // primer-paso was already unlocked: one new achievement.
  assert.equal(c.logros, 1);
  assert.equal(c.segundos, 5400);
  assert.deepEqual(c.avatares, [{ id: 'av-glaciar-cumbre', nombre: 'Cumbre helada' }]);
  assert.equal(s.ctx.estado.logros['u-demo']['glaciar-eterno'].velocista, '2026-12-01T10:00:00.000Z');
  // The new unlock becomes the bell's unread achievement notice, as the open clients receive it.
  const avisosDeLogro = async () =>
    (await (await pedir('/notificaciones', { token: demo })).json()).notificaciones
      .filter((n) => n.tipo === 'logro' && !n.leida)
      .map((n) => [n.datos.logroId, n.datos.juego, n.datos.slug, n.datos.rareza, n.cantidad]);
  assert.deepEqual(await avisosDeLogro(), [['velocista', 'Glaciar Eterno', 'glaciar-eterno', 'legendaria', 1]]);
  // A resend (the answer got lost) counts nothing again.
  [st, c] = await json(await pedir('/sincronizar/sin-conexion', { metodo: 'POST', token: demo, cuerpo: { eventos: ev } }));
  assert.deepEqual([c.logros, c.segundos, c.avatares], [0, 0, []]);
  assert.equal((await avisosDeLogro()).length, 1);
  const muchos = Array.from({ length: 201 }, (_, i) => ({ id: `m${i}`, tipo: 'logro', juego: 'glaciar-eterno', codigo: 'x' }));
  assert.equal((await pedir('/sincronizar/sin-conexion', { metodo: 'POST', token: demo, cuerpo: { eventos: muchos } })).status, 413);
  assert.equal((await pedir('/sincronizar/sin-conexion', { metodo: 'POST', token: demo, cuerpo: {} })).status, 400);
});

test('the socket\'s jugando is recorded per user and cleared when the socket closes', async () => {
  const ws = new WebSocket(`${base.replace('http', 'ws')}/comunidad/ws`);
  await new Promise((ok) => ws.once('open', ok));
  ws.send(JSON.stringify({ tipo: 'auth', token: demo }));
  await new Promise((ok) => ws.once('message', ok));
  ws.send(JSON.stringify({ tipo: 'jugando', juego: 'glaciar-eterno' }));
  const jugando = async () => (await (await pedir('/__standin/jugar')).json()).jugando['u-demo'];
  for (let i = 0; i < 50 && (await jugando()) !== 'glaciar-eterno'; i++) await new Promise((r) => setTimeout(r, 10));
  assert.equal(await jugando(), 'glaciar-eterno');
  ws.close();
  for (let i = 0; i < 50 && (await jugando()) !== null; i++) await new Promise((r) => setTimeout(r, 10));
  assert.equal(await jugando(), null);
});

test('the script game posts its achievement to the local channel with its token, then exits', async () => {
  const b = builds().get(LOGRO_POR_CANAL.slug).get('1.1.0');
  const dir = mkdtempSync(path.join(tmpdir(), 'standin-juego-'));
  const recibidos = [];
  const canal = http.createServer((req, res) => {
    let datos = '';
    req.on('data', (d) => (datos += d));
    req.on('end', () => {
      recibidos.push({ metodo: req.method, ruta: req.url, auth: req.headers.authorization, cuerpo: JSON.parse(datos) });
      res.writeHead(201, { 'Content-Type': 'application/json' }).end('{"ok":true}');
    });
  });
  await new Promise((ok) => canal.listen(0, '127.0.0.1', ok));
  try {
    const exe = path.join(dir, b.executable);
    mkdirSync(path.dirname(exe), { recursive: true });
    writeFileSync(exe, b.porRuta.get(b.executable).guardado);
    chmodSync(exe, 0o755);
    const salida = await new Promise((ok, mal) =>
      execFile(
        exe,
        [],
        {
          env: {
            PATH: process.env.PATH,
            TARVELAN_DEMO_SEGUNDOS: '0',
            TARVELAN_LOCAL_URL: `http://127.0.0.1:${canal.address().port}`,
            TARVELAN_LOCAL_TOKEN: 'token-del-juego',
          },
        },
        (e, out) => (e ? mal(e) : ok(out)),
      ),
    );
    assert.match(salida, /logro: 201/);
    assert.deepEqual(recibidos, [
      { metodo: 'POST', ruta: '/v1/logro', auth: 'Bearer token-del-juego', cuerpo: { codigo: LOGRO_POR_CANAL.codigo } },
    ]);
    // Without the channel it just runs.
    const sola = await new Promise((ok, mal) =>
      execFile(exe, [], { env: { PATH: process.env.PATH, TARVELAN_DEMO_SEGUNDOS: '0' } }, (e, out) => (e ? mal(e) : ok(out))),
    );
    assert.doesNotMatch(sola, /logro/);
    assert.equal(recibidos.length, 1);
  } finally {
    canal.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('review queue: admins only, by platform, blocked ones included, resolved ones left out', async () => {
  assert.equal((await pedir('/admin/revision?plataforma=linux-x64', { token: demo })).status, 403);
  const ids = async (consulta) => (await (await pedir(`/admin/revision${consulta}`, { token: admin })).json()).map((e) => e.id);
  assert.deepEqual(await ids('?plataforma=linux-x64'), ['env-ciudad-03', 'env-glaciar-12', 'env-tormenta-15', 'env-mate-07']);
  assert.deepEqual(await ids(''), ['env-ciudad-03', 'env-glaciar-12', 'env-mate-07', 'env-forja-02']);
  const [, lista] = await json(await pedir('/admin/revision?plataforma=linux-x64', { token: admin }));
  const ciudad = lista[0];
  assert.equal(ciudad.ejecutable, 'bin/ciudad-sumergida.sh');
  assert.ok(ciudad.totalSize > 0 && ciudad.downloadSize > 0);
  await pedir('/__standin/revision/estado', { metodo: 'POST', cuerpo: { id: 'env-glaciar-12', estado: 'publicado' } });
  assert.deepEqual(await ids('?plataforma=linux-x64'), ['env-ciudad-03', 'env-tormenta-15', 'env-mate-07']);
  const [st, d] = await json(await pedir('/admin/envios/env-glaciar-12', { token: admin }));
  assert.equal(st, 200);
  assert.equal(d.estado, 'publicado');
  assert.deepEqual(d.build.carpetaPartidas, { base: 'localappdata', ruta: 'Tarvelan/glaciar-eterno/partidas' });
  assert.equal((await pedir('/admin/envios/nada', { token: admin })).status, 404);
});

test('a review plan serves the real build bytes; a system without a build answers 404', async () => {
  const [st, p] = await json(
    await pedir('/admin/envios/env-ciudad-03/download-urls?plataforma=linux-x64', { metodo: 'POST', token: admin, cuerpo: {} }),
  );
  assert.equal(st, 200);
  assert.equal(p.version, '0.4.0 beta/1');
  assert.equal(p.executable, 'bin/ciudad-sumergida.sh');
  assert.deepEqual(p.savesFolder, { base: 'documentos', ruta: 'Ciudad Sumergida/Partidas' });
  const exe = p.files.find((f) => f.path === p.executable);
  const bytes = Buffer.from(await (await fetch(exe.url)).arrayBuffer());
  assert.equal(bytes.length, exe.storedSize);
  assert.equal(
    (await pedir('/admin/envios/env-forja-02/download-urls?plataforma=linux-x64', { metodo: 'POST', token: admin, cuerpo: {} })).status,
    404,
  );
  assert.equal((await pedir('/admin/envios/env-ciudad-03/download-urls?plataforma=linux-x64', { metodo: 'POST', token: demo })).status, 403);
});

test('the script game stays open like a game: a window until closed, or a minute without a display', async () => {
  const b = builds().get(LOGRO_POR_CANAL.slug).get('1.1.0');
  const dir = mkdtempSync(path.join(tmpdir(), 'standin-juego-'));
  try {
    const exe = path.join(dir, b.executable);
    mkdirSync(path.dirname(exe), { recursive: true });
    writeFileSync(exe, b.porRuta.get(b.executable).guardado);
    chmodSync(exe, 0o755);
    // Stand-ins for the waiting commands record how the game waits instead of waiting.
    const bin = path.join(dir, 'bin-falso');
    mkdirSync(bin);
    // The fake xmessage reads its texts as the real one does, as Latin-1, and writes them as UTF-8.
    for (const cmd of ['sleep', 'xmessage']) {
      writeFileSync(
        path.join(bin, cmd),
        `#!/bin/sh\n{ printf '${cmd}'; for a in "$@"; do printf ' [%s]' "$a"; done; [ "$1" = -center ] && printf ' <%s>' "$(cat)"; } | iconv -f ISO-8859-1 -t UTF-8 >&2\n`,
      );
      chmodSync(path.join(bin, cmd), 0o755);
    }
    const correr = (extra) =>
      new Promise((ok, mal) =>
        execFile(exe, [], { env: { PATH: `${bin}:${process.env.PATH}`, ...extra } }, (e, _out, err) => (e ? mal(e) : ok(err))),
      );
    const casos = [
      [{}, 'sleep [60]'],
      [{ DISPLAY: ':99' }, 'xmessage [-center] [-title] [Glaciar Eterno] [-buttons] [Salir:0] [-file] [-] <Glaciar Eterno 1.1.0\n\nEn marcha. Cerrá esta ventana para salir.>'],
      [{ DISPLAY: ':99', TARVELAN_DEMO_SEGUNDOS: '4' }, 'sleep [4]'],
    ];
    for (const [entorno, esperado] of casos) assert.equal(await correr(entorno), esperado, JSON.stringify(entorno));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
