// A small WebDriver client for WebKitWebDriver, plus the private session bus and folders each run
// gets so it never meets another instance of the program.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { after, before } from 'node:test';

export const ELEMENTO = 'element-6066-11e4-a52e-4f735466cecf';
/** How long a client just started may take to load its page: a hang guard, not a measure. A run that
 * starts eight clients at once beside the page tests' browsers saw over a minute, most of it waiting
 * for a core. */
export const CARGA_MS = 120000;

/** The launcher; without a display the file is skipped. */
export function clienteEnPantalla() {
  const binario = process.argv[2] ?? process.env.TARVELAN_LAUNCHER;
  if (!binario) throw new Error('falta la ruta del ejecutable');
  if (!process.env.DISPLAY) {
    console.log('sin DISPLAY: se omiten las pruebas de punta a punta');
    process.exit(0);
  }
  return binario;
}

/** The launcher and the build's loopback API port; without a display or a loopback API the file is skipped. */
export function clienteConApiLocal(queSeOmite) {
  const binario = process.argv[2] ?? process.env.TARVELAN_LAUNCHER;
  if (!binario) throw new Error('falta la ruta del ejecutable');
  const base = /^http:\/\/127\.0\.0\.1:(\d+)$/.exec(process.env.TARVELAN_API_BASE ?? '');
  if (!process.env.DISPLAY || !base) {
    console.log(`sin DISPLAY o sin API local: ${queSeOmite}`);
    process.exit(0);
  }
  return { binario, puerto: Number(base[1]) };
}
const espera = (ms) => new Promise((r) => setTimeout(r, ms));

// Keeps the page's last native events (name, time and the start of the payload) in
// window.__e2eEventos; installing it again on the same load does nothing.
const EVENTOS_GRABADOS = ['download-progress', 'extract-progress', 'verify-progress', 'game-exited', 'jugar-pedido',
  'bandeja', 'bandeja-estado', 'oculto-en-bandeja', 'capturas', 'captura-subida'];
const GRABAR_EVENTOS = `if (!window.__e2eEventos && window.__TARVELAN__) {
  const lista = (window.__e2eEventos = []);
  for (const n of ${JSON.stringify(EVENTOS_GRABADOS)})
    window.__TARVELAN__.listen(n, (p) => {
      lista.push(new Date().toISOString().slice(11, 23) + ' ' + n + ' ' + JSON.stringify(p).slice(0, 200));
      if (lista.length > 50) lista.shift();
    });
}`;

/** The stand-in's control routes: `control(ruta, cuerpo?, metodo = 'POST')`, null for 204. */
export function controlDe(standin) {
  return async (ruta, cuerpo, metodo = 'POST') => {
    const pedir = () =>
      fetch(`${standin.ctx.base}/__standin/${ruta}`, {
        method: metodo,
        body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
      });
    let r;
    try {
      r = await pedir();
    } catch (e) {
      // A request can fail with no answer at all ("fetch failed", seen once under load; likely a
      // kept-alive connection closed as it was reused): a read is asked again, a change is not.
      if (metodo !== 'GET') throw e;
      r = await pedir();
    }
    return r.status === 204 ? null : r.json();
  };
}

export async function puertoLibre() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** The stand-in's self-update switch (what /launcher/latest.json offers), set before the client starts. */
export async function fijarLanzador(puerto, cuerpo) {
  const r = await fetch(`http://127.0.0.1:${puerto}/__standin/lanzador`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(cuerpo),
  });
  if (r.status !== 200) throw new Error(`/__standin/lanzador: ${r.status}`);
}

/**
 * Session bus, HOME and XDG folders of one run; `entorno` is what the program gets. `sinActivar`: a
 * bus that starts no service on demand (a desktop with no keyring installed, for one).
 */
export function entornoAislado({ sinActivar = false } = {}) {
  const raiz = mkdtempSync(path.join(tmpdir(), 'tarvelan-e2e-'));
  let bus = ['--session'];
  if (sinActivar) {
    const conf = path.join(raiz, 'bus.conf');
    writeFileSync(conf, readFileSync('/usr/share/dbus-1/session.conf', 'utf8').replace('<standard_session_servicedirs />', ''));
    bus = [`--config-file=${conf}`];
  }
  // The bus starts what it activates with its own environment, and the accessibility bus puts its
  // socket in the runtime folder, else at one path per display in the runner's home: there the
  // last isolated session to end took it away from all the others on the display, whose clients
  // then waited on it for tens of seconds at a time. The rest (the keyring's and settings' homes)
  // stays the runner's, as the services found it before.
  const salida = execFileSync('dbus-daemon', [...bus, '--fork', '--print-address=1', '--print-pid=1'], {
    encoding: 'utf8',
    env: { ...process.env, XDG_RUNTIME_DIR: raiz },
  }).trim().split('\n');
  const entorno = {
    ...process.env,
    DBUS_SESSION_BUS_ADDRESS: salida[0],
    HOME: raiz,
    XDG_DATA_HOME: path.join(raiz, 'datos'),
    XDG_CONFIG_HOME: path.join(raiz, 'config'),
    XDG_CACHE_HOME: path.join(raiz, 'cache'),
    XDG_RUNTIME_DIR: raiz,
    // A web process that is still going away would otherwise keep writing its shader cache into
    // the folder while it is removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
    // The media framework's list of plugins, kept under the cache folder, is made again by a scan
    // of every plugin in each fresh one (about a CPU-second per client started): one list for all
    // runs, which the framework replaces whole when it writes it.
    GST_REGISTRY: process.env.GST_REGISTRY ?? path.join(tmpdir(), 'tarvelan-e2e-gst-registro.bin'),
  };
  return {
    entorno,
    cerrar() {
      try {
        process.kill(Number(salida[1]), 'SIGTERM');
      } catch {}
      // The client's web process may still be writing its shader cache as it goes: retry a
      // folder that filled again while it was being emptied.
      rmSync(raiz, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

/**
 * A real keyring on the run's own bus, unlocked, as a signed-in desktop has one; answers its
 * process once the default collection is there.
 */
export async function iniciarLlavero(entorno) {
  const proceso = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: entorno,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  proceso.stdin.end('pw');
  const dbus = (args) =>
    execFileSync('dbus-send', ['--session', '--print-reply', ...args], { env: entorno, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  for (let i = 0; i < 100; i++) {
    try {
      // Asking the secrets service before the daemon owns its name would start a second, locked one.
      const duenio = dbus(['--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets']);
      if (duenio.includes('boolean true')) {
        const alias = dbus(['--dest=org.freedesktop.secrets', '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.ReadAlias', 'string:default']);
        if (alias.includes('/collection/')) return proceso;
      }
    } catch {}
    await espera(100);
  }
  proceso.kill('SIGTERM');
  throw new Error('gnome-keyring no respondió');
}

/**
 * A status-notifier watcher on the run's own bus, as a desktop with a tray has one; answers its
 * process once it owns the name. `args`: see vigilante_bandeja.py.
 */
export async function iniciarVigilanteBandeja(entorno, args = []) {
  const guion = path.join(path.dirname(new URL(import.meta.url).pathname), 'vigilante_bandeja.py');
  const proceso = spawn('/usr/bin/python3', [guion, ...args], { env: entorno, stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    try {
      const r = execFileSync(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.kde.StatusNotifierWatcher'],
        { env: entorno, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] },
      );
      if (r.includes('boolean true')) return proceso;
    } catch {}
    await espera(100);
  }
  proceso.kill('SIGTERM');
  throw new Error('el vigilante de la bandeja no arrancó');
}

/**
 * The real client in `aislado`'s environment, with a keyring of its own, at its sign-in form (signed
 * in as `email` when given). `cerrar` ends the client, its driver and its keyring. `tolerados`: see
 * `Driver.iniciar`.
 */
export async function abrirCliente(aislado, binario, email = null, tolerados = []) {
  const llavero = await iniciarLlavero(aislado.entorno);
  let d;
  const cerrar = async () => {
    try {
      await d?.cerrar();
    } finally {
      llavero.kill('SIGTERM');
    }
  };
  try {
    d = await Driver.iniciar(aislado.entorno, tolerados);
    await d.sesion(binario);
    await d.hasta(`return !!document.querySelector('form.auth-card input[name=email]')`, CARGA_MS);
    if (email) await d.ingresar(email);
  } catch (e) {
    await cerrar();
    throw e;
  }
  return { d, cerrar };
}

/**
 * For a test file that needs the real client's window and its bridge, no stand-in and no sign-in:
 * `alAbrir` receives the driver once the page has loaded; `alCerrar` runs after the client closed.
 */
export function usarVentana(aislado, binario, alAbrir, alCerrar = () => {}) {
  let d;
  before(async () => {
    d = await Driver.iniciar(aislado.entorno);
    await d.sesion(binario);
    await d.hasta(`return document.readyState === 'complete' && !!window.__TARVELAN__`, CARGA_MS);
    await alAbrir(d);
  });
  after(async () => {
    try {
      await d?.cerrar();
    } finally {
      aislado.cerrar();
      await alCerrar();
    }
  });
}

/**
 * For a test file: the stand-in on the build's API port, a keyring and the real client with its
 * sign-in form shown before the tests, all closed after them. `alAbrir` receives the driver;
 * `antes` runs once the stand-in listens, before the client starts; with `ingresar` the demo user
 * is signed in before the tests too.
 */
export function usarCliente({ standin, aislado, puerto, binario, antes, despues, ingresar = false, tolerados }, alAbrir) {
  let cliente;
  before(async () => {
    await standin.escuchar(puerto);
    await antes?.();
    cliente = await abrirCliente(aislado, binario, ingresar ? 'demo@tarvelan.test' : null, tolerados);
    alAbrir(cliente.d);
  });
  after(async () => {
    try {
      await cliente?.cerrar();
    } finally {
      await standin.cerrar();
      await despues?.();
      aislado.cerrar();
    }
  });
}

/** A GTK, GDK, GLib or WebKit critical as GLib's log writes it. */
const CRITICO = /^(\*\* )?\(.*\): ([\w-]+-)?CRITICAL \*\*|^[\w-]+-CRITICAL \*\*/;

export class Driver {
  /** `tolerados`: criticals (regular expressions) a test's own desktop causes in the libraries, not the client. */
  static async iniciar(entorno, tolerados = []) {
    const puerto = await puertoLibre();
    const bin = process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver';
    // The client writes to the driver's standard error: read through, every line is still shown.
    const proc = spawn(bin, [`--port=${puerto}`], { env: entorno, stdio: ['ignore', 'ignore', 'pipe'] });
    const d = new Driver(`http://127.0.0.1:${puerto}`, proc);
    d.criticos = [];
    let resto = '';
    proc.stderr.setEncoding('utf8').on('data', (t) => {
      process.stderr.write(t);
      const lineas = (resto + t).split('\n');
      resto = lineas.pop();
      d.criticos.push(...lineas.filter((l) => CRITICO.test(l) && !tolerados.some((t) => t.test(l))));
    });
    // Ends once the driver and the client it started have both let go of it.
    d.finSalida = new Promise((r) => proc.stderr.on('close', r));
    for (let i = 0; i < 100; i++) {
      try {
        await fetch(`${d.base}/status`);
        return d;
      } catch {
        await espera(100);
      }
    }
    throw new Error('WebKitWebDriver no arrancó');
  }
  constructor(base, proc) {
    this.base = base;
    this.proc = proc;
  }
  async pedir(metodo, ruta, cuerpo) {
    let r;
    try {
      r = await fetch(this.base + ruta, {
        method: metodo,
        headers: { 'content-type': 'application/json' },
        body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
      });
    } catch (e) {
      // Node's fetch gives up on a driver that sends no answer in 300 s with only "fetch failed":
      // say which request it was.
      const causa = e?.cause?.code === 'UND_ERR_HEADERS_TIMEOUT' ? 'el controlador no respondió en 300 s' : (e?.cause?.message ?? e?.message);
      throw new Error(`${metodo} ${ruta}: ${causa}`);
    }
    const j = await r.json();
    if (!r.ok) throw new Error(`${metodo} ${ruta}: ${JSON.stringify(j.value)}`);
    return j.value;
  }
  /**
   * The page as a PNG (Base64). Painted without GL compositing, WebKit takes it at the window's next
   * paint, which a still page never makes: meanwhile a change nobody sees is made every frame.
   */
  async capturaPantalla() {
    await this.ejecutar(`const h = document.documentElement;
      window.__repintarParaCaptura = true;
      const paso = () => {
        h.style.outline = window.__repintarParaCaptura && !h.style.outline ? '1px solid transparent' : '';
        if (window.__repintarParaCaptura) requestAnimationFrame(paso);
      };
      requestAnimationFrame(paso);
      return true;`);
    try {
      return await this.pedir('GET', `/session/${this.id}/screenshot`);
    } finally {
      await this.ejecutar('window.__repintarParaCaptura = false; return true').catch(() => {});
    }
  }
  async sesion(binario, args = []) {
    const v = await this.pedir('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: binario, args } } },
    });
    this.id = v.sessionId;
    // An asynchronous script's guard (the driver's 30 s by default): a loaded machine gave a page's
    // thirty animation frames more than that.
    await this.pedir('POST', `/session/${this.id}/timeouts`, { script: CARGA_MS });
    return v;
  }
  /**
   * Asks the window to load an address. A load the window refuses never completes: the driver
   * gives up after `esperaMs` and the answer is its error.
   */
  async ir(url, esperaMs = 5000) {
    await this.pedir('POST', `/session/${this.id}/timeouts`, { pageLoad: esperaMs });
    try {
      return await this.pedir('POST', `/session/${this.id}/url`, { url }).catch((e) => e);
    } finally {
      await this.pedir('POST', `/session/${this.id}/timeouts`, { pageLoad: 300_000 });
    }
  }
  ejecutar(script, args = []) {
    return this.pedir('POST', `/session/${this.id}/execute/sync`, { script, args });
  }
  ejecutarAsync(script, args = []) {
    return this.pedir('POST', `/session/${this.id}/execute/async`, { script, args });
  }
  /**
   * A native command through the page's bridge, as the page calls it: `{ ok }` with its answer
   * (bytes as an array of numbers), or `{ error }`. An array `args` goes as raw bytes. A refusal
   * that is not a text comes back as "(its type) text", so a test that expects the text sees it.
   */
  invocar(cmd, args = {}, opciones = {}) {
    return this.ejecutarAsync(
      `const [cmd, args, opciones, crudo, listo] = arguments;
       window.__TARVELAN__.invoke(cmd, crudo ? new Uint8Array(args) : args, opciones).then(
         (v) => listo({ ok: v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : v ?? null }),
         (e) => listo({ error: typeof e === 'string' ? e : '(' + typeof e + ') ' + String(e) }));`,
      [cmd, args, opciones, Array.isArray(args)],
    );
  }
  async elemento(css) {
    const v = await this.pedir('POST', `/session/${this.id}/element`, { using: 'css selector', value: css });
    return v[ELEMENTO];
  }
  click(el) {
    return this.pedir('POST', `/session/${this.id}/element/${el}/click`, {});
  }
  escribir(el, texto) {
    return this.pedir('POST', `/session/${this.id}/element/${el}/value`, { text: texto });
  }
  texto(el) {
    return this.pedir('GET', `/session/${this.id}/element/${el}/text`);
  }
  async hasta(script, limite = 20000) {
    const fin = Date.now() + limite;
    let ultimo;
    // Each ask is a round trip through the driver, the client and its page: soon at first, then four
    // times a second, so a long wait leaves a busy machine's cores to what it waits for.
    let pausa = 50;
    while (Date.now() < fin) {
      // The recorder goes in again after every load, so a failed wait can tell what came last.
      ultimo = await this.ejecutar(`${GRABAR_EVENTOS};\n${script}`);
      if (ultimo) return ultimo;
      await espera(pausa);
      pausa = Math.min(250, Math.round(pausa * 1.5));
    }
    throw new Error(`tiempo agotado esperando: ${script} (último: ${JSON.stringify(ultimo)})\n${await this.estadoPagina()}`);
  }
  /**
   * What the page shows, for a wait that gives up: its error lines and notices, the downloads bar
   * and the last native events it received (those recorded since `hasta` last ran on this load).
   * For a load that never completes: the document's state, its fonts and style sheets still loading,
   * and the start-up marks the page's script set.
   */
  async estadoPagina() {
    try {
      const e = await this.ejecutar(`const visible = (x) => x.getClientRects().length > 0;
        const textos = (css) => [...document.querySelectorAll(css)].filter(visible)
          .map((x) => x.innerText.replace(/\\s+/g, ' ').trim()).filter(Boolean);
        const carga = document.readyState === 'complete' ? null : {
          documento: document.readyState,
          fuentes: document.fonts ? [...document.fonts].filter((f) => f.status === 'loading').map((f) => f.family + ' ' + f.weight) : [],
          hojas: [...document.querySelectorAll('link[rel=stylesheet]')].filter((l) => !l.sheet).map((l) => l.href),
          marcas: performance.getEntriesByType('mark').map((m) => m.name),
        };
        return { url: location.href, errores: textos('[role=alert], [class$="-error"], [class*="-error "], .aviso'),
                 descargas: textos('.dl-item'), eventos: (window.__e2eEventos ?? []).slice(-12), carga };`);
      return [
        `página: ${e.url}`,
        ...(e.carga ? [`carga sin terminar: ${JSON.stringify(e.carga)}`] : []),
        `errores: ${JSON.stringify(e.errores)}`,
        `descargas: ${JSON.stringify(e.descargas)}`,
        `últimos eventos:${e.eventos.map((x) => `\n  ${x}`).join('') || ' ninguno'}`,
      ].join('\n');
    } catch (err) {
      return `(no se pudo leer la página: ${err.message})`;
    }
  }
  /**
   * Runs `antes` (a script), reloads the page and waits for `selector` on the new page: the mark set
   * before the reload tells the new page from the old one, which still shows the same elements.
   */
  async recargar(selector = '.sidebar', limite = 30000, antes = '') {
    await this.ejecutar(`${antes}; window.__antesDeRecargar = true; location.reload();`);
    await this.hasta(`return !window.__antesDeRecargar && !!document.querySelector(${JSON.stringify(selector)})`, limite);
  }
  /**
   * Clicks the element once it is there and nothing covers it: a passing notice may lie over it
   * for a moment, as it would for a user. Past the limit the error names what covers it.
   */
  async clickEn(css, limite = 20000) {
    await this.hasta(`return !!document.querySelector(${JSON.stringify(css)})`);
    const fin = Date.now() + limite;
    for (;;) {
      try {
        return await this.click(await this.elemento(css));
      } catch (e) {
        if (!/element click intercepted/.test(String(e)) || Date.now() > fin) {
          const encima = await this.ejecutar(
            `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
             const e = r && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
             return e ? e.outerHTML.slice(0, 200) : null;`,
            [css],
          ).catch(() => null);
          throw new Error(`${e.message}${encima ? ` (encima: ${encima})` : ''}\n${await this.estadoPagina()}`);
        }
        await espera(200);
      }
    }
  }
  /**
   * Presses Install on a game the library shows: from the library's tab and the game's tile unless
   * `abrir` is false (the detail already shows it). The button is ready once the catalogue and the
   * library have loaded.
   */
  async instalarDesdeBiblioteca(juego, abrir = true) {
    if (abrir) {
      await this.clickEn('.tabs [data-vista=biblioteca]');
      await this.clickEn(`.tile[data-juego=${juego}]`);
    }
    await this.pulsarAccion(/Instalar/);
  }
  /**
   * Presses the shown game's main button once it is enabled and says `patron`, and once the picture
   * above it has come: until then the picture's box has a guessed shape, and the button moves when
   * it arrives (a click aimed before the move lands above it).
   */
  async pulsarAccion(patron, limite = 30000) {
    await this.hasta(
      `const b = document.querySelector('.detail .lib-accion');
       const asentada = [...document.querySelectorAll('.detail .hero-img:not(.hero-img-portada)')].every((h) => {
         const i = h.querySelector('img');
         return !i || (i.complete && (!i.naturalWidth || Math.abs(parseFloat(h.style.aspectRatio) - i.naturalWidth / i.naturalHeight) < 0.01));
       });
       return asentada && !!b && !b.disabled && ${patron}.test(b.textContent)`,
      limite,
    );
    await this.clickEn('.detail .lib-accion');
  }
  /** Signs in through the shown form and waits for the signed-in frame (or what `listo` finds). */
  async ingresar(email = 'demo@tarvelan.test', clave = 'demo1234', listo = '.sidebar') {
    // The form may be drawn anew while it is filled (right after a sign-out): fill it again.
    for (let intento = 1; ; intento++) {
      try {
        for (const [css, texto] of [['input[name=email]', email], ['input[name=password]', clave]]) {
          const el = await this.elemento(css);
          await this.pedir('POST', `/session/${this.id}/element/${el}/clear`, {});
          await this.escribir(el, texto);
        }
        break;
      } catch (e) {
        // WebKit's driver answers "unknown error" when the field goes away in the middle of typing,
        // and finds none while the form is between two drawings: wait for it to be back.
        if (!/stale element reference|unknown error|no such element/.test(String(e)) || intento === 5) throw e;
        await this.hasta(`return !!document.querySelector('input[name=email]')`, 30000);
        await espera(200);
      }
    }
    await this.clickEn('button.auth-submit');
    await this.hasta(`return !!document.querySelector(${JSON.stringify(listo)})`, 30000);
  }
  /**
   * Ends the session (the client quits with it) and the driver. A critical the client logged from
   * its start to its end fails the caller, quit included.
   */
  async cerrar() {
    if (this.id) await this.pedir('DELETE', `/session/${this.id}`).catch(() => {});
    this.proc.kill('SIGTERM');
    // A hang guard: a client that does not end is some other test's failure.
    await Promise.race([this.finSalida, espera(30000)]);
    if (this.criticos.length) throw new Error(`el cliente registró avisos críticos:\n${this.criticos.join('\n')}`);
  }
}
