// Builds, install plans, signed file addresses, byte ranges, achievements, coins and notifications.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocket } from 'ws';
import { crearServidor } from './app.mjs';

const AQUI = path.dirname(fileURLToPath(import.meta.url));
const LINUX = '?plataforma=linux-x64';
let s;
let base;
let demo;

const sha256 = (b) => createHash('sha256').update(b).digest('hex');
const decodificar = (b) => execFileSync('zstd', ['-d', '-c', '-q'], { input: b, maxBuffer: 64 * 1024 * 1024 });

const pedir = (ruta, { metodo = 'GET', cuerpo, token } = {}) =>
  fetch(base + ruta, {
    method: metodo,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
const control = (ruta, cuerpo, metodo = 'POST') => pedir(`/__standin/${ruta}`, { metodo, cuerpo });

async function entrar(email, password = 'demo1234') {
  const r = await pedir('/auth/login', { metodo: 'POST', cuerpo: { email, password } });
  assert.equal(r.status, 200);
  return (await r.json()).token;
}

async function plan(slug, { token = demo, version = 'latest', consulta = LINUX, paths } = {}) {
  return pedir(`/games/${slug}/versions/${version}/download-urls${consulta}`, {
    metodo: 'POST',
    token,
    cuerpo: paths === undefined ? {} : { paths },
  });
}

async function planOk(slug, opciones) {
  const r = await plan(slug, opciones);
  assert.equal(r.status, 200, await r.clone().text());
  return r.json();
}

/** GET with the path sent exactly as written (fetch would normalise dots), keeping whatever body came. */
function crudo(ruta, cabeceras = {}) {
  return new Promise((ok) => {
    const req = http.get(base + '/', { path: ruta, headers: cabeceras }, (res) => {
      const partes = [];
      res.on('data', (p) => partes.push(p));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, cuerpo: Buffer.concat(partes), cortado: false }));
      res.on('aborted', () => ok({ status: res.statusCode, headers: res.headers, cuerpo: Buffer.concat(partes), cortado: true }));
      res.on('error', () => ok({ status: res.statusCode, headers: res.headers, cuerpo: Buffer.concat(partes), cortado: true }));
    });
    req.on('error', (e) => ok({ status: 0, error: e }));
  });
}

const rutaDe = (url) => {
  const u = new URL(url);
  return u.pathname + u.search;
};

before(async () => {
  s = crearServidor();
  await s.escuchar(0);
  base = s.ctx.base;
});
after(() => s.cerrar());
beforeEach(async () => {
  await control('reiniciar');
  demo = await entrar('demo@tarvelan.test');
});

test('manifest and plan describe the bytes served: sizes, digests, stored sizes, zstd and executable bits', async () => {
  const m = await (await pedir(`/games/glaciar-eterno/versions/latest/manifest${LINUX}`)).json();
  const p = await planOk('glaciar-eterno', { consulta: `${LINUX}&motivo=instalacion` });
  assert.equal(m.gameId, 'glaciar-eterno');
  assert.equal(m.version, '1.1.0');
  assert.equal(p.version, '1.1.0');
  assert.equal(p.executable, 'bin/glaciar-eterno.sh');
  assert.deepEqual(p.savesFolder, { base: 'localappdata', ruta: 'Tarvelan/glaciar-eterno/partidas' });
  assert.deepEqual(
    p.files.map((f) => [f.path, f.size, f.sha256, f.storedSize]),
    m.files.map((f) => [f.path, f.size, f.sha256, f.storedSize]),
  );
  assert.equal(p.downloadSize, p.files.reduce((t, f) => t + f.storedSize, 0));
  assert.ok(p.files.some((f) => f.compression === 'zstd') && p.files.some((f) => f.compression !== 'zstd'));
  assert.deepEqual(p.files.filter((f) => f.exec).map((f) => f.path), ['bin/glaciar-eterno.sh']);
  assert.ok(p.files.some((f) => f.path === 'datos/audio/música de fondo.ogg'), 'a name with a blank and an accent');
  for (const f of p.files) {
    const r = await fetch(f.url);
    assert.equal(r.status, 200, f.path);
    assert.equal(r.headers.get('content-type'), 'application/octet-stream');
    const guardado = Buffer.from(await r.arrayBuffer());
    assert.equal(Number(r.headers.get('content-length')), guardado.length);
    assert.equal(guardado.length, f.storedSize, f.path);
    const contenido = f.compression === 'zstd' ? decodificar(guardado) : guardado;
    if (f.compression === 'zstd') assert.ok(guardado.length < contenido.length, `${f.path} is smaller compressed`);
    assert.equal(contenido.length, f.size, f.path);
    assert.equal(sha256(contenido), f.sha256, f.path);
  }
});

test('every built game installs from its plan into a folder where its executable runs', async () => {
  const juegos = (await (await pedir('/games', { token: demo })).json()).concat(
    (await (await pedir('/library', { token: demo })).json()).map((e) => e.game),
  );
  const instalable = (j) => j.platforms.includes('linux-x64') && !j.comingSoon && j.unavailable !== 'eliminado';
  const instalables = [...new Set(juegos.filter(instalable).map((j) => j.slug))];
  assert.ok(instalables.length >= 8, instalables.join());
  const admin = await entrar('admin@tarvelan.test', 'admin1234');
  const raiz = mkdtempSync(path.join(tmpdir(), 'standin-instalar-'));
  try {
    for (const slug of instalables) {
      // Paid games demo lacks are owned by admin.
      const p = await planOk(slug, { token: (await plan(slug)).status === 200 ? demo : admin });
      const dir = path.join(raiz, slug);
      for (const f of p.files) {
        const guardado = Buffer.from(await (await fetch(f.url)).arrayBuffer());
        const destino = path.join(dir, ...f.path.split('/'));
        mkdirSync(path.dirname(destino), { recursive: true });
        writeFileSync(destino, f.compression === 'zstd' ? decodificar(guardado) : guardado);
        if (f.exec) chmodSync(destino, 0o755);
      }
      for (const l of p.links ?? []) symlinkSync(l.target, path.join(dir, l.path));
      const salida = execFileSync(path.join(dir, ...p.executable.split('/')), p.launchArgs ?? [], {
        env: { ...process.env, TARVELAN_DEMO_SEGUNDOS: '0' },
        encoding: 'utf8',
      });
      assert.match(salida, new RegExp(`${p.version} en marcha`), slug);
      if (p.launchArgs) assert.match(salida, /argumentos: --modo ventana/);
      if (p.links) assert.equal(execFileSync(path.join(dir, 'jugar'), { env: { ...process.env, TARVELAN_DEMO_SEGUNDOS: '0' } }).length > 0, true);
    }
  } finally {
    rmSync(raiz, { recursive: true, force: true });
  }
  // One game has a hundred files in nested folders.
  const orbital = await (await pedir(`/games/estacion-orbital/versions/latest/manifest${LINUX}`)).json();
  assert.ok(orbital.files.length >= 100);
  assert.ok(orbital.files.some((f) => f.path.split('/').length >= 5));
});

test('plans carry launch arguments and links where the game has them', async () => {
  assert.deepEqual((await planOk('brasas-del-sur')).launchArgs, ['--modo', 'ventana']);
  assert.deepEqual((await planOk('tormenta-pampa')).links, [{ path: 'jugar', target: 'bin/tormenta-pampa.sh' }]);
  const sin = await planOk('paleta-viva');
  assert.equal('links' in sin || 'launchArgs' in sin || 'savesFolder' in sin, false);
  assert.ok(sin.files.some((f) => f.size === 0 && f.sha256 === sha256(Buffer.alloc(0))), 'an empty file');
});

test('byte ranges: 206 with Content-Range, 416 past the end, whole file otherwise', async () => {
  const p = await planOk('glaciar-eterno');
  const f = p.files.find((x) => x.path === 'datos/paquete-principal.pak');
  const entero = Buffer.from(await (await fetch(f.url)).arrayBuffer());
  const n = entero.length;
  const casos = [
    ['bytes=0-', 206, 0, n - 1],
    ['bytes=10-19', 206, 10, 19],
    [`bytes=${n - 7}-`, 206, n - 7, n - 1],
    ['bytes=-5', 206, n - 5, n - 1],
    [`bytes=100-${n + 50}`, 206, 100, n - 1],
    [`bytes=${n}-`, 416],
    [`bytes=${n + 10}-${n + 20}`, 416],
    ['bytes=abc', 200],
    ['bytes=20-10', 200],
    ['bytes=0-1,5-6', 200],
    [undefined, 200],
  ];
  for (const [rango, status, desde, hasta] of casos) {
    const r = await crudo(rutaDe(f.url), rango ? { Range: rango } : {});
    assert.equal(r.status, status, rango);
    if (status === 206) {
      assert.equal(r.headers['content-range'], `bytes ${desde}-${hasta}/${n}`, rango);
      assert.equal(Number(r.headers['content-length']), hasta - desde + 1);
      assert.ok(r.cuerpo.equals(entero.subarray(desde, hasta + 1)), rango);
    } else if (status === 416) {
      assert.equal(r.headers['content-range'], `bytes */${n}`);
      assert.equal(r.cuerpo.length, 0);
    } else {
      assert.ok(r.cuerpo.equals(entero), String(rango));
    }
  }
  // The log keeps the Range header of file requests.
  const log = await (await control('registro', undefined, 'GET')).json();
  assert.ok(log.some((e) => e.ruta.startsWith('/archivos/') && e.cabeceras.rango === 'bytes=10-19' && e.status === 206));
});

test('signed addresses: tampered path, expiry or signature and expired addresses answer 403', async () => {
  const p = await planOk('glaciar-eterno');
  const f = p.files.find((x) => x.path === 'datos/config.ini');
  const otro = p.files.find((x) => x.path === 'LEEME.txt');
  const u = new URL(f.url);
  const firma = u.searchParams.get('firma');
  const vence = u.searchParams.get('vence');
  const casos = [
    ['same address', rutaDe(f.url), 200],
    ['another file under its signature', `${new URL(otro.url).pathname}?vence=${vence}&firma=${firma}`, 403],
    ['another version', `${u.pathname.replace('1.1.0', '1.0.0')}${u.search}`, 403],
    ['later expiry', `${u.pathname}?vence=${Number(vence) + 1}&firma=${firma}`, 403],
    ['changed signature', `${u.pathname}?vence=${vence}&firma=${(firma[0] === 'a' ? 'b' : 'a') + firma.slice(1)}`, 403],
    ['upper-case signature', `${u.pathname}?vence=${vence}&firma=${firma.toUpperCase()}`, 403],
    ['no signature', `${u.pathname}?vence=${vence}`, 403],
    ['no expiry', `${u.pathname}?firma=${firma}`, 403],
  ];
  for (const [nombre, ruta, status] of casos) {
    const r = await crudo(ruta);
    assert.equal(r.status, status, nombre);
    if (status === 403) assert.equal(JSON.parse(r.cuerpo).error, 'firma_invalida', nombre);
  }
});

test('expiry switch: born-expired plans, the next n plans, a short lifetime', async () => {
  const vencida = async (p) => {
    const r = await fetch(p.files[0].url);
    return r.status === 403 && (await r.json()).error === 'url_vencida';
  };
  await control('urls', { vencidas: true });
  assert.equal(await vencida(await planOk('glaciar-eterno')), true);
  assert.equal(await vencida(await planOk('glaciar-eterno')), true);
  await control('urls', { vencidas: false, vencerProximos: 2 });
  const seguidas = [];
  for (let i = 0; i < 3; i++) seguidas.push(await vencida(await planOk('glaciar-eterno')));
  assert.deepEqual(seguidas, [true, true, false]);
  const r = await control('urls', { duracionMs: 50 });
  assert.deepEqual(await r.json(), { duracionMs: 50, vencidas: false, vencerProximos: 0 });
  const corta = await planOk('glaciar-eterno');
  await new Promise((ok) => setTimeout(ok, 80));
  assert.equal(await vencida(corta), true);
  // A reset goes back to ten minutes.
  await control('reiniciar');
  demo = await entrar('demo@tarvelan.test');
  const u = new URL((await planOk('glaciar-eterno')).files[0].url);
  assert.ok(Number(u.searchParams.get('vence')) - Date.now() > 9 * 60_000);
});

test('a plan with paths lists only those files; unknown or hostile paths are refused', async () => {
  const pedidos = ['datos/config.ini', 'datos/niveles/nivel-01.map', 'datos/config.ini'];
  const p = await planOk('glaciar-eterno', { paths: pedidos, consulta: `${LINUX}&motivo=reparacion` });
  assert.deepEqual(p.files.map((f) => f.path), ['datos/config.ini', 'datos/niveles/nivel-01.map']);
  assert.equal(p.downloadSize, p.files.reduce((t, f) => t + f.storedSize, 0));
  assert.deepEqual((await planOk('glaciar-eterno', { paths: [] })).files, []);
  const malos = [
    ['../datos/config.ini'],
    ['datos/../datos/config.ini'],
    ['/datos/config.ini'],
    ['datos/config.ini\u0000.txt'],
    [''],
    ['datos\\config.ini'],
    ['datos/niveles/nivel-03.map'], // only in 1.0.0
    'datos/config.ini',
    [7],
  ];
  for (const paths of malos) {
    const r = await plan('glaciar-eterno', { paths });
    assert.equal(r.status, 400, JSON.stringify(paths));
    assert.match((await r.json()).message, /[áéíóú]|no es|válid/);
  }
  assert.equal((await plan('glaciar-eterno', { consulta: `${LINUX}&motivo=capricho` })).status, 400);
});

test('the second version changes, adds and removes files; an update fetches only what changed', async () => {
  const manifiesto = async (v) => (await (await pedir(`/games/glaciar-eterno/versions/${v}/manifest${LINUX}`)).json()).files;
  const viejo = new Map((await manifiesto('1.0.0')).map((f) => [f.path, f.sha256]));
  const nuevo = new Map((await manifiesto('1.1.0')).map((f) => [f.path, f.sha256]));
  const cambiados = [...nuevo].filter(([p, d]) => viejo.has(p) && viejo.get(p) !== d).map(([p]) => p);
  const agregados = [...nuevo.keys()].filter((p) => !viejo.has(p));
  const quitados = [...viejo.keys()].filter((p) => !nuevo.has(p));
  assert.deepEqual(cambiados.sort(), ['bin/glaciar-eterno.sh', 'datos/config.ini', 'datos/niveles/nivel-02.map']);
  assert.deepEqual(agregados.sort(), ['datos/niveles/nivel-04.map', 'datos/parche-1.1.0.txt']);
  assert.deepEqual(quitados, ['datos/niveles/nivel-03.map']);
  assert.equal(viejo.get('datos/paquete-principal.pak'), nuevo.get('datos/paquete-principal.pak'));

  // Published 1.0.0 first: the catalogue and "latest" follow; then 1.1.0 comes out.
  await control('publicar', { slug: 'glaciar-eterno', version: '1.0.0' });
  const catalogo = async () => (await (await pedir('/games')).json()).find((j) => j.slug === 'glaciar-eterno');
  assert.equal((await catalogo()).version, '1.0.0');
  assert.equal((await planOk('glaciar-eterno')).version, '1.0.0');
  assert.equal((await control('publicar', { slug: 'glaciar-eterno', version: '9.9.9' })).status, 400);
  const obligatoria = async () => (await (await pedir(`/games/glaciar-eterno/versions/latest/manifest${LINUX}`)).json()).obligatoria;
  assert.equal(await obligatoria(), false);
  await control('publicar', { slug: 'glaciar-eterno', version: '1.1.0', obligatoria: true });
  assert.equal(await obligatoria(), true);
  await control('publicar', { slug: 'glaciar-eterno', version: null });
  assert.equal((await catalogo()).version, '1.1.0');
  assert.equal(await obligatoria(), false);

  await control('registro', undefined, 'DELETE');
  const p = await planOk('glaciar-eterno', { paths: [...cambiados, ...agregados], consulta: `${LINUX}&motivo=actualizacion` });
  for (const f of p.files) assert.equal((await fetch(f.url)).status, 200);
  const log = await (await control('registro', undefined, 'GET')).json();
  const bajados = log.filter((e) => e.ruta.startsWith('/archivos/')).map((e) => decodeURIComponent(e.ruta.split('/').slice(4).join('/')));
  assert.deepEqual(bajados.sort(), [...cambiados, ...agregados].sort());
});

test('who may ask for what: licence, sign-in, removed, hidden, platform, version', async () => {
  const dos = await entrar('admin@tarvelan.test', 'admin1234');
  const casos = [
    ['paid, not owned', 'estacion-orbital', {}, 403, /no está en tu biblioteca/],
    ['free, not owned', 'cuaderno-tactico', {}, 200],
    ['owned', 'brasas-del-sur', {}, 200],
    ['not signed in', 'glaciar-eterno', { token: null }, 401],
    ['removed from the platform', 'refugio-austral', {}, 410, /eliminado/],
    ['hidden, developer', 'ciudad-sumergida', {}, 200],
    ['hidden, someone else', 'ciudad-sumergida', { token: dos }, 404],
    ['Windows-only game', 'forja-de-titanes', {}, 404, /no tiene versión para Linux/],
    ['Windows client (empty platform)', 'glaciar-eterno', { consulta: '?plataforma=' }, 404, /Windows/],
    ['no platform query', 'glaciar-eterno', { consulta: '' }, 404, /Windows/],
    ['macOS build', 'sintonia', { token: dos, consulta: '?plataforma=macos-x64' }, 404, /macOS \(Intel\)/],
    ['unknown version', 'glaciar-eterno', { version: '7.0.0' }, 404, /versión 7\.0\.0/],
    ['older version by number', 'glaciar-eterno', { version: '1.0.0' }, 200],
    ['coming soon', 'farol-perdido', {}, 404, /todavía no tiene/],
    ['unknown game', 'no-existe', {}, 404],
  ];
  for (const [nombre, slug, opciones, status, texto] of casos) {
    const r = await plan(slug, { token: demo, ...opciones });
    assert.equal(r.status, status, nombre);
    if (texto) assert.match((await r.json()).message, texto, nombre);
  }
  // The manifest needs no sign-in for a game in the store.
  assert.equal((await pedir(`/games/glaciar-eterno/versions/1.0.0/manifest${LINUX}`)).status, 200);
  assert.equal((await pedir(`/games/ciudad-sumergida/versions/latest/manifest${LINUX}`)).status, 404);
  assert.equal((await pedir(`/games/ciudad-sumergida/versions/latest/manifest${LINUX}`, { token: demo })).status, 200);
});

test('hostile slugs, versions and file paths never reach outside a build nor stop the server', async () => {
  const p = await planOk('glaciar-eterno');
  const q = new URL(p.files[0].url).search;
  const casos = [
    [`/archivos/glaciar-eterno/1.1.0/../../../../etc/passwd${q}`, 404],
    [`/archivos/glaciar-eterno/1.1.0/%2e%2e/%2e%2e/etc/passwd${q}`, 403],
    [`/archivos/glaciar-eterno/1.1.0/..%2F..%2F..%2Fetc%2Fpasswd${q}`, 403],
    [`/archivos/glaciar-eterno/1.1.0/%2Fetc%2Fpasswd${q}`, 403],
    [`/archivos/glaciar-eterno/1.1.0//etc/passwd${q}`, 403],
    [`/archivos/glaciar-eterno/1.1.0/datos%00/config.ini${q}`, 403],
    [`/archivos/%zz/1.1.0/datos/config.ini${q}`, 400],
    [`/archivos/glaciar-eterno${q}`, 403],
    ['/games/%zz/versions/latest/manifest?plataforma=linux-x64', 400],
    ['/games/..%2F..%2Fetc/versions/latest/manifest?plataforma=linux-x64', 404],
    ['/games/glaciar-eterno/versions/..%2F1.0.0/manifest?plataforma=linux-x64', 404],
    ['/games/glaciar-eterno/versions/latest/manifest?plataforma=..%2Flinux-x64', 404],
    ['/games/glaciar-eterno%00/versions/latest/manifest?plataforma=linux-x64', 404],
    ['/covers/%2e%2e%2Fdatos.mjs', 404],
  ];
  for (const [ruta, status] of casos) {
    const r = await crudo(ruta);
    assert.equal(r.status, status, ruta);
    assert.doesNotMatch(r.cuerpo.toString('latin1'), /root:|import /, ruta);
  }
  assert.equal((await pedir('/health')).status, 200);
});

test('fault switches on file downloads: cut mid-body, slow body, forced status; each logged', async () => {
  const p = await planOk('glaciar-eterno');
  const f = p.files.find((x) => x.path === 'datos/paquete-principal.pak');
  const ruta = rutaDe(f.url);
  await control('fallas', { ruta: '/archivos/glaciar-eterno/', cortarTras: 1000, veces: 1 });
  const cortada = await crudo(ruta);
  assert.equal(cortada.status, 200);
  assert.equal(Number(cortada.headers['content-length']), f.storedSize);
  assert.equal(cortada.cortado, true);
  assert.equal(cortada.cuerpo.length, 1000);
  // A resume from where it stopped finishes the file.
  const resto = await crudo(ruta, { Range: 'bytes=1000-' });
  assert.equal(resto.status, 206);
  assert.equal(sha256(Buffer.concat([cortada.cuerpo, resto.cuerpo])), f.sha256);

  await control('fallas', { ruta: '/archivos/', cortarTras: 0, veces: 1 });
  const nada = await crudo(ruta, { Range: 'bytes=5-' });
  assert.equal(nada.cortado || nada.status === 0, true);
  assert.equal(nada.cuerpo?.length ?? 0, 0);

  await control('fallas', { ruta: '/archivos/', velocidad: 4 * 1024 * 1024, veces: 1 });
  const lenta = await crudo(ruta);
  assert.equal(lenta.cortado, false);
  assert.equal(sha256(lenta.cuerpo), f.sha256);

  await control('fallas', { ruta: '/archivos/', estado: 503, veces: 1 });
  assert.equal((await crudo(ruta)).status, 503);
  assert.equal((await crudo(ruta)).status, 200);

  const log = await (await control('registro', undefined, 'GET')).json();
  const archivos = log.filter((e) => e.ruta.startsWith('/archivos/'));
  assert.deepEqual(
    archivos.map((e) => [e.cabeceras.rango, e.status]),
    [[null, 200], ['bytes=1000-', 206], ['bytes=5-', 206], [null, 200], [null, 503], [null, 200]],
  );
});

test('finished downloads are recorded; a bad report is refused', async () => {
  const informe = (cuerpo, token = demo) => pedir('/games/glaciar-eterno/descarga-terminada', { metodo: 'POST', cuerpo, token });
  assert.equal((await informe({ version: '1.1.0', plataforma: 'linux-x64', motivo: 'instalacion' })).status, 204);
  assert.equal((await informe({ version: '1.1.0', plataforma: 'linux-x64', motivo: 'otra' })).status, 400);
  assert.equal((await informe({ version: '3.0.0', plataforma: 'linux-x64', motivo: 'actualizacion' })).status, 400);
  assert.equal((await informe({ version: '1.1.0', plataforma: 'linux-x64', motivo: 'instalacion' }, null)).status, 401);
  const hechas = await (await control('descargas', undefined, 'GET')).json();
  assert.deepEqual(
    hechas.map(({ usuarioId, slug, version, plataforma, motivo }) => ({ usuarioId, slug, version, plataforma, motivo })),
    [{ usuarioId: 'u-demo', slug: 'glaciar-eterno', version: '1.1.0', plataforma: 'linux-x64', motivo: 'instalacion' }],
  );
});

test('builds are the same bytes in another process, so a restarted server matches installed games', async () => {
  const clave = (f) => `${f.path}:${f.sha256}:${f.storedSize}`;
  const manifiesto = await (await pedir(`/games/glaciar-eterno/versions/latest/manifest${LINUX}`)).json();
  const aqui = manifiesto.files.map(clave);
  const programa = [
    "const { builds } = await import('./armado.mjs');",
    "const b = builds().get('glaciar-eterno').get('1.1.0');",
    'console.log(JSON.stringify(b.archivos.map((a) => `${a.path}:${a.sha256}:${a.storedSize}`)));',
  ].join('\n');
  const alla = execFileSync(process.execPath, ['--input-type=module', '-e', programa], { cwd: AQUI, encoding: 'utf8' });
  assert.deepEqual(JSON.parse(alla), aqui);
});

test('catalogue: the store hides hidden and removed games, the owner still gets them; sizes and versions come from the builds', async () => {
  const tienda = await (await pedir('/games')).json();
  const biblioteca = await (await pedir('/library', { token: demo })).json();
  assert.equal(tienda.some((j) => j.unavailable), false);
  assert.deepEqual(
    biblioteca.filter((e) => e.game.unavailable).map((e) => [e.game.slug, e.game.unavailable, e.licencia]),
    [['ciudad-sumergida', 'oculto', 'desarrollador'], ['refugio-austral', 'eliminado', 'compra']],
  );
  assert.ok(biblioteca.length >= 6 && biblioteca.length <= 8);
  assert.deepEqual([...new Set(tienda.map((j) => j.theme))].sort(), ['ember', 'fire', 'ice', 'lantern', 'scifi', 'storm']);
  const m = await (await pedir(`/games/glaciar-eterno/versions/latest/manifest${LINUX}`)).json();
  const glaciar = tienda.find((j) => j.slug === 'glaciar-eterno');
  assert.equal(glaciar.sizeBytes, m.files.reduce((t, f) => t + f.size, 0));
  for (const j of tienda) {
    for (const url of [j.coverUrl, j.details.logo.url, ...j.details.capturas.flatMap((c) => [c.url, c.miniatura])]) {
      const r = await fetch(url);
      assert.equal(r.status, 200, url);
      assert.equal(r.headers.get('content-type'), 'image/svg+xml');
    }
  }
  // Adding to the library: free yes, paid or removed no.
  const agregar = (slug) => pedir(`/library/${slug}`, { metodo: 'POST', token: demo });
  assert.deepEqual(
    [await agregar('cuaderno-tactico'), await agregar('sintonia'), await agregar('refugio-austral'), await agregar('ciudad-sumergida')].map((r) => r.status),
    [201, 402, 201, 201], // the last two are already owned
  );
  const dos = await entrar('admin@tarvelan.test', 'admin1234');
  assert.equal((await pedir('/library/refugio-austral', { metodo: 'POST', token: dos })).status, 410);
  assert.equal((await pedir('/library/ciudad-sumergida', { metodo: 'POST', token: dos })).status, 404);
});

test('achievements: unlocks and dates for the user, hidden ones stay secret until unlocked, inactive ones flagged', async () => {
  const lista = await (await pedir('/games/glaciar-eterno/achievements', { token: demo })).json();
  const por = Object.fromEntries(lista.map((l) => [l.id, l]));
  assert.deepEqual(
    lista.filter((l) => l.unlocked).map((l) => l.id),
    ['primer-paso', 'sin-frio', 'fotografo', 'practica'],
  );
  assert.equal(por['primer-paso'].unlockedAt, '2025-02-01T10:42:00.000Z');
  assert.equal(por.cartografo.unlockedAt, null);
  assert.equal(por['secreto-cumbre'].hidden, true);
  assert.equal(por['secreto-cumbre'].name, 'Logro oculto');
  assert.equal(por['secreto-cumbre'].iconUrl, undefined);
  assert.equal(por.practica.active, false);
  assert.equal(por.fotografo.iconUrl, undefined);
  assert.deepEqual(
    [...new Set(lista.map((l) => l.rarity))].sort(),
    ['comun', 'epica', 'legendaria', 'poco_comun', 'rara'],
  );
  const icono = await fetch(por['primer-paso'].icon64Url);
  assert.equal(icono.status, 200);
  assert.match(await icono.text(), /width="64"/);
  // The catalogue counts the user's active unlocks only; without a session nothing is unlocked.
  const logros = async (token) => (await (await pedir('/games', { token })).json()).find((j) => j.slug === 'glaciar-eterno').achievements;
  assert.deepEqual(await logros(demo), { unlocked: 3, total: 7 });
  assert.deepEqual(await logros(undefined), { unlocked: 0, total: 7 });
  const anonimo = await (await pedir('/games/glaciar-eterno/achievements')).json();
  assert.equal(anonimo.some((l) => l.unlocked), false);
  assert.equal((await pedir('/games/ciudad-sumergida/achievements')).status, 404);
});

test('news of a game and the coin balance', async () => {
  const noticias = await (await pedir('/games/glaciar-eterno/news')).json();
  assert.deepEqual(noticias.map((n) => n.id), ['n-glaciar-110', 'n-glaciar-lanzamiento']);
  assert.equal(noticias[0].juego.slug, 'glaciar-eterno');
  assert.equal(noticias[0].title, noticias[0].titulo);
  assert.deepEqual(await (await pedir('/games/estacion-orbital/news')).json(), []);
  assert.equal((await pedir('/coins')).status, 401);
  assert.deepEqual(await (await pedir('/coins', { token: demo })).json(), {
    saldo: { total: '1250', compradas: '1000', regalo: '250', texto: '1.250 TVC' },
  });
  const admin = await entrar('admin@tarvelan.test', 'admin1234');
  assert.equal((await (await pedir('/coins', { token: admin })).json()).saldo.total, '50000');
});

test('notifications: seeded kinds and days, mark read by id or all, delete, never another user’s', async () => {
  const lista = async (token = demo) => (await (await pedir('/notificaciones', { token })).json()).notificaciones;
  const todas = await lista();
  const tipos = new Set(todas.map((n) => n.tipo));
  for (const t of ['mensaje', 'solicitud', 'foro_respuesta', 'logro', 'noticia', 'juego_actualizacion', 'medio_megusta', 'mencion', 'avatar']) {
    assert.ok(tipos.has(t), t);
  }
  const fechas = todas.map((n) => n.fecha);
  assert.deepEqual(fechas, [...fechas].sort().reverse(), 'newest first');
  const dia = (t) => new Date(t).setHours(0, 0, 0, 0);
  const dias = new Set(todas.map((n) => Math.round((dia(Date.now()) - dia(Date.parse(n.fecha))) / 86_400_000)));
  assert.ok(dias.has(0) && dias.has(1) && [...dias].some((d) => d >= 5), [...dias].join());
  assert.ok(todas.every((n) => Date.parse(n.fecha) <= Date.now()));
  assert.ok(todas.some((n) => n.leida) && todas.some((n) => !n.leida));
  assert.ok(todas.some((n) => n.cantidad > 1));

  const [a, b] = todas.filter((n) => !n.leida);
  assert.equal((await pedir('/notificaciones/leer', { metodo: 'POST', token: demo, cuerpo: { ids: [a.id] } })).status, 204);
  let ahora = await lista();
  assert.equal(ahora.find((n) => n.id === a.id).leida, true);
  assert.equal(ahora.find((n) => n.id === b.id).leida, false);
  assert.equal((await pedir('/notificaciones/leer', { metodo: 'POST', token: demo, cuerpo: { ids: 'todas' } })).status, 400);
  await pedir('/notificaciones/leer', { metodo: 'POST', token: demo, cuerpo: {} });
  assert.equal((await lista()).every((n) => n.leida), true);

  const admin = await entrar('admin@tarvelan.test', 'admin1234');
  assert.equal((await pedir(`/notificaciones/${b.id}`, { metodo: 'DELETE', token: admin })).status, 404);
  await pedir('/notificaciones/leer', { metodo: 'POST', token: admin, cuerpo: { ids: [a.id] } });
  assert.equal((await pedir(`/notificaciones/${b.id}`, { metodo: 'DELETE', token: demo })).status, 204);
  ahora = await lista();
  assert.equal(ahora.some((n) => n.id === b.id), false);
  assert.equal(ahora.length, todas.length - 1);
  assert.equal((await pedir(`/notificaciones/${b.id}`, { metodo: 'DELETE', token: demo })).status, 404);
  assert.equal((await pedir('/notificaciones')).status, 401);
});

test('a notification from the control route is stored and pushed to that user’s sockets only', async () => {
  const admin = await entrar('admin@tarvelan.test', 'admin1234');
  const abrir = async (token) => {
    const ws = new WebSocket(base.replace('http', 'ws') + '/comunidad/ws');
    const mensajes = [];
    ws.on('message', (d) => mensajes.push(JSON.parse(String(d))));
    await new Promise((ok) => ws.once('open', ok));
    ws.send(JSON.stringify({ tipo: 'auth', token }));
    while (!mensajes.some((m) => m.tipo === 'listo')) await new Promise((ok) => setTimeout(ok, 10));
    return { ws, mensajes };
  };
  const [uno, dos, otro] = [await abrir(demo), await abrir(demo), await abrir(admin)];
  const r = await control('notificar', {
    usuario: 'demo@tarvelan.test',
    notificacion: {
      tipo: 'logro',
      texto: '¡Logro desbloqueado! «Cartógrafo» (Glaciar Eterno)',
      datos: { nombre: 'Cartógrafo', juego: 'Glaciar Eterno', slug: 'glaciar-eterno', rareza: 'rara' },
    },
  });
  assert.equal(r.status, 200);
  const { notificacion, enviadas } = await r.json();
  assert.equal(enviadas, 2);
  assert.equal(notificacion.cantidad, 1);
  assert.equal(notificacion.leida, false);
  while (uno.mensajes.length < 2 || dos.mensajes.length < 2) await new Promise((ok) => setTimeout(ok, 10));
  assert.deepEqual(uno.mensajes[1], { tipo: 'notificacion', notificacion });
  assert.deepEqual(dos.mensajes[1], { tipo: 'notificacion', notificacion });
  assert.deepEqual(otro.mensajes.map((m) => m.tipo), ['listo']);
  const primera = (await (await pedir('/notificaciones', { token: demo })).json()).notificaciones[0];
  assert.deepEqual(primera, notificacion);
  // By id, replacing an existing one.
  const r2 = await control('notificar', { usuario: 'u-demo', notificacion: { id: notificacion.id, tipo: 'logro', cantidad: 2 } });
  assert.equal((await r2.json()).notificacion.cantidad, 2);
  const despues = (await (await pedir('/notificaciones', { token: demo })).json()).notificaciones;
  assert.equal(despues.filter((n) => n.id === notificacion.id).length, 1);
  assert.equal((await control('notificar', { usuario: 'nadie@x', notificacion: { tipo: 'logro' } })).status, 404);
  assert.equal((await control('notificar', { usuario: 'u-demo', notificacion: {} })).status, 400);
  for (const c of [uno, dos, otro]) c.ws.close();
});

test('control routes added by modules refuse pages', async () => {
  for (const ruta of ['urls', 'publicar', 'notificar']) {
    const r = await fetch(`${base}/__standin/${ruta}`, { method: 'POST', body: '{}', headers: { Origin: 'http://127.0.0.1:1' } });
    assert.equal(r.status, 403, ruta);
  }
});
