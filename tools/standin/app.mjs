// The stand-in API server: an in-memory imitation of the maker's REST and WebSocket contract for
// development and page tests. Not part of the product.
import http from 'node:http';
import { ErrorHttp } from './util.mjs';
import { WebSocketServer } from 'ws';
import { estadoInicial } from './datos.mjs';
import { conMundo, tamanoMundo } from './mundo.mjs';
import { rutasSalud } from './rutas/salud.mjs';
import { rutasAuth } from './rutas/auth.mjs';
import { rutasCuenta } from './rutas/cuenta.mjs';
import { rutasJuegos } from './rutas/juegos.mjs';
import { rutasBiblioteca } from './rutas/biblioteca.mjs';
import { registroSocket, rutasComunidad, socketComunidad } from './rutas/comunidad.mjs';
import { rutasPortadas } from './rutas/portadas.mjs';
import { rutasBuilds, URLS_INICIALES } from './rutas/builds.mjs';
import { rutasLogros } from './rutas/logros.mjs';
import { rutasMonedas } from './rutas/monedas.mjs';
import { rutasNotificaciones } from './rutas/notificaciones.mjs';
import { rutasMedios } from './rutas/medios.mjs';
import { rutasLlamadas } from './rutas/llamadas.mjs';
import { rutasGrupos } from './rutas/grupos.mjs';
import { rutasAdjuntos } from './rutas/adjuntos.mjs';
import { rutasEscritorio } from './rutas/escritorio.mjs';
import { rutasJugar } from './rutas/jugar.mjs';
import { rutasRevision } from './rutas/revision.mjs';
import { rutasAvatares } from './rutas/avatares.mjs';
import { rutasRemoto } from './rutas/remoto.mjs';
import { rutasForos } from './rutas/foros.mjs';
import { rutasNoticias } from './rutas/noticias.mjs';
import { rutasJams } from './rutas/jams.mjs';

// One module per feature. A route under "/__standin/" is a test control: refused to pages and
// left out of the request log.
const MODULOS = [
  rutasSalud,
  rutasAuth,
  rutasCuenta,
  rutasJuegos,
  rutasBiblioteca,
  rutasComunidad,
  rutasPortadas,
  rutasBuilds,
  rutasLogros,
  rutasMonedas,
  rutasNotificaciones,
  rutasMedios,
  rutasLlamadas,
  rutasGrupos,
  rutasAdjuntos,
  rutasEscritorio,
  rutasJugar,
  rutasRevision,
  rutasAvatares,
  rutasRemoto,
  rutasForos,
  rutasNoticias,
  rutasJams,
];


/** The page's origins: the desktop shell's custom scheme and loopback pages in browser mode. */
export function origenPermitido(origen) {
  if (!origen) return false;
  if (/^https?:\/\/(localhost|127\.0\.0\.1|\[::1\])(:\d+)?$/.test(origen)) return true;
  return /^[a-z][a-z0-9+.-]*:\/\/[^/]*$/.test(origen) && !/^(https?|file|ftp|wss?):/.test(origen);
}

// ":name" takes one path segment, URL-decoded; "*name" takes the rest of the path as it came, for
// routes that split and decode it themselves.
function compilar(patron) {
  const nombres = [];
  const re = patron.replace(/([:*])([a-zA-Z]+)/g, (_, tipo, n) => {
    nombres.push({ n, resto: tipo === '*' });
    return tipo === '*' ? '(.+)' : '([^/]+)';
  });
  return { re: new RegExp(`^${re}$`), nombres };
}

function parametros(nombres, m) {
  try {
    return Object.fromEntries(nombres.map(({ n, resto }, i) => [n, resto ? m[i + 1] : decodeURIComponent(m[i + 1])]));
  } catch {
    throw new ErrorHttp(400, 'La dirección no es válida.', { error: 'ruta_invalida' });
  }
}

/** `mundo`: seed a large player's world of that size on top of the seed (mundo.mjs), also after a reset. */
export function crearServidor({ registrar = true, mundo = 0 } = {}) {
  const ctx = {
    estado: null,
    mundo: tamanoMundo(mundo),
    base: '',
    fallas: [],
    registro: [],
    sockets: new Set(),
    urls: URLS_INICIALES(),
  };
  const reiniciar = () => {
    ctx.estado = conMundo(estadoInicial(), ctx.mundo);
    ctx.fallas = [];
    ctx.registro = [];
    ctx.urls = URLS_INICIALES();
  };
  reiniciar();
  registroSocket(ctx);

  const todas = MODULOS.flatMap((m) => m(ctx)).map((r) => ({ ...r, ...compilar(r.ruta) }));
  const rutas = todas.filter((r) => !r.ruta.startsWith('/__standin/'));
  const controles = todas.filter((r) => r.ruta.startsWith('/__standin/'));

  function usuarioDe(req) {
    const h = req.headers.authorization ?? '';
    const m = /^Bearer (.+)$/.exec(h);
    if (!m) return null;
    const t = ctx.estado.tokens.get(m[1]);
    if (!t || t.vence < Date.now()) return null;
    return ctx.estado.usuarios.find((u) => u.id === t.usuarioId) ?? null;
  }

  async function leerCuerpo(req) {
    const partes = [];
    for await (const p of req) partes.push(p);
    const texto = Buffer.concat(partes).toString('utf8');
    if (!texto) return {};
    try {
      return JSON.parse(texto);
    } catch {
      throw new ErrorHttp(400, 'El cuerpo no es JSON válido.', { error: 'json_invalido' });
    }
  }

  // Storage targets ("/almacen/...") take the file's raw bytes, up to a little over the largest upload.
  const MAX_CRUDO = 600 * 1024 * 1024;
  async function leerCrudo(req) {
    const partes = [];
    let total = 0;
    for await (const p of req) {
      total += p.length;
      if (total > MAX_CRUDO) throw new ErrorHttp(413, 'El archivo es demasiado grande.', { error: 'tamano' });
      partes.push(p);
    }
    return Buffer.concat(partes);
  }

  function cors(req, res) {
    const origen = req.headers.origin;
    if (origenPermitido(origen)) {
      res.setHeader('Access-Control-Allow-Origin', origen);
      res.setHeader('Vary', 'Origin');
      res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, X-Tarvelan-Launcher');
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS');
      res.setHeader('Access-Control-Max-Age', '600');
    }
  }

  function enviar(res, status, cuerpo, tipo = 'application/json; charset=utf-8', cabeceras = {}, falla = null) {
    if (status === 204 || cuerpo === undefined) {
      res.writeHead(status, cabeceras);
      res.end();
      return;
    }
    const datos = Buffer.isBuffer(cuerpo) ? cuerpo : Buffer.from(typeof cuerpo === 'string' ? cuerpo : JSON.stringify(cuerpo));
    res.writeHead(status, {
      'Content-Type': tipo,
      'Cache-Control': 'no-store',
      'Content-Length': datos.length,
      ...cabeceras,
    });
    if (falla?.cortarTras !== undefined || falla?.velocidad) return enviarConFalla(res, datos, falla);
    res.end(datos);
  }

  // The body under a fault switch: `velocidad` bytes per second in tenths of a second, and
  // `cortarTras` bytes before the connection is dropped without finishing the body.
  function enviarConFalla(res, datos, falla) {
    const limite = falla.cortarTras === undefined ? datos.length : Math.min(Math.max(0, Number(falla.cortarTras) || 0), datos.length);
    const cortar = falla.cortarTras !== undefined;
    const paso = falla.velocidad ? Math.max(1, Math.floor(Number(falla.velocidad) / 10)) : limite;
    let enviados = 0;
    let cerrado = false;
    res.once('close', () => (cerrado = true));
    const terminar = () => {
      if (cortar) res.socket?.destroy();
      else res.end();
    };
    const seguir = () => {
      if (cerrado) return;
      if (enviados >= limite) {
        if (limite === 0) res.flushHeaders();
        res.write('', terminar);
        return;
      }
      const trozo = datos.subarray(enviados, Math.min(limite, enviados + paso));
      enviados += trozo.length;
      res.write(trozo, () => (falla.velocidad ? setTimeout(seguir, 100) : seguir()));
    };
    seguir();
  }

  function fallaPara(metodo, ruta) {
    const i = ctx.fallas.findIndex(
      (f) => (f.metodo ?? metodo) === metodo && (f.exacta ? ruta === f.ruta : ruta.startsWith(f.ruta)),
    );
    if (i < 0) return null;
    const f = ctx.fallas[i];
    if (f.veces !== undefined && --f.veces <= 0) ctx.fallas.splice(i, 1);
    return f;
  }

  // Test control: fault switches, request log, reset. Refused to pages (they send an Origin).
  async function control(req, res, ruta, cuerpo) {
    if (req.headers.origin) return enviar(res, 403, { error: 'prohibido', message: 'Solo para pruebas.' });
    const m = req.method;
    for (const r of controles) {
      if (r.metodo !== m || !r.re.exec(ruta)) continue;
      try {
        const out = await r.hacer({ req, cuerpo, ctx });
        return enviar(res, out?.status ?? (out?.cuerpo === undefined ? 204 : 200), out?.cuerpo);
      } catch (e) {
        if (!(e instanceof ErrorHttp)) throw e;
        return enviar(res, e.status, { message: e.message, ...e.extra });
      }
    }
    if (ruta === '/__standin/reiniciar' && m === 'POST') {
      reiniciar();
      for (const s of ctx.sockets) s.close(1012, 'reinicio');
      return enviar(res, 204);
    }
    if (ruta === '/__standin/mundo' && m === 'POST') {
      // { n }: from now on the seed carries a world of that size; resets like /__standin/reiniciar.
      try {
        ctx.mundo = tamanoMundo(cuerpo.n);
      } catch (e) {
        return enviar(res, 400, { error: 'mundo', message: e.message });
      }
      reiniciar();
      for (const s of ctx.sockets) s.close(1012, 'reinicio');
      return enviar(res, 204);
    }
    if (ruta === '/__standin/registro' && m === 'GET') return enviar(res, 200, ctx.registro);
    if (ruta === '/__standin/registro' && m === 'DELETE') {
      ctx.registro = [];
      return enviar(res, 204);
    }
    if (ruta === '/__standin/fallas' && m === 'POST') {
      // { ruta, metodo?, exacta?, estado?, cuerpo?, demora?, cerrar?, cortarTras?, velocidad?, veces? }
      if (typeof cuerpo.ruta !== 'string') return enviar(res, 400, { error: 'ruta', message: 'Falta la ruta.' });
      ctx.fallas.push(cuerpo);
      return enviar(res, 204);
    }
    if (ruta === '/__standin/fallas' && m === 'DELETE') {
      ctx.fallas = [];
      return enviar(res, 204);
    }
    if (ruta === '/__standin/tokens/vencer' && m === 'POST') {
      for (const t of ctx.estado.tokens.values()) t.vence = 0;
      return enviar(res, 204);
    }
    if (ruta === '/__standin/correos' && m === 'GET') return enviar(res, 200, ctx.estado.correos);
    if (ruta === '/__standin/socket/cerrar' && m === 'POST') {
      const codigo = Number(cuerpo.codigo ?? 1000);
      for (const s of ctx.sockets) s.close(codigo, String(cuerpo.motivo ?? ''));
      return enviar(res, 204);
    }
    return enviar(res, 404, { error: 'no_encontrado', message: 'Control desconocido.' });
  }

  const servidor = http.createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://standin');
    const ruta = url.pathname;
    cors(req, res);
    if (req.method === 'OPTIONS') return enviar(res, 204);
    let cuerpo = {};
    try {
      cuerpo = ruta.startsWith('/almacen/') ? await leerCrudo(req) : await leerCuerpo(req);
    } catch (e) {
      return enviar(res, e.status, { error: e.extra.error, message: e.message });
    }
    if (ruta.startsWith('/__standin/')) return control(req, res, ruta, cuerpo);

    const entrada = {
      metodo: req.method,
      ruta,
      consulta: url.search,
      cabeceras: {
        authorization: req.headers.authorization ?? null,
        launcher: req.headers['x-tarvelan-launcher'] ?? null,
        contentType: req.headers['content-type'] ?? null,
        idioma: req.headers['accept-language'] ?? null,
        rango: req.headers.range ?? null,
      },
      cuerpo: Buffer.isBuffer(cuerpo) ? { bytes: cuerpo.length } : cuerpo,
      instante: Date.now(),
    };
    if (registrar) ctx.registro.push(entrada);

    const falla = fallaPara(req.method, ruta);
    if (falla?.demora) await new Promise((r) => setTimeout(r, falla.demora));
    if (falla?.cerrar) {
      req.socket.destroy();
      return;
    }
    if (falla?.estado) {
      entrada.status = falla.estado;
      return enviar(res, falla.estado, falla.cuerpo ?? { error: 'falla', message: `Falla forzada ${falla.estado}.` });
    }

    for (const r of rutas) {
      if (r.metodo !== req.method) continue;
      const m = r.re.exec(ruta);
      if (!m) continue;
      try {
        const params = parametros(r.nombres, m);
        const usuario = usuarioDe(req);
        if (r.auth && !usuario) throw new ErrorHttp(401, 'Sesión inválida o vencida.', { error: 'no_autorizado' });
        const out = await r.hacer({ req, params, query: url.searchParams, cuerpo, usuario, ctx });
        const status = out?.status ?? (out?.cuerpo === undefined ? 204 : 200);
        entrada.status = status;
        return enviar(res, status, out?.cuerpo, out?.tipo, out?.cabeceras, falla);
      } catch (e) {
        if (!(e instanceof ErrorHttp)) {
          console.error('[standin]', e);
          e = new ErrorHttp(500, 'Error interno del servidor de prueba.');
        }
        entrada.status = e.status;
        return enviar(res, e.status, { message: e.message, ...e.extra });
      }
    }
    entrada.status = 404;
    return enviar(res, 404, { error: 'no_encontrado', message: 'No existe esa ruta.' });
  });
  // Node closes an idle kept-alive connection after 5 s, about when fetch's own pool lets it go: a
  // client whose timers ran late (a busy machine, a caller blocked on a child process) sent its next
  // request on a connection the server was closing, and it failed with a reset. Idle connections are
  // left for clients to close.
  servidor.keepAliveTimeout = 65_000;
  servidor.headersTimeout = 66_000;

  const wss = new WebSocketServer({ noServer: true });
  servidor.on('upgrade', (req, socket, cabeza) => {
    const ruta = new URL(req.url ?? '/', 'http://standin').pathname;
    const origen = req.headers.origin;
    if (ruta !== '/comunidad/ws' || (origen && !origenPermitido(origen))) {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, cabeza, (ws) => {
      ctx.sockets.add(ws);
      ws.on('close', () => ctx.sockets.delete(ws));
      socketComunidad(ctx, ws, usuarioDe);
    });
  });

  /** The server goes away with its open connections but keeps its state; `escuchar` brings it back. */
  async function detener() {
    for (const s of ctx.sockets) s.terminate();
    servidor.closeAllConnections?.();
    await new Promise((ok) => servidor.close(ok));
  }

  return {
    ctx,
    servidor,
    async escuchar(puerto = 0, host = '127.0.0.1') {
      await new Promise((ok, mal) => {
        servidor.once('error', mal);
        servidor.listen(puerto, host, ok);
      });
      const p = servidor.address().port;
      ctx.base = `http://${host}:${p}`;
      return p;
    },
    detener,
    async cerrar() {
      wss.close();
      await detener();
    },
  };
}
