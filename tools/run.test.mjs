// scripts/run.sh on a machine where the stand-in's port is already taken.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

test('run.sh stops with a clear message when the port is taken, before setting anything up', async () => {
  // The script's probe may hang up before the answer is out: that reset is the probe's business.
  const ocupante = net.createServer((s) => {
    s.on('error', () => {});
    s.end('HTTP/1.1 200 OK\r\n\r\notro programa');
  });
  await new Promise((r) => ocupante.listen(0, '127.0.0.1', r));
  const { port } = ocupante.address();
  try {
    const hijo = spawn('bash', ['scripts/run.sh'], {
      cwd: raiz,
      env: { ...process.env, TARVELAN_PUERTO_STANDIN: String(port) },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let salida = '';
    hijo.stdout.on('data', (b) => (salida += b));
    hijo.stderr.on('data', (b) => (salida += b));
    const codigo = await new Promise((r) => hijo.on('exit', r));
    assert.equal(codigo, 1);
    assert.match(salida, new RegExp(`El puerto ${port} ya está en uso`));
    // Nothing was installed or built, and no client started.
    assert.doesNotMatch(salida, /npm|cmake|ninja|EADDRINUSE/i);
  } finally {
    ocupante.close();
  }
});
