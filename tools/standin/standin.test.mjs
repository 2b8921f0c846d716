import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { crearServidor } from './app.mjs';
import { DOSPASOS_SECRETO } from './datos.mjs';
import { codigoTotp } from './totp.mjs';

let s;
let base;
const pedir = (ruta, { metodo = 'GET', cuerpo, token, origen } = {}) =>
  fetch(base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), ...(origen ? { Origin: origen } : {}) },
  });

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());

test('TOTP matches the RFC 6238 SHA-1 vector', () => {
  // Secret "12345678901234567890" in base32, T = 59 s -> 94287082 (last six digits).
  assert.equal(codigoTotp('GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 59_000), '287082');
});

test('sign-in, two-step with trust, then the trusted device skips the second step', async () => {
  const cuerpo = { email: 'dospasos@tarvelan.test', password: 'demo1234', dispositivoId: 'disp-12345678' };
  let r = await pedir('/auth/login', { metodo: 'POST', cuerpo });
  assert.equal(r.status, 403);
  const { error, desafio } = await r.json();
  assert.equal(error, 'requiere_2fa');
  r = await pedir('/auth/2fa/verificar', {
    metodo: 'POST',
    cuerpo: { desafio, codigo: codigoTotp(DOSPASOS_SECRETO), confiar: true },
  });
  assert.equal(r.status, 200);
  const sesion = await r.json();
  assert.ok(sesion.token && sesion.refreshToken && sesion.confianza);
  r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { ...cuerpo, confianza: sesion.confianza } });
  assert.equal(r.status, 200);
  // The same token from another device does not count.
  r = await pedir('/auth/login', {
    metodo: 'POST',
    cuerpo: { ...cuerpo, dispositivoId: 'otro-12345678', confianza: sesion.confianza },
  });
  assert.equal(r.status, 403);
});

test('refresh tokens rotate and expired access tokens get 401', async () => {
  let r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { email: 'demo@tarvelan.test', password: 'demo1234' } });
  const ses = await r.json();
  assert.equal((await pedir('/me', { token: ses.token })).status, 200);
  await pedir('/__standin/tokens/vencer', { metodo: 'POST' });
  assert.equal((await pedir('/me', { token: ses.token })).status, 401);
  r = await pedir('/auth/refresh', { metodo: 'POST', cuerpo: { refreshToken: ses.refreshToken } });
  assert.equal(r.status, 200);
  const nueva = await r.json();
  assert.equal((await pedir('/me', { token: nueva.token })).status, 200);
  r = await pedir('/auth/refresh', { metodo: 'POST', cuerpo: { refreshToken: ses.refreshToken } });
  assert.equal(r.status, 401);
});

test('fault switches: forced status a number of times, closed socket, delay', async () => {
  await pedir('/__standin/fallas', { metodo: 'POST', cuerpo: { ruta: '/health', estado: 503, veces: 1 } });
  assert.equal((await pedir('/health')).status, 503);
  assert.equal((await pedir('/health')).status, 200);
  await pedir('/__standin/fallas', { metodo: 'POST', cuerpo: { ruta: '/health', cerrar: true, veces: 1 } });
  await assert.rejects(pedir('/health'));
  await pedir('/__standin/fallas', { metodo: 'POST', cuerpo: { ruta: '/health', demora: 150, veces: 1 } });
  const t0 = Date.now();
  assert.equal((await pedir('/health')).status, 200);
  assert.ok(Date.now() - t0 >= 140);
});

test('CORS answers the page origins only; control routes refuse pages', async () => {
  const casos = [
    ['tarvelan://localhost', true],
    ['http://127.0.0.1:4173', true],
    ['http://localhost:5199', true],
    ['https://evil.example', false],
    ['http://192.168.0.5:80', false],
  ];
  for (const [origen, ok] of casos) {
    const r = await pedir('/health', { origen });
    assert.equal(r.headers.get('access-control-allow-origin'), ok ? origen : null, origen);
  }
  assert.equal((await pedir('/__standin/registro', { origen: 'http://127.0.0.1:1' })).status, 403);
});

test('the request log records method, path and launcher header', async () => {
  await pedir('/__standin/registro', { metodo: 'DELETE' });
  await fetch(`${base}/games?tipo=todos`, { headers: { 'X-Tarvelan-Launcher': '1.26.0' } });
  const log = await (await pedir('/__standin/registro')).json();
  assert.deepEqual(
    log.map((e) => [e.metodo, e.ruta, e.consulta, e.cabeceras.launcher, e.status]),
    [['GET', '/games', '?tipo=todos', '1.26.0', 200]],
  );
});

test('community socket: auth answers listo, a bad token closes with 4401, the switch closes with a code', async () => {
  const r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { email: 'demo@tarvelan.test', password: 'demo1234' } });
  const { token } = await r.json();
  const abrir = () => new WebSocket(base.replace('http', 'ws') + '/comunidad/ws');
  const esperar = (ws, ev) => new Promise((ok) => ws.once(ev, (...a) => ok(a)));

  const malo = abrir();
  await esperar(malo, 'open');
  malo.send(JSON.stringify({ tipo: 'auth', token: 'x' }));
  const [codigoMalo] = await esperar(malo, 'close');
  assert.equal(codigoMalo, 4401);

  const ws = abrir();
  await esperar(ws, 'open');
  ws.send(JSON.stringify({ tipo: 'auth', token, estado: 'conectado' }));
  const [msg] = await esperar(ws, 'message');
  assert.deepEqual(JSON.parse(String(msg)), { tipo: 'listo' });
  await pedir('/__standin/socket/cerrar', { metodo: 'POST', cuerpo: { codigo: 4000 } });
  const [codigo] = await esperar(ws, 'close');
  assert.equal(codigo, 4000);
});

test('the catalogue speaks the language the client asks for: ribbons and titled pictures', async () => {
  const juegos = async (idioma) =>
    (await (await fetch(`${base}/games?tipo=todos`, idioma ? { headers: { 'Accept-Language': idioma } } : {})).json()).find(
      (j) => j.slug === 'glaciar-eterno',
    );
  const cases = [
    [undefined, 'Actualizado', /GLACIAR<.*>ETERNO</s],
    ['es-AR', 'Actualizado', /GLACIAR<.*>ETERNO</s],
    ['en-US', 'Updated', /ETERNAL<.*>GLACIER</s],
  ];
  for (const [idioma, cinta, rotulo] of cases) {
    const j = await juegos(idioma);
    assert.equal(j.tag, cinta, idioma);
    const tapa = await (await fetch(j.coverUrl)).text();
    assert.match(tapa, rotulo, idioma);
    // Banners carry no title: the page writes its own over them.
    const banner = await (await fetch(j.bannerUrl)).text();
    assert.ok(!/GLACIAR|GLACIER/.test(banner), idioma);
  }
});

test('an English client reads English wherever the server answers by language', async () => {
  const { token } = await (await pedir('/auth/login', { metodo: 'POST', cuerpo: { email: 'demo@tarvelan.test', password: 'demo1234' } })).json();
  const leer = async (ruta, idioma) =>
    (await fetch(base + ruta, { headers: { Authorization: `Bearer ${token}`, ...(idioma ? { 'Accept-Language': idioma } : {}) } })).json();
  const espanol = await leer('/games?tipo=todos');
  const titulos = espanol.map((j) => j.title);
  const cases = [
    // [language, glaciar's subtitle, its genre, hidden achievement, jam vote rule, jam name, a news item's game]
    [undefined, 'Cruzá el hielo antes de que se cierre la grieta', 'Aventura', 'Logro oculto', 'Jugá al menos 15 minutos para votar.', 'Tarvelan Jam de Otoño', 'Glaciar Eterno'],
    ['en-US', 'Cross the ice before the crevasse closes', 'Adventure', 'Hidden achievement', 'Play at least 15 minutes to vote.', 'Autumn Tarvelan Jam', 'Eternal Glacier'],
  ];
  for (const [idioma, subtitulo, genero, oculto, regla, jam, juegoNoticia] of cases) {
    const juegos = await leer('/games?tipo=todos', idioma);
    const glaciar = juegos.find((j) => j.slug === 'glaciar-eterno');
    assert.equal(glaciar.subtitle, subtitulo, idioma);
    assert.equal(glaciar.genre, genero, idioma);
    // Long descriptions and release notes: English ones for an English client, on every title.
    if (idioma) for (const j of juegos) assert.ok(j.details.en?.descripcionLarga && !/Versión|Arreglos|ó/.test(j.versionNotes), j.slug);
    // Every demo title states its languages and controls, named in the client's language.
    for (const j of juegos) {
      assert.ok(j.details.idiomas?.length && j.details.controles?.length, j.slug);
      if (idioma) assert.ok(j.details.idiomas.every((x) => !['Español', 'Inglés'].includes(x.idioma)), j.slug);
    }
    if (idioma) {
      const original = new Map(espanol.map((j) => [j.slug, j]));
      for (const j of juegos) {
        assert.notEqual(j.subtitle, original.get(j.slug).subtitle, j.slug);
        if (j.kind !== 'software') assert.notEqual(j.genre, original.get(j.slug).genre, j.slug);
      }
    }
    const logros = await leer('/games/glaciar-eterno/achievements', idioma);
    assert.equal(logros.find((l) => l.id === 'secreto-cumbre').name, oculto, idioma);
    if (idioma) {
      const nombres = new Set((await leer('/games/glaciar-eterno/achievements')).flatMap((l) => [l.name, l.description]));
      for (const l of logros) assert.ok(!nombres.has(l.name) && !nombres.has(l.description), l.id);
    }
    const otono = await leer('/jams/jam-otono', idioma);
    assert.equal(otono.nombre, jam, idioma);
    assert.ok(otono.entradas.some((e) => e.motivoNoVoto === regla), idioma);
    const noticias = await leer('/noticias', idioma);
    assert.equal(noticias.find((n) => n.id === 'n-glaciar-111').juego.nombre, juegoNoticia, idioma);
    // The English headline never names a game by its Spanish title.
    if (idioma) for (const n of noticias) assert.ok(!titulos.some((t) => n.tituloEn.includes(t)), n.tituloEn);
  }
});
