// Seed data of the stand-in server. Every run starts from this state; /__standin/reiniciar goes back.
//
// Demo accounts (all with password "demo1234", admin with "admin1234"):
//   demo@tarvelan.test    user "demo", role "user", no two-step verification
//   dospasos@tarvelan.test user "dospasos", two-step on; TOTP secret DOSPASOS_SECRETO below,
//                          recovery codes DOSPASOS_RECUPERACION
//   admin@tarvelan.test   user "admin", role "admin"
import { randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';
import { JUEGOS } from './catalogo.mjs';
import { semillaComunidad } from './rutas/comunidad.mjs';
import { semillaForos } from './rutas/foros.mjs';
import { jamDeJuego, semillaJams } from './rutas/jams.mjs';
import { semillaNoticias } from './rutas/noticias.mjs';

export const DOSPASOS_SECRETO = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';
export const DOSPASOS_RECUPERACION = [
  'AAAAA-11111', 'BBBBB-22222', 'CCCCC-33333', 'DDDDD-44444', 'EEEEE-55555',
  'FFFFF-66666', 'GGGGG-77777', 'HHHHH-88888', 'JJJJJ-99999', 'KKKKK-00000',
];

export function hashClave(clave) {
  const sal = randomBytes(16);
  return { sal, hash: scryptSync(clave, sal, 32, { N: 1024 }) };
}

export function claveCorrecta(usuario, clave) {
  const h = scryptSync(String(clave ?? ''), usuario.clave.sal, 32, { N: 1024 });
  return timingSafeEqual(h, usuario.clave.hash);
}

function usuario(id, username, email, clave, extra = {}) {
  return {
    id,
    username,
    email,
    clave: hashClave(clave),
    level: 1,
    role: 'user',
    avatar: null,
    emailVerified: true,
    creadoEn: '2024-03-01T12:00:00.000Z',
    dosPasos: { activa: false, secreto: null, pendiente: null, activadaEn: null, recuperacion: [] },
    confianza: [],
    inicios: [],
    biblioteca: [],
    ...extra,
  };
}

/** Version the catalogue offers: the one a test published, else the newest built. */
export function versionActual(estado, juego) {
  return estado.versionesPublicadas?.[juego.slug] ?? juego.versiones.at(-1) ?? juego.version ?? '1.0.0';
}

/**
 * The API's game record. `extra` carries what depends on the process and the user: `version`,
 * `sizeBytes` (from the build when there is one) and `unlocked` (the signed-in user's count).
 */
// The store's ribbons, as an English client gets them.
const CINTAS_EN = { Actualizado: 'Updated', Oferta: 'Sale', Próximamente: 'Coming soon', 'En línea': 'Online', Gratis: 'Free', Nuevo: 'New' };
// Genres and language names, as an English client gets them.
const GENEROS_EN = {
  Aventura: 'Adventure',
  Acción: 'Action',
  Estrategia: 'Strategy',
  Puzles: 'Puzzle',
  Carreras: 'Racing',
  Rol: 'Role-playing',
  Arte: 'Art',
  Música: 'Music',
  Productividad: 'Productivity',
  Utilidades: 'Utilities',
  Plataformas: 'Platformer',
  Supervivencia: 'Survival',
  Mesa: 'Board games',
};
const IDIOMAS_EN = { Español: 'Spanish', Inglés: 'English', Portugués: 'Portuguese' };

/** The store details in the client's language: English language names and long texts. */
function detallesEn(d) {
  if (!d?.idiomas) return d;
  return { ...d, idiomas: d.idiomas.map((x) => ({ ...x, idioma: IDIOMAS_EN[x.idioma] ?? x.idioma })) };
}

export function juegoApi(base, j, i, extra = {}) {
  const en = extra.idioma === 'en';
  // The drawn pictures carry the title: an English client gets them with the English one.
  const cover = `${base}/covers/${j.slug}.svg${en ? '?idioma=en' : ''}`;
  const y = en ? '&' : '?';
  const activos = j.logros.filter((l) => l.activo !== false).length;
  const capturas = [1, 2, 3].map((n) => ({
    url: `${cover}${y}forma=captura&n=${n}`,
    miniatura: `${cover}${y}forma=miniatura&n=${n}`,
  }));
  return {
    id: `00000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`,
    slug: j.slug,
    title: j.title,
    subtitle: (en && j.subtitleEn) || j.subtitle,
    genre: en ? (GENEROS_EN[j.genre] ?? j.genre) : j.genre,
    description: j.description,
    theme: j.theme,
    tag: en ? (CINTAS_EN[j.tag] ?? j.tag) : j.tag,
    sizeBytes: extra.sizeBytes ?? j.sizeBytes ?? 0,
    version: extra.version ?? j.version ?? '1.0.0',
    price: j.priceCoins ? `${j.priceCoins} TVC` : en ? 'Free' : 'Gratis',
    priceCoins: j.priceCoins,
    featured: j.featured === true,
    comingSoon: j.comingSoon === true,
    ...(j.unavailable ? { unavailable: j.unavailable } : {}),
    achievements: { unlocked: extra.unlocked ?? 0, total: activos },
    news: j.noticias.map((n) => ({ title: (en && n.tituloEn) || n.titulo, theme: j.theme })),
    rating: j.rating ?? null,
    coverUrl: cover,
    capsuleUrl: `${cover}${y}forma=capsula`,
    bannerUrl: `${cover}${y}forma=banner`,
    studio: j.studio,
    openSource: j.openSource === true,
    details: { ...(en ? detallesEn(j.details) : j.details), capturas, logo: { url: `${cover}${y}forma=logo` } },
    versionNotes: (en && j.versionNotesEn) || (j.versionNotes ?? ''),
    versionDate: j.versionDate ?? j.releaseDate,
    releaseDate: j.releaseDate,
    en: j.en,
    platforms: j.platforms,
    requiresConnection: j.requiresConnection === true,
    kind: j.kind,
    categories: j.kind === 'software' ? j.categories : [en ? (GENEROS_EN[j.genre] ?? j.genre) : j.genre],
    ...(j.android ? { android: j.android } : {}),
    ...(j.juegoWeb ? { juegoWeb: j.juegoWeb } : {}),
    googleVerified: j.googleVerified === true,
    popularity: j.popularity,
    jam: jamDeJuego(j.slug, extra.idioma),
  };
}

const HORA = 3_600_000;
const DIA = 24 * HORA;

/**
 * Seeded notifications of a user, `atras` ms before `ahora` but kept on the same local calendar
 * day as that offset says (today, yesterday, n days ago) whatever the hour, so day captions hold.
 */
function notificacionesDe(usuarioId, ahora) {
  const inicioHoy = new Date(ahora).setHours(0, 0, 0, 0);
  const fecha = (atras) => {
    if (atras < DIA) return new Date(ahora - atras * Math.min(1, (ahora - inicioHoy) / (4 * HORA))).toISOString();
    const dias = Math.floor(atras / DIA);
    return new Date(inicioHoy - dias * DIA + 22 * HORA - (atras % DIA)).toISOString();
  };
  const n = (id, tipo, texto, datos, atras, extra = {}) => ({
    id,
    tipo,
    texto,
    datos,
    cantidad: 1,
    leida: false,
    fecha: fecha(atras),
    ...extra,
  });
  if (usuarioId === 'u-demo') {
    return [
      n('n-demo-01', 'mensaje', 'dospasos: ¿Jugamos una carrera a la noche?', { de: 'dospasos', deId: 'u-dospasos', extracto: '¿Jugamos una carrera a la noche?' }, 12 * 60_000),
      n('n-demo-02', 'solicitud', 'lucia_rg te mandó una solicitud de amistad', { de: 'lucia_rg', deId: 'u-lucia', solicitudId: 'sol-lucia-demo' }, 40 * 60_000),
      n('n-demo-03', 'foro_respuesta', '3 respuestas en «¿Cómo paso la Grieta Azul?»', { de: 'martin.p', hiloId: 'hilo-grieta-azul', titulo: '¿Cómo paso la Grieta Azul?' }, 2 * HORA, { cantidad: 3 }),
      n('n-demo-04', 'medio_megusta', 'A 4 personas les gustó tu captura', { de: 'martin.p', tipoMedio: 'captura', capturaId: 'cap-glaciar-1' }, 3 * HORA, { cantidad: 4 }),
      n('n-demo-05', 'logro', '¡Logro desbloqueado! «Primer paso» (Glaciar Eterno)', { nombre: 'Primer paso', juego: 'Glaciar Eterno', slug: 'glaciar-eterno', logroId: 'primer-paso', rareza: 'comun' }, DIA + 2 * HORA, { leida: true }),
      n('n-demo-06', 'noticia', 'Glaciar Eterno: Glaciar Eterno 1.1: llega La Grieta Azul', { juego: 'Glaciar Eterno', titulo: 'Glaciar Eterno 1.1: llega La Grieta Azul', slug: 'glaciar-eterno', noticiaId: 'n-glaciar-110' }, DIA + 5 * HORA),
      n('n-demo-07', 'mencion', 'martin.p te mencionó en «Mejores atajos de la Pampa»', { de: 'martin.p', hiloId: 'hilo-atajos', titulo: 'Mejores atajos de la Pampa' }, DIA + 8 * HORA, { leida: true }),
      n('n-demo-08', 'medio_comentario', 'lucia_rg comentó tu clip', { de: 'lucia_rg', tipoMedio: 'clip', capturaId: 'clip-brasas-1' }, 3 * DIA),
      n('n-demo-09', 'avatar', '¡Nuevo avatar desbloqueado! «Explorador del hielo»', { nombre: 'Explorador del hielo', avatarId: 'av-explorador' }, 4 * DIA, { leida: true }),
      n('n-demo-10', 'noticia_comentario', 'dospasos comentó «Laguna Brava ya está en la rotación»', { de: 'dospasos', noticiaId: 'n-tormenta-140', titulo: 'Laguna Brava ya está en la rotación', tituloEn: 'Laguna Brava joins the rotation' }, 5 * DIA),
      n('n-demo-11', 'mensaje_grupo', 'Pilotos de la Pampa: nueva actividad', { grupoId: 'g-pilotos', grupo: 'Pilotos de la Pampa', de: 'martin.p' }, 6 * DIA, { leida: true }),
      n('n-demo-12', 'juego_actualizacion', 'Brasas del Sur 2.3.1 disponible', { juego: 'brasas-del-sur', titulo: 'Brasas del Sur', version: '2.3.1' }, 7 * DIA, { leida: true }),
      n('n-demo-13', 'mensaje', '2 mensajes de lucia_rg', { de: 'lucia_rg', deId: 'u-lucia', extracto: 'Mirá esta captura' }, 8 * DIA, { cantidad: 2, leida: true }),
    ];
  }
  if (usuarioId === 'u-admin') {
    return [
      n('n-admin-01', 'envio_nuevo', 'Envío nuevo para revisar: Ciudad Sumergida', { juego: 'Ciudad Sumergida', envioId: 'env-ciudad-03' }, HORA),
      n('n-admin-02', 'envio', 'Farol Perdido: tu envío fue aprobado', { juego: 'Farol Perdido', evento: 'aprobado', envioId: 'env-farol-01' }, 2 * DIA, { leida: true }),
    ];
  }
  return [];
}

export function estadoInicial() {
  const ahora = Date.now();
  const entrada = (slug, licencia, agregadoEn) => ({ slug, licencia, agregadoEn });
  const demo = usuario('u-demo', 'demo', 'demo@tarvelan.test', 'demo1234', {
    level: 7,
    biblioteca: [
      entrada('glaciar-eterno', 'gratis', '2025-02-01T10:00:00.000Z'),
      entrada('brasas-del-sur', 'compra', '2025-02-03T10:00:00.000Z'),
      entrada('tormenta-pampa', 'compra', '2025-03-11T21:15:00.000Z'),
      entrada('forja-de-titanes', 'compra', '2025-01-20T16:40:00.000Z'),
      entrada('paleta-viva', 'gratis', '2025-04-02T09:00:00.000Z'),
      entrada('ciudad-sumergida', 'desarrollador', '2025-05-25T12:00:00.000Z'),
      entrada('refugio-austral', 'compra', '2023-08-01T19:00:00.000Z'),
    ],
    inicios: [{ dispositivo: 'Launcher en Linux', pais: 'AR', fecha: '2025-05-02T18:30:00.000Z', metodo: 'contrasena' }],
  });
  const dos = usuario('u-dospasos', 'dospasos', 'dospasos@tarvelan.test', 'demo1234', {
    level: 3,
    dosPasos: {
      activa: true,
      secreto: DOSPASOS_SECRETO,
      pendiente: null,
      activadaEn: '2025-04-10T15:00:00.000Z',
      recuperacion: [...DOSPASOS_RECUPERACION],
    },
    biblioteca: [
      entrada('estacion-orbital', 'compra', '2025-03-01T10:00:00.000Z'),
      entrada('brasas-del-sur', 'compra', '2025-03-02T10:00:00.000Z'),
      entrada('cuaderno-tactico', 'gratis', '2025-03-04T10:00:00.000Z'),
    ],
  });
  const admin = usuario('u-admin', 'admin', 'admin@tarvelan.test', 'admin1234', {
    role: 'admin',
    level: 30,
    biblioteca: [
      entrada('farol-perdido', 'desarrollador', '2025-01-01T10:00:00.000Z'),
      entrada('leyenda-del-nandu', 'desarrollador', '2025-02-01T10:00:00.000Z'),
      entrada('sintonia', 'compra', '2025-02-10T10:00:00.000Z'),
      entrada('estacion-orbital', 'compra', '2025-03-05T10:00:00.000Z'),
    ],
  });
  // The community's other players (password "demo1234"); friendships and chats in semillaComunidad.
  const jugador = (id, nombre, level, slugs) =>
    usuario(id, nombre, `${nombre.replace(/[^a-z0-9]/g, '')}@tarvelan.test`, 'demo1234', {
      level,
      biblioteca: slugs.map((s) => entrada(s, 'compra', '2025-03-01T10:00:00.000Z')),
    });
  const usuarios = [
    demo,
    dos,
    admin,
    jugador('u-lucia', 'lucia_rg', 12, ['glaciar-eterno', 'paleta-viva']),
    jugador('u-martin', 'martin.p', 21, ['tormenta-pampa', 'glaciar-eterno', 'brasas-del-sur']),
    jugador('u-nahuel', 'nahuel', 5, ['brasas-del-sur']),
    jugador('u-caro', 'caro.quiroga', 9, ['brasas-del-sur', 'estacion-orbital']),
    jugador('u-tomi', 'tomi_87', 2, []),
  ];
  return {
    usuarios,
    juegos: JUEGOS,
    tokens: new Map(), // access token -> { usuarioId, vence }
    refrescos: new Map(), // refresh token -> usuarioId
    desafios: new Map(), // challenge id -> { usuarioId, dispositivoId, dispositivo, codigoEmail }
    correos: [], // mails the server "sent": { para, asunto, codigo? }
    duracionTokenMs: 15 * 60_000,
    // user id -> notifications, newest first
    notificaciones: Object.fromEntries(usuarios.map((u) => [u.id, notificacionesDe(u.id, ahora)])),
    // user id -> slug -> achievement id -> unlock time
    logros: {
      'u-demo': {
        'glaciar-eterno': {
          'primer-paso': '2025-02-01T10:42:00.000Z',
          'sin-frio': '2025-02-06T22:10:00.000Z',
          fotografo: '2025-02-09T19:30:00.000Z',
          practica: '2025-02-01T11:05:00.000Z',
        },
        'brasas-del-sur': { 'primera-sangre': '2025-02-03T20:00:00.000Z', 'jefe-1': '2025-02-05T23:45:00.000Z' },
        'refugio-austral': { 'primera-noche': '2023-08-01T20:30:00.000Z' },
      },
      'u-dospasos': { 'brasas-del-sur': { 'primera-sangre': '2025-03-02T21:00:00.000Z' } },
    },
    // user id -> coins bought and given
    monedas: { 'u-demo': { compradas: 1000, regalo: 250 }, 'u-admin': { compradas: 0, regalo: 50000 } },
    descargas: [], // finished downloads reported by clients
    versionesPublicadas: {}, // slug -> version a test made current
    obligatorias: {}, // slug -> version whose manifest says the update is required
    comunidad: semillaComunidad(ahora),
    foros: semillaForos(ahora),
    noticias: semillaNoticias(ahora),
    jams: semillaJams(ahora),
  };
}
