// Builds: manifests, install plans with expiring signed file addresses, the files themselves with
// byte ranges, and the report of a finished download.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { ErrorHttp } from '../util.mjs';
import { versionActual } from '../datos.mjs';
import { builds, PLATAFORMA_BUILDS } from '../armado.mjs';
import { juegoPorSlug } from './juegos.mjs';

const MOTIVOS = ['instalacion', 'reparacion', 'actualizacion'];
const NOMBRES_PLATAFORMA = {
  '': 'Windows',
  windows: 'Windows',
  'linux-x64': 'Linux',
  'macos-arm64': 'macOS (Apple Silicon)',
  'macos-x64': 'macOS (Intel)',
  android: 'Android',
  web: 'Web (HTML)',
};

// Per process: addresses signed by one server are good on any server of the same process,
// never across a restart.
const CLAVE = randomBytes(32);

/** Control of newly handed-out addresses: lifetime, born expired, or only the next n plans expired. */
export const URLS_INICIALES = () => ({ duracionMs: 10 * 60_000, vencidas: false, vencerProximos: 0 });

const firmar = (slug, version, ruta, vence) =>
  createHmac('sha256', CLAVE).update(`${slug}\n${version}\n${ruta}\n${vence}`).digest('hex');

export function direccion(base, slug, version, ruta, vence) {
  const camino = [slug, version, ...ruta.split('/')].map(encodeURIComponent).join('/');
  return `${base}/archivos/${camino}?vence=${vence}&firma=${firmar(slug, version, ruta, vence)}`;
}

export function venceNuevo(urls) {
  if (urls.vencidas) return Date.now() - 1000;
  if (urls.vencerProximos > 0) {
    urls.vencerProximos--;
    return Date.now() - 1000;
  }
  return Date.now() + urls.duracionMs;
}

const poseedor = (usuario, slug) => usuario?.biblioteca.find((e) => e.slug === slug) ?? null;

/**
 * The build a request names, after the checks a real server makes. `plan` adds the licence check:
 * a plan needs a user who owns the game, or a free game in the store.
 */
function resolver(ctx, { slug, version, plataforma, usuario, plan }) {
  const juego = juegoPorSlug(ctx, slug);
  if (!juego) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
  if (juego.unavailable === 'eliminado') {
    throw new ErrorHttp(410, 'Este juego fue eliminado de Tarvelan y ya no se puede descargar.', { error: 'eliminado' });
  }
  const propio = poseedor(usuario, slug);
  if (juego.unavailable === 'oculto' && !propio) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
  if (plan && !propio && juego.priceCoins > 0) {
    throw new ErrorHttp(403, 'Este juego no está en tu biblioteca.', { error: 'sin_licencia' });
  }
  if (juego.versiones.length === 0) {
    throw new ErrorHttp(404, 'Este juego todavía no tiene una versión publicada.', { error: 'sin_version' });
  }
  const v = version === 'latest' ? versionActual(ctx.estado, juego) : version;
  if (!juego.versiones.includes(v)) {
    throw new ErrorHttp(404, `No existe la versión ${v} de este juego.`, { error: 'version_desconocida' });
  }
  const build = plataforma === PLATAFORMA_BUILDS ? builds().get(slug)?.get(v) : undefined;
  if (!build) {
    const nombre = NOMBRES_PLATAFORMA[plataforma] ?? plataforma;
    throw new ErrorHttp(404, `Este juego no tiene versión para ${nombre}.`, { error: 'sin_build' });
  }
  return { juego, build };
}

function motivoDe(valor, obligatorio) {
  if ((valor === null || valor === undefined) && !obligatorio) return null;
  if (!MOTIVOS.includes(valor)) throw new ErrorHttp(400, 'El motivo de la descarga no es válido.', { error: 'motivo' });
  return valor;
}

/** "bytes=a-", "bytes=a-b" or "bytes=-n" against a size: the range, 'insatisfacible', or null to send it whole. */
export function rangoPedido(cabecera, tamano) {
  if (!cabecera) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(cabecera.trim());
  if (!m || (m[1] === '' && m[2] === '')) return null;
  let desde;
  let hasta;
  if (m[1] === '') {
    const n = Number(m[2]);
    if (n === 0 || tamano === 0) return 'insatisfacible';
    desde = Math.max(0, tamano - n);
    hasta = tamano - 1;
  } else {
    desde = Number(m[1]);
    hasta = m[2] === '' ? tamano - 1 : Math.min(Number(m[2]), tamano - 1);
    if (m[2] !== '' && Number(m[2]) < desde) return null;
    if (desde >= tamano) return 'insatisfacible';
  }
  return { desde, hasta };
}

export function rutasBuilds(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/games/:slug/versions/:version/manifest',
      hacer: ({ params, query, usuario }) => {
        const { build } = resolver(ctx, { ...params, plataforma: query.get('plataforma') ?? '', usuario });
        return {
          cuerpo: {
            gameId: build.slug,
            version: build.version,
            executable: build.executable,
            files: build.archivos.map((a) => ({ path: a.path, size: a.size, sha256: a.sha256, storedSize: a.storedSize })),
            obligatoria: ctx.estado.obligatorias[build.slug] === build.version,
          },
        };
      },
    },
    {
      metodo: 'POST',
      ruta: '/games/:slug/versions/:version/download-urls',
      auth: true,
      hacer: ({ params, query, cuerpo, usuario }) => {
        motivoDe(query.get('motivo'), false);
        const { build } = resolver(ctx, { ...params, plataforma: query.get('plataforma') ?? '', usuario, plan: true });
        let archivos = build.archivos;
        if (cuerpo.paths !== undefined && cuerpo.paths !== null) {
          if (!Array.isArray(cuerpo.paths) || cuerpo.paths.some((p) => typeof p !== 'string')) {
            throw new ErrorHttp(400, 'La lista de archivos no es válida.', { error: 'paths' });
          }
          const pedidos = new Set(cuerpo.paths);
          for (const p of pedidos) {
            if (!build.porRuta.has(p)) {
              throw new ErrorHttp(400, `El archivo «${p.replace(/[\u0000-\u001f]/g, '?')}» no es parte de la versión ${build.version}.`, {
                error: 'archivo_desconocido',
              });
            }
          }
          archivos = archivos.filter((a) => pedidos.has(a.path));
        }
        const vence = venceNuevo(ctx.urls);
        return {
          cuerpo: {
            version: build.version,
            executable: build.executable,
            ...(build.launchArgs ? { launchArgs: build.launchArgs } : {}),
            ...(build.savesFolder ? { savesFolder: build.savesFolder } : {}),
            downloadSize: archivos.reduce((t, a) => t + a.storedSize, 0),
            files: archivos.map((a) => ({
              path: a.path,
              url: direccion(ctx.base, build.slug, build.version, a.path, vence),
              size: a.size,
              sha256: a.sha256,
              compression: a.compression,
              storedSize: a.storedSize,
              exec: a.exec,
            })),
            ...(build.links ? { links: build.links } : {}),
          },
        };
      },
    },
    {
      metodo: 'POST',
      ruta: '/games/:slug/descarga-terminada',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const juego = juegoPorSlug(ctx, params.slug);
        if (!juego) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
        const motivo = motivoDe(cuerpo.motivo, true);
        if (typeof cuerpo.version !== 'string' || !juego.versiones.includes(cuerpo.version)) {
          throw new ErrorHttp(400, 'La versión no es válida.', { error: 'version' });
        }
        ctx.estado.descargas.push({
          usuarioId: usuario.id,
          slug: juego.slug,
          version: cuerpo.version,
          plataforma: typeof cuerpo.plataforma === 'string' ? cuerpo.plataforma : '',
          motivo,
          fecha: new Date().toISOString(),
        });
        return {};
      },
    },
    {
      metodo: 'GET',
      ruta: '/archivos/*resto',
      hacer: ({ req, params, query }) => {
        let partes;
        try {
          partes = params.resto.split('/').map(decodeURIComponent);
        } catch {
          throw new ErrorHttp(400, 'La dirección no es válida.', { error: 'ruta_invalida' });
        }
        const [slug, version, ...camino] = partes;
        const ruta = camino.join('/');
        const vence = query.get('vence') ?? '';
        const firma = query.get('firma') ?? '';
        const esperada = Buffer.from(firmar(slug, version, ruta, vence), 'hex');
        const dada = /^[0-9a-f]{64}$/.test(firma) ? Buffer.from(firma, 'hex') : Buffer.alloc(0);
        if (!/^\d+$/.test(vence) || dada.length !== esperada.length || !timingSafeEqual(dada, esperada)) {
          throw new ErrorHttp(403, 'La dirección de descarga no es válida.', { error: 'firma_invalida' });
        }
        if (Number(vence) < Date.now()) {
          throw new ErrorHttp(403, 'La dirección de descarga venció.', { error: 'url_vencida' });
        }
        const archivo = builds().get(slug)?.get(version)?.porRuta.get(ruta);
        if (!archivo) throw new ErrorHttp(404, 'No existe ese archivo.', { error: 'no_encontrado' });
        const datos = archivo.guardado;
        const tipo = 'application/octet-stream';
        const rango = rangoPedido(req.headers.range, datos.length);
        if (rango === 'insatisfacible') {
          return { status: 416, cuerpo: Buffer.alloc(0), tipo, cabeceras: { 'Content-Range': `bytes */${datos.length}` } };
        }
        if (rango) {
          return {
            status: 206,
            cuerpo: datos.subarray(rango.desde, rango.hasta + 1),
            tipo,
            cabeceras: { 'Accept-Ranges': 'bytes', 'Content-Range': `bytes ${rango.desde}-${rango.hasta}/${datos.length}` },
          };
        }
        return { status: 200, cuerpo: datos, tipo, cabeceras: { 'Accept-Ranges': 'bytes' } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/__standin/urls',
      hacer: ({ cuerpo }) => {
        const u = ctx.urls;
        if (cuerpo.vencidas !== undefined) u.vencidas = cuerpo.vencidas === true;
        if (cuerpo.vencerProximos !== undefined) u.vencerProximos = Math.max(0, Math.floor(Number(cuerpo.vencerProximos) || 0));
        if (cuerpo.duracionMs !== undefined) u.duracionMs = Math.max(0, Number(cuerpo.duracionMs) || 0);
        return { cuerpo: u };
      },
    },
    {
      metodo: 'POST',
      ruta: '/__standin/publicar',
      hacer: ({ cuerpo }) => {
        const juego = juegoPorSlug(ctx, String(cuerpo.slug ?? ''));
        if (!juego) throw new ErrorHttp(404, 'No existe ese juego.');
        if (cuerpo.version === null) {
          delete ctx.estado.versionesPublicadas[juego.slug];
          delete ctx.estado.obligatorias[juego.slug];
          return {};
        }
        if (!juego.versiones.includes(cuerpo.version)) {
          throw new ErrorHttp(400, `Versiones de ${juego.slug}: ${juego.versiones.join(', ')}.`);
        }
        ctx.estado.versionesPublicadas[juego.slug] = cuerpo.version;
        if (cuerpo.obligatoria === true) ctx.estado.obligatorias[juego.slug] = cuerpo.version;
        else delete ctx.estado.obligatorias[juego.slug];
        return {};
      },
    },
    { metodo: 'GET', ruta: '/__standin/descargas', hacer: () => ({ cuerpo: ctx.estado.descargas }) },
  ];
}
