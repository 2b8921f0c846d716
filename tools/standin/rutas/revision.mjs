// Review of submitted builds, for admins: the queue by platform, a submission's detail and its
// install plan. Submitted builds are real builds of seeded games, served like the library's.
import { ErrorHttp } from '../util.mjs';
import { builds, PLATAFORMA_BUILDS } from '../armado.mjs';
import { direccion, venceNuevo } from './builds.mjs';

/**
 * Seeded submissions. `build` names the seeded build whose files stand for the submitted one;
 * `plataformas` the systems it was sent for.
 */
export const ENVIOS = [
  {
    id: 'env-ciudad-03',
    slug: 'ciudad-sumergida',
    nombre: 'Ciudad Sumergida',
    estudio: 'Estudio Abisal',
    version: '0.4.0 beta/1',
    estado: 'en_revision',
    escaneo: 'limpio',
    plataformas: ['linux-x64', 'windows'],
    build: { slug: 'ciudad-sumergida', version: '0.3.0' },
    carpetaPartidas: { base: 'documentos', ruta: 'Ciudad Sumergida/Partidas' },
    enviadoEn: '2026-12-13T21:10:00.000Z',
  },
  {
    id: 'env-glaciar-12',
    slug: 'glaciar-eterno',
    nombre: 'Glaciar Eterno',
    estudio: 'Pingüino Rojo',
    version: '1.2.0-rc1',
    estado: 'en_revision',
    escaneo: 'pendiente',
    plataformas: ['linux-x64', 'windows'],
    build: { slug: 'glaciar-eterno', version: '1.1.0' },
    carpetaPartidas: { base: 'localappdata', ruta: 'Tarvelan/glaciar-eterno/partidas' },
    enviadoEn: '2026-12-12T18:00:00.000Z',
  },
  {
    id: 'env-tormenta-15',
    slug: 'tormenta-pampa',
    nombre: 'Tormenta en la Pampa',
    version: '1.5.0',
    estado: 'en_revision',
    escaneo: 'sin_escanear',
    requiereConfirmacion: true,
    plataformas: ['linux-x64'],
    build: { slug: 'tormenta-pampa', version: '1.4.0' },
    carpetaPartidas: null,
    enviadoEn: '2026-12-11T10:30:00.000Z',
  },
  {
    id: 'env-mate-07',
    slug: 'mate-y-dados',
    nombre: 'Mate y Dados',
    estudio: 'Ronda Games',
    version: '1.1.0',
    estado: 'bloqueado',
    escaneo: 'infectado',
    plataformas: ['linux-x64', 'windows'],
    build: { slug: 'mate-y-dados', version: '1.0.2' },
    carpetaPartidas: null,
    enviadoEn: '2026-12-10T09:00:00.000Z',
  },
  {
    id: 'env-forja-02',
    slug: 'forja-de-titanes',
    nombre: 'Forja de Titanes',
    estudio: 'Yunque',
    version: '3.1.0',
    estado: 'en_revision',
    escaneo: 'deshabilitado',
    plataformas: ['windows'],
    build: null,
    carpetaPartidas: null,
    enviadoEn: '2026-12-09T12:00:00.000Z',
  },
  // Already resolved: out of the queue, still answered by their detail.
  {
    id: 'env-farol-01',
    slug: 'farol-perdido',
    nombre: 'Farol Perdido',
    estudio: 'Luz Mala',
    version: '0.9.0',
    estado: 'aprobado',
    escaneo: 'limpio',
    plataformas: ['linux-x64', 'windows'],
    build: { slug: 'sintonia', version: '1.8.3' },
    carpetaPartidas: null,
    enviadoEn: '2026-12-01T12:00:00.000Z',
  },
  {
    id: 'env-sintonia-09',
    slug: 'sintonia',
    nombre: 'Sintonía',
    version: '1.9.0',
    estado: 'publicado',
    escaneo: 'limpio',
    plataformas: ['linux-x64', 'windows'],
    build: { slug: 'sintonia', version: '1.8.3' },
    carpetaPartidas: null,
    enviadoEn: '2026-11-20T12:00:00.000Z',
  },
];

const EN_COLA = (e) => e.estado === 'en_revision' || e.estado === 'bloqueado';

function estadoRevision(ctx) {
  ctx.estado.revision ??= { estados: {} }; // submission id -> state a test moved it to
  return ctx.estado.revision;
}

const estadoDe = (ctx, e) => estadoRevision(ctx).estados[e.id] ?? e.estado;

function soloAdmin(usuario) {
  if (usuario.role !== 'admin') throw new ErrorHttp(403, 'Solo para administradores.', { error: 'prohibido' });
}

const buildDe = (e) => (e.build ? builds().get(e.build.slug)?.get(e.build.version) : undefined);

function envio(ctx, id) {
  const e = ENVIOS.find((x) => x.id === id);
  if (!e) throw new ErrorHttp(404, 'No existe ese envío.', { error: 'no_encontrado' });
  return e;
}

function resumen(ctx, e) {
  const b = buildDe(e);
  return {
    id: e.id,
    slug: e.slug,
    nombre: e.nombre,
    ...(e.estudio ? { estudio: e.estudio } : {}),
    version: e.version,
    estado: estadoDe(ctx, e),
    escaneo: e.escaneo,
    requiereConfirmacion: e.requiereConfirmacion === true,
    totalSize: b?.tamano ?? 0,
    downloadSize: b ? b.archivos.reduce((t, a) => t + a.storedSize, 0) : 0,
    ejecutable: b?.executable ?? '',
    plataformas: e.plataformas,
    enviadoEn: e.enviadoEn,
  };
}

/** "" (no query) is Windows, as the client's platform query says. */
const plataformaDe = (query) => query.get('plataforma') || 'windows';

export function rutasRevision(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/admin/revision',
      auth: true,
      hacer: ({ query, usuario }) => {
        soloAdmin(usuario);
        const p = plataformaDe(query);
        return {
          cuerpo: ENVIOS.filter((e) => EN_COLA({ estado: estadoDe(ctx, e) }) && e.plataformas.includes(p)).map((e) => resumen(ctx, e)),
        };
      },
    },
    {
      metodo: 'GET',
      ruta: '/admin/envios/:id',
      auth: true,
      hacer: ({ params, usuario }) => {
        soloAdmin(usuario);
        const e = envio(ctx, params.id);
        return { cuerpo: { ...resumen(ctx, e), build: { carpetaPartidas: e.carpetaPartidas } } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/admin/envios/:id/download-urls',
      auth: true,
      hacer: ({ params, query, usuario }) => {
        soloAdmin(usuario);
        const e = envio(ctx, params.id);
        const p = plataformaDe(query);
        const b = p === PLATAFORMA_BUILDS && e.plataformas.includes(p) ? buildDe(e) : undefined;
        if (!b) throw new ErrorHttp(404, 'Este envío no tiene build para esa plataforma.', { error: 'sin_build' });
        const vence = venceNuevo(ctx.urls);
        return {
          cuerpo: {
            version: e.version,
            executable: b.executable,
            ...(b.launchArgs ? { launchArgs: b.launchArgs } : {}),
            ...(e.carpetaPartidas ? { savesFolder: e.carpetaPartidas } : {}),
            downloadSize: b.archivos.reduce((t, a) => t + a.storedSize, 0),
            files: b.archivos.map((a) => ({
              path: a.path,
              url: direccion(ctx.base, b.slug, b.version, a.path, vence),
              size: a.size,
              sha256: a.sha256,
              compression: a.compression,
              storedSize: a.storedSize,
              exec: a.exec,
            })),
            ...(b.links ? { links: b.links } : {}),
          },
        };
      },
    },
    {
      metodo: 'POST',
      ruta: '/__standin/revision/estado',
      hacer: ({ cuerpo }) => {
        const e = envio(ctx, String(cuerpo.id ?? ''));
        if (typeof cuerpo.estado !== 'string' || !cuerpo.estado) throw new ErrorHttp(400, 'Falta el estado.');
        estadoRevision(ctx).estados[e.id] = cuerpo.estado;
        return { cuerpo: resumen(ctx, e) };
      },
    },
  ];
}
