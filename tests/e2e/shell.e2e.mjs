// node tests/e2e/shell.e2e.mjs <tarvelan-launcher>
// The real executable under WebKitWebDriver: embedded page, bridge, events, framework refusals and
// a second start handing over its play request.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { test, after, before } from 'node:test';
import { CARGA_MS, clienteEnPantalla, Driver, entornoAislado, iniciarLlavero, iniciarVigilanteBandeja } from './webdriver.mjs';

const binario = clienteEnPantalla();

const aislado = entornoAislado();
let d;
// A desktop with a tray: closing hides the window there.
let vigilante;

function segundaInstancia(args) {
  return new Promise((resolve) => {
    execFile(binario, args, { env: aislado.entorno, timeout: 30000 }, (err) => resolve(err ? err.code ?? -1 : 0));
  });
}

before(async () => {
  vigilante = await iniciarVigilanteBandeja(aislado.entorno);
  d = await Driver.iniciar(aislado.entorno);
  await d.sesion(binario);
  await d.hasta(`return document.readyState === 'complete' && location.href.startsWith('tarvelan://app/')`, CARGA_MS);
});

after(async () => {
  try {
    await d?.cerrar();
  } finally {
    vigilante?.kill('SIGTERM');
    aislado.cerrar();
  }
});

test('the page comes from the embedded assets and has the bridge', async () => {
  assert.equal(await d.ejecutar('return location.href'), 'tarvelan://app/index.html');
  assert.equal(await d.ejecutar('return document.title'), 'Tarvelan Games');
  assert.equal(await d.ejecutar('return !!document.getElementById("root")'), true);
  assert.equal(await d.ejecutar('return window.__TARVELAN__.etiqueta'), 'main');
  // The page's own files load from the same origin with their types.
  const tipo = await d.ejecutarAsync(
    `const listo = arguments[0];
     const s = document.querySelector('script[type=module][src]');
     fetch(s ? s.src : '/index.html').then((r) => listo(r.headers.get('content-type')), (e) => listo(String(e)));`,
  );
  assert.match(tipo, /^text\/(javascript|html)/);
});

test('a button invokes a real command and shows its answer', async () => {
  await d.ejecutar(`
    const b = document.createElement('button');
    b.id = 'prueba-e2e'; b.textContent = 'probar';
    b.style.cssText = 'position:fixed;top:10px;left:10px;z-index:99999;width:200px;height:60px';
    const s = document.createElement('output');
    s.id = 'prueba-e2e-salida';
    s.style.cssText = 'position:fixed;top:80px;left:10px;z-index:99999;background:#fff;color:#000';
    b.onclick = () => window.__TARVELAN__.invoke('sistema_actual').then((v) => { s.textContent = v; }, (e) => { s.textContent = 'error: ' + e; });
    document.body.append(b, s);`);
  await d.click(await d.elemento('#prueba-e2e'));
  await d.hasta(`return document.getElementById('prueba-e2e-salida').textContent !== ''`);
  assert.equal(await d.texto(await d.elemento('#prueba-e2e-salida')), 'linux-x64');
});

test('answers and rejections arrive as JSON values and plain strings', async () => {
  // A rejection that is not a plain string would come back with its type in front (`d.invocar`).
  assert.deepEqual(await d.invocar('fue_arranque_minimizado'), { ok: false });
  assert.deepEqual(await d.invocar('no_existe'), { error: 'Command no_existe not found' });
  assert.deepEqual(await d.invocar('marco:ventana|fijar_tamano'), {
    error: 'Command marco:ventana|fijar_tamano not allowed by ACL',
  });
  assert.deepEqual(await d.invocar('marco:app|version'), { ok: '1.26.0' });
  assert.deepEqual(await d.invocar('marco:app|nombre'), { ok: 'Tarvelan Games' });
  assert.deepEqual(await d.invocar('marco:ruta|unir', { partes: ['/home', 'ana', 'Juegos'] }), { ok: '/home/ana/Juegos' });
  assert.equal((await d.invocar('marco:ruta|unir', { partes: 3 })).error.startsWith('invalid args `partes`'), true);
  // The user's folders, as the saves-folder rule of installs asks for them.
  assert.deepEqual(await d.invocar('marco:ruta|datos_locales'), { ok: aislado.entorno.XDG_DATA_HOME });
  assert.deepEqual(await d.invocar('marco:ruta|datos'), { ok: aislado.entorno.XDG_DATA_HOME });
  assert.equal(typeof (await d.invocar('marco:ruta|documentos')).ok, 'string');
  assert.deepEqual(await d.invocar('bandeja_no_leidos', { n: -1 }), {
    error: 'invalid args `n` for command `bandeja_no_leidos`: invalid value: integer `-1`, expected u32',
  });
  // A name is matched whole: a NUL does not end it, and the refusal quotes it whole.
  const conNul = { error: 'Command sistema_actual\\0x not found' };
  assert.deepEqual(await d.invocar('sistema_actual\u0000x'), conNul);
  assert.deepEqual(await d.invocar('sistema_actual\u0000x', [1]), conNul);
  assert.deepEqual(await d.invocar('marco:app|version\u0000'), {
    error: 'Command marco:app|version\\0 not allowed by ACL',
  });
  // Raw-byte bodies take the other road and are refused the same way.
  assert.deepEqual(await d.invocar('no_existe', [1, 2, 3], { headers: { 'x-url': 'https://x', 'x-tipo': '' } }), {
    error: 'Command no_existe not found',
  });
});

test('events: native ones and page-to-page ones reach the listeners', async () => {
  await d.ejecutarAsync(`
    const listo = arguments[0];
    window.__recibidos = [];
    const t = window.__TARVELAN__;
    Promise.all(['oculto-en-bandeja', 'de-pagina', 'jugar-pedido', 'marco:ventana|visible'].map((ev) =>
      t.listen(ev, (p) => window.__recibidos.push([ev, p])))).then(() => listo(true));`);
  await d.ejecutar(`window.__TARVELAN__.emit('de-pagina', { a: 1, b: 'ñ' })`);
  await d.hasta(`return window.__recibidos.some(([e]) => e === 'de-pagina')`);
  // Closing hides to the tray and the shell says so.
  assert.deepEqual(await d.invocar('marco:ventana|cerrar'), { ok: null });
  await d.hasta(`return window.__recibidos.some(([e]) => e === 'oculto-en-bandeja')`);
  assert.deepEqual(await d.invocar('marco:ventana|visible'), { ok: false });
  assert.deepEqual(await d.invocar('mostrar_ventana'), { ok: null });
  await d.hasta(`return window.__TARVELAN__.invoke('marco:ventana|visible')`);
  const recibidos = await d.ejecutar('return window.__recibidos');
  assert.deepEqual(recibidos.filter(([e]) => e !== 'jugar-pedido' && e !== 'marco:ventana|visible'), [
    ['de-pagina', { a: 1, b: 'ñ' }],
    ['oculto-en-bandeja', null],
  ]);
  // The bridge told the hiding and the showing as they happened (the cached answer above came with them).
  assert.deepEqual(recibidos.filter(([e]) => e === 'marco:ventana|visible').map(([, v]) => v), [false, true]);
});

/**
 * A fresh session bus starts a locked keyring whose prompt grabs the pointer whenever it comes up,
 * while the page waits on its keyring screen: dismissed, the page goes on to its panel.
 */
async function sinPreguntaDelLlavero() {
  for (let i = 0; i < 30 && !(await d.ejecutar(`return !!document.querySelector('.app')`)); i++) {
    execFileSync('xdotool', ['key', 'Escape']);
    await new Promise((r) => setTimeout(r, 1000));
  }
  await d.hasta(`return !!document.querySelector('.app')`);
}

test('the mouse back and forward buttons reach the page as buttons 3 and 4', async () => {
  await d.ejecutar(`window.__botones = []; addEventListener('mouseup', (e) => window.__botones.push(e.button));`);
  const programa = execFileSync('pgrep', ['-P', String(d.proc.pid)]).toString().trim().split('\n')[0];
  const ventana = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', programa]).toString().trim().split('\n')[0];
  await sinPreguntaDelLlavero();
  execFileSync('xdotool', ['windowraise', ventana, 'mousemove', '--window', ventana, '400', '300', 'click', '8']);
  execFileSync('xdotool', ['mousemove', '--window', ventana, '400', '300', 'click', '9']);
  await d.hasta(`return window.__botones.length >= 2`);
  assert.deepEqual(await d.ejecutar('return window.__botones'), [3, 4]);
});

test('a second start hands over its play request and exits 0', async () => {
  assert.equal(await segundaInstancia(['--jugar', 'juego-2']), 0);
  assert.equal(await segundaInstancia(['--jugar', 'Juego']), 0);
  await d.hasta(`return window.__recibidos.some(([e]) => e === 'jugar-pedido')`);
  await new Promise((r) => setTimeout(r, 300));
  const pedidos = await d.ejecutar(`return window.__recibidos.filter(([e]) => e === 'jugar-pedido')`);
  assert.deepEqual(pedidos, [['jugar-pedido', 'juego-2']]);
});

test('the main window loads only its own origin, matched whole', async () => {
  for (const ajeno of ['tarvelan://app.evil/index.html', 'tarvelan://appx/index.html', 'tarvelan://app@evil/index.html']) {
    await d.ir(ajeno);
    assert.equal(await d.ejecutar('return location.href'), 'tarvelan://app/index.html', ajeno);
  }
  assert.equal(await d.ejecutar('return window.__TARVELAN__.etiqueta'), 'main');
});

// What the X server shows of the window (no compositing manager under Xvfb: the window's
// premultiplied pixels as they are): the red, green and blue of one point.
function pixelEnPantalla(x, y) {
  const txt = execFileSync('bash', ['-c', `import -window root png:- | convert png:- -format '%[fx:int(255*p{${x},${y}}.r)] %[fx:int(255*p{${x},${y}}.g)] %[fx:int(255*p{${x},${y}}.b)]' info:`], { env: aislado.entorno }).toString();
  return txt.trim().split(' ').map(Number);
}

// The page drawn anew (a change nobody sees) and two of its frames gone by.
const repintar = (driver) =>
  driver.ejecutarAsync(`const listo = arguments[0];
    const h = document.documentElement;
    h.style.outline = h.style.outline ? '' : '1px solid transparent';
    requestAnimationFrame(() => requestAnimationFrame(() => listo(true)));`);

/**
 * The point once the window has settled: two readings a repaint apart agree. Just after start (or
 * after the keyring's prompt went away) the window may still be drawing its first frames.
 */
async function estable(leer, driver = d) {
  let previo = await leer();
  for (let i = 0; i < 50; i++) {
    await repintar(driver);
    const v = await leer();
    if (v.join() === previo.join()) return v;
    previo = v;
  }
  return previo;
}

// Beside the panel's left edge the glow (#29c5f6 at 0x59, blurred 40px) is at about half strength,
// over nothing: the margin shows the desktop.
function soloHalo([r, g, b, x, y]) {
  const esperado = [0x29, 0xc5, 0xf6].map((c) => (c * 0x59) / 255 / 2);
  [r, g, b].forEach((c, i) =>
    assert.ok(Math.abs(c - esperado[i]) <= 6, `glow ${[r, g, b]} where ${esperado.map(Math.round)} was expected (window at ${x},${y})`));
}

/** The margin beside the panel's left edge, and where the window is: one that moved has not settled. */
async function junto(driver = d) {
  const { x, y } = await driver.pedir('GET', `/session/${driver.id}/window/rect`);
  return [...pixelEnPantalla(x + 13, y + 400), x, y];
}

test('the panel\'s glow in the window margin does not build up as the page redraws', async () => {
  await sinPreguntaDelLlavero();
  const antes = await estable(junto);
  soloHalo(antes);
  await d.ejecutarAsync(`const listo = arguments[0];
    (async () => {
      for (let i = 0; i < 30; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        document.querySelector('.app').style.outline = i % 2 ? '1px solid transparent' : '';
      }
      await new Promise((r) => setTimeout(r, 300));
    })().then(listo);`);
  assert.deepEqual(await junto(), antes);
});

/**
 * The keyring's screen, on a page whose keyring does not answer. It shows 5 s after the page asks
 * and goes when the client gives up on the keyring 60 s after: a start slow enough that the driver
 * first looks later than that finds the app instead, and a reload asks the keyring again.
 */
async function pantallaDelLlavero(driver) {
  const cual = `return window.__recargado ? '' : document.querySelector('.app') ? 'app' : document.querySelector('[role=alert] h1') ? 'llavero' : ''`;
  for (let vez = 1; (await driver.hasta(cual, CARGA_MS)) === 'app'; vez++) {
    assert.ok(vez < 3, 'la pantalla del llavero se fue antes de cada mirada');
    await driver.ejecutar('window.__recargado = true; location.reload()');
  }
}

test("the keyring's screen leaves the margin to the glow, and so does the panel that follows it", async () => {
  const otro = entornoAislado();
  // The keyring owns its name on the bus but does not answer: the page waits on its keyring screen.
  const llavero = await iniciarLlavero(otro.entorno);
  llavero.kill('SIGSTOP');
  const d2 = await Driver.iniciar(otro.entorno);
  try {
    await d2.sesion(binario);
    await pantallaDelLlavero(d2);
    // Mapped last, this window is on top of the first one.
    const aqui = () => junto(d2);
    soloHalo(await estable(aqui, d2));
    llavero.kill('SIGCONT');
    await d2.hasta(`return !!document.querySelector('.app')`, 60000);
    soloHalo(await estable(aqui, d2));
  } finally {
    await d2.cerrar();
    llavero.kill('SIGCONT');
    llavero.kill('SIGTERM');
    otro.cerrar();
  }
});

test('a minimised start with a play request: hidden window, request pending', async () => {
  const otro = entornoAislado();
  const d2 = await Driver.iniciar(otro.entorno);
  try {
    await d2.sesion(binario, ['--minimizado', '--jugar', 'juego-1']);
    await d2.hasta(`return document.readyState === 'complete'`, CARGA_MS);
    const llamar = (cmd) =>
      d2.ejecutarAsync(
        `const [cmd, listo] = arguments;
         window.__TARVELAN__.invoke(cmd).then((v) => listo({ ok: v }), (e) => listo({ error: e }));`,
        [cmd],
      );
    assert.deepEqual(await llamar('fue_arranque_minimizado'), { ok: true });
    assert.deepEqual(await llamar('marco:ventana|visible'), { ok: false });
    assert.deepEqual(await llamar('pedido_jugar'), { ok: 'juego-1' });
  } finally {
    await d2.cerrar();
    otro.cerrar();
  }
});
