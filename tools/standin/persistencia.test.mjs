import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { codificar, decodificar } from './persistencia.mjs';

test('any state shape comes back as it was, shared objects included', () => {
  const compartido = { nombre: 'ana' };
  const estado = {
    lista: [compartido, compartido, 1, 'x', null, undefined, true],
    mapa: new Map([['t1', { usuarioId: 'u-1', vence: 5 }], [7, compartido]]),
    conjunto: new Set(['a', 'b']),
    bytes: Buffer.from([0, 1, 2, 255]),
    fecha: new Date('2025-01-02T03:04:05.000Z'),
    raros: [NaN, Infinity, -0, 10n],
  };
  estado.yo = estado;
  const vuelta = decodificar(JSON.parse(JSON.stringify(codificar(estado))));
  assert.equal(vuelta.lista[0], vuelta.lista[1]);
  assert.equal(vuelta.mapa.get(7), vuelta.lista[0]);
  assert.equal(vuelta.yo, vuelta);
  assert.deepEqual(vuelta.mapa.get('t1'), { usuarioId: 'u-1', vence: 5 });
  assert.deepEqual([...vuelta.conjunto], ['a', 'b']);
  assert.ok(Buffer.isBuffer(vuelta.bytes));
  assert.deepEqual([...vuelta.bytes], [0, 1, 2, 255]);
  assert.equal(vuelta.fecha.toISOString(), '2025-01-02T03:04:05.000Z');
  assert.equal(vuelta.lista.length, 7);
  assert.equal(vuelta.lista[5], undefined);
  assert.ok(Number.isNaN(vuelta.raros[0]));
  assert.equal(vuelta.raros[1], Infinity);
  assert.equal(vuelta.raros[3], 10n);
});

// The real server process, started and stopped as the run command does.
function arrancar(archivo) {
  return new Promise((ok, mal) => {
    const p = spawn(process.execPath, [join(import.meta.dirname, 'server.mjs'), '--port', '0', '--estado', archivo], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let salida = '';
    p.stdout.on('data', (d) => {
      salida += d;
      const m = salida.match(/escuchando en (http:\/\/[^ ]+)/);
      if (m) ok({ p, base: m[1] });
    });
    p.once('exit', (c) => mal(new Error(`el servidor terminó (${c})`)));
  });
}
const parar = ({ p }) =>
  new Promise((ok) => {
    p.removeAllListeners('exit');
    p.once('exit', ok);
    p.kill('SIGTERM');
  });

test('accounts and sessions survive a restart; a broken file starts fresh', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'standin-estado-'));
  const archivo = join(dir, 'datos', 'estado.json');
  try {
    let s = await arrancar(archivo);
    const registro = await fetch(`${s.base}/auth/register`, {
      method: 'POST',
      body: JSON.stringify({ username: 'nueva', email: 'nueva@tarvelan.test', password: 'clave1234', acceptTerms: true }),
    });
    assert.equal(registro.status, 201);
    const { token, refreshToken } = await registro.json();
    await parar(s);
    assert.equal(statSync(archivo).mode & 0o777, 0o600);
    assert.equal(existsSync(`${archivo}.tmp`), false);

    s = await arrancar(archivo);
    const yo = await fetch(`${s.base}/me`, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(yo.status, 200);
    assert.equal((await yo.json()).username, 'nueva');
    const refresco = await fetch(`${s.base}/auth/refresh`, { method: 'POST', body: JSON.stringify({ refreshToken }) });
    assert.equal(refresco.status, 200);
    // The seed accounts are still there beside the new one.
    const demo = await fetch(`${s.base}/auth/login`, {
      method: 'POST',
      body: JSON.stringify({ email: 'demo@tarvelan.test', password: 'demo1234', dispositivoId: 'disp-12345678' }),
    });
    assert.equal(demo.status, 200);
    await parar(s);
    assert.match(readFileSync(archivo, 'utf8'), /nueva@tarvelan\.test/);

    writeFileSync(archivo, '{"v":1,"estado":');
    s = await arrancar(archivo);
    const viejo = await fetch(`${s.base}/me`, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(viejo.status, 401);
    await parar(s);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
