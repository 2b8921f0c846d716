// Seed data of the stand-in server. Every run starts from this state; /__standin/reiniciar goes back.
//
// Demo accounts (all with password "demo1234", admin with "admin1234"):
//   demo@tarvelan.test    user "demo", role "user", no two-step verification
//   dospasos@tarvelan.test user "dospasos", two-step on; TOTP secret DOSPASOS_SECRETO below,
//                          recovery codes DOSPASOS_RECUPERACION
//   admin@tarvelan.test   user "admin", role "admin"
import { randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';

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

const JUEGOS = [
  ['glaciar-eterno', 'Glaciar Eterno', 'Aventura', 'ice', 0, false],
  ['brasas-del-sur', 'Brasas del Sur', 'Acción', 'ember', 0, false],
  ['estacion-orbital', 'Estación Orbital', 'Estrategia', 'scifi', 1500, false],
  ['farol-perdido', 'Farol Perdido', 'Puzles', 'lantern', 0, true],
  ['tormenta-pampa', 'Tormenta en la Pampa', 'Carreras', 'storm', 800, false],
];

export function juegoApi(base, [slug, title, genre, theme, priceCoins, comingSoon], i) {
  return {
    id: `00000000-0000-4000-8000-00000000000${i + 1}`,
    slug,
    title,
    subtitle: `${genre} para toda la familia`,
    genre,
    description: `${title} es un juego de demostración servido por el servidor de prueba.`,
    theme,
    tag: i === 0 ? 'Nuevo' : '',
    sizeBytes: (i + 1) * 48 * 1024 * 1024,
    version: '1.0.0',
    price: priceCoins ? `${priceCoins} TVC` : 'Gratis',
    priceCoins,
    featured: i < 2,
    comingSoon,
    achievements: { unlocked: 0, total: 10 + i },
    news: [],
    rating: null,
    coverUrl: `${base}/covers/${slug}.svg`,
    capsuleUrl: `${base}/covers/${slug}.svg?forma=capsula`,
    bannerUrl: `${base}/covers/${slug}.svg?forma=banner`,
    studio: 'Estudio Demo',
    openSource: i === 2,
    platforms: ['windows', 'linux-x64'],
    kind: 'juego',
    categories: [genre.toLowerCase()],
    popularity: 100 - i * 10,
    jam: null,
    releaseDate: '2025-01-15',
  };
}

export function estadoInicial() {
  const demo = usuario('u-demo', 'demo', 'demo@tarvelan.test', 'demo1234', {
    level: 7,
    biblioteca: [
      { slug: 'glaciar-eterno', licencia: 'compra', agregadoEn: '2025-02-01T10:00:00.000Z' },
      { slug: 'brasas-del-sur', licencia: 'compra', agregadoEn: '2025-02-03T10:00:00.000Z' },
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
    biblioteca: [{ slug: 'estacion-orbital', licencia: 'compra', agregadoEn: '2025-03-01T10:00:00.000Z' }],
  });
  const admin = usuario('u-admin', 'admin', 'admin@tarvelan.test', 'admin1234', {
    role: 'admin',
    level: 30,
    biblioteca: [{ slug: 'farol-perdido', licencia: 'desarrollador', agregadoEn: '2025-01-01T10:00:00.000Z' }],
  });
  return {
    usuarios: [demo, dos, admin],
    juegos: JUEGOS,
    tokens: new Map(), // access token -> { usuarioId, vence }
    refrescos: new Map(), // refresh token -> usuarioId
    desafios: new Map(), // challenge id -> { usuarioId, dispositivoId, dispositivo, codigoEmail }
    correos: [], // mails the server "sent": { para, asunto, codigo? }
    duracionTokenMs: 15 * 60_000,
  };
}
