// Avatars: the maker's gallery and each game's, the user's choice (5 changes a day), and own
// pictures uploaded to a storage address this server hands out and keeps the bytes of.
import { createHash } from 'node:crypto';
import { ErrorHttp, idiomaDe, nuevoId } from '../util.mjs';
import { arte, semillaDe } from '../arte.mjs';

const CAMBIOS_POR_DIA = 5;
const MAX_BYTES = 5 * 1048576;
const TIPOS = ['image/png', 'image/jpeg', 'image/webp'];

// The maker's avatars are everyone's; "evento" is one nobody has yet.
const TARVELAN = [
  { id: 'tv-condor', nombre: 'Cóndor', en: 'Condor' },
  { id: 'tv-yaguarete', nombre: 'Yaguareté', en: 'Jaguar' },
  { id: 'tv-pinguino', nombre: 'Pingüino', en: 'Penguin' },
  { id: 'tv-carpincho', nombre: 'Carpincho', en: 'Capybara' },
  { id: 'tv-huemul', nombre: 'Huemul', en: 'Huemul' },
  {
    id: 'tv-aniversario',
    nombre: 'Aniversario',
    en: 'Anniversary',
    requisito: { tipo: 'evento', texto: 'Se entrega en el aniversario de Tarvelan.', textoEn: 'Given on the Tarvelan anniversary.' },
  },
];

// Game avatars: unlocked by hours played or by owning the game.
const DE_JUEGOS = [
  {
    slug: 'glaciar-eterno',
    avatares: [
      { id: 'ge-explorador', nombre: 'Exploradora', en: 'Explorer', requisito: { tipo: 'biblioteca' } },
      { id: 'ge-cumbre', nombre: 'Cumbre', en: 'Summit', requisito: { tipo: 'horas', horas: 2.5 } },
      { id: 'ge-grieta', nombre: 'Grieta Azul', en: 'Blue Rift', requisito: { tipo: 'horas', horas: 1 } },
    ],
  },
  {
    slug: 'brasas-del-sur',
    avatares: [
      { id: 'bs-herrero', nombre: 'Herrero', en: 'Blacksmith', requisito: { tipo: 'biblioteca' } },
      { id: 'bs-rey', nombre: 'Rey de ceniza', en: 'Ash King', requisito: { tipo: 'horas', horas: 10 } },
    ],
  },
];

// Hours the seeded users played, for the progress of the "horas" avatars.
const HORAS = { 'u-demo': { 'glaciar-eterno': 1.5, 'brasas-del-sur': 3.25 } };


// Pictures in the style of the covers: the maker's in the product's themes, a game's in its own.
const TEMAS = ['ice', 'storm', 'scifi', 'lantern', 'fire', 'ember'];

function avatarSvg(ctx, id, tam) {
  const todos = [...TARVELAN.map((a) => [a, null]), ...DE_JUEGOS.flatMap((g) => g.avatares.map((a) => [a, g.slug]))];
  const i = todos.findIndex(([a]) => a.id === id);
  if (i < 0) return null;
  const [a, slug] = todos[i];
  const t = (slug && ctx.estado.juegos.find((j) => j.slug === slug)?.theme) || TEMAS[i % TEMAS.length];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${tam}" height="${tam}" viewBox="0 0 300 300">
<svg width="300" height="300" viewBox="40 40 220 260" preserveAspectRatio="xMidYMax slice">${arte(t, semillaDe(a.id))}</svg>
</svg>`;
}

const hoy = () => new Date().toISOString().slice(0, 10);

/** Per-user state, made on first use (the seed has none). */
function estadoDe(ctx, usuario) {
  ctx.estado.avatares ??= { usuarios: {}, subidas: new Map() };
  const todos = ctx.estado.avatares.usuarios;
  todos[usuario.id] ??= {
    actual: { avatarId: null, tipo: 'predeterminado' },
    personalizado: null,
    cambios: { dia: hoy(), hechos: 0 },
    extra: [],
    horas: { ...(HORAS[usuario.id] ?? {}) },
  };
  const e = todos[usuario.id];
  if (e.cambios.dia !== hoy()) e.cambios = { dia: hoy(), hechos: 0 };
  return e;
}

const subidas = (ctx) => {
  ctx.estado.avatares ??= { usuarios: {}, subidas: new Map() };
  return ctx.estado.avatares.subidas;
};

// Names and the server's own requirement texts follow the client's language.
function armar(ctx, usuario, a, juego, en) {
  const e = estadoDe(ctx, usuario);
  const r = a.requisito ?? null;
  let desbloqueado = !r;
  let requisito = null;
  if (r) {
    const nombreJuego = (en && juego?.en?.title) || juego?.title;
    if (r.tipo === 'biblioteca') {
      desbloqueado = usuario.biblioteca.some((b) => b.slug === juego.slug);
      requisito = { tipo: 'biblioteca', juego: nombreJuego, texto: en ? `Have ${nombreJuego} in your library` : `Tené ${nombreJuego} en tu biblioteca` };
    } else if (r.tipo === 'horas') {
      const jugadas = e.horas[juego.slug] ?? 0;
      desbloqueado = jugadas >= r.horas;
      requisito = { tipo: 'horas', juego: nombreJuego, horas: r.horas, horasJugadas: jugadas, texto: en ? `Play ${nombreJuego} for ${r.horas} hours` : `Jugá ${r.horas} horas a ${nombreJuego}` };
    } else {
      requisito = { tipo: r.tipo, texto: (en && r.textoEn) || r.texto };
    }
  }
  if (e.extra.includes(a.id)) desbloqueado = true;
  return {
    id: a.id,
    nombre: (en && a.en) || a.nombre,
    url: `${ctx.base}/avatares/img/${a.id}.svg`,
    url64: `${ctx.base}/avatares/img/${a.id}.svg?tam=64`,
    desbloqueado,
    requisito,
  };
}

function galeria(ctx, usuario, en = false) {
  const e = estadoDe(ctx, usuario);
  return {
    tarvelan: TARVELAN.map((a) => armar(ctx, usuario, a, null, en)),
    juegos: DE_JUEGOS.map((g) => {
      const j = ctx.estado.juegos.find((x) => x.slug === g.slug);
      return { juego: { slug: g.slug, nombre: (en && j.en?.title) || j.title }, avatares: g.avatares.map((a) => armar(ctx, usuario, a, j, en)) };
    }),
    actual: e.actual,
    personalizado: e.personalizado,
    cambiosRestantes: Math.max(0, CAMBIOS_POR_DIA - e.cambios.hechos),
  };
}

function gastarCambio(e) {
  if (e.cambios.hechos >= CAMBIOS_POR_DIA) {
    throw new ErrorHttp(429, 'Ya hiciste 5 cambios de avatar hoy. Probá mañana.', { error: 'sin_cambios' });
  }
  e.cambios.hechos++;
}

export function rutasAvatares(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/avatares',
      auth: true,
      hacer: ({ req, usuario }) => ({ cuerpo: galeria(ctx, usuario, idiomaDe(req) === 'en') }),
    },
    {
      metodo: 'GET',
      ruta: '/avatares/img/:archivo',
      hacer: ({ params, query }) => {
        const svg = avatarSvg(ctx, params.archivo.replace(/\.svg$/, ''), query.get('tam') === '64' ? 64 : 256);
        if (!svg) return { status: 404, cuerpo: { error: 'no_encontrado', message: 'No existe esa imagen.' } };
        return { cuerpo: svg, tipo: 'image/svg+xml' };
      },
    },
    {
      metodo: 'PUT',
      ruta: '/avatar',
      auth: true,
      hacer: ({ usuario, cuerpo }) => {
        const e = estadoDe(ctx, usuario);
        if (cuerpo.personalizado === true) {
          if (!e.personalizado) throw new ErrorHttp(404, 'Todavía no subiste una foto.', { error: 'sin_foto' });
          gastarCambio(e);
          e.actual = { avatarId: null, tipo: 'personalizado' };
          usuario.avatar = { tipo: 'personalizado', url: e.personalizado.url, url64: e.personalizado.url };
          return { cuerpo: { ok: true } };
        }
        const g = galeria(ctx, usuario);
        const a = [...g.tarvelan, ...g.juegos.flatMap((j) => j.avatares)].find((x) => x.id === cuerpo.avatarId);
        if (!a) throw new ErrorHttp(404, 'No existe ese avatar.', { error: 'no_encontrado' });
        if (!a.desbloqueado) throw new ErrorHttp(403, 'Ese avatar todavía está bloqueado.', { error: 'bloqueado' });
        gastarCambio(e);
        const tipo = g.tarvelan.some((x) => x.id === a.id) ? 'tarvelan' : 'juego';
        e.actual = { avatarId: a.id, tipo };
        usuario.avatar = { tipo, avatarId: a.id, url: a.url, url64: a.url64 };
        return { cuerpo: { ok: true } };
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/avatar',
      auth: true,
      hacer: ({ usuario }) => {
        const e = estadoDe(ctx, usuario);
        e.actual = { avatarId: null, tipo: 'predeterminado' };
        usuario.avatar = null;
        return {};
      },
    },
    {
      metodo: 'POST',
      ruta: '/avatar/personalizado/subida',
      auth: true,
      hacer: ({ usuario, cuerpo }) => {
        if (!usuario.emailVerified) {
          throw new ErrorHttp(403, 'Para subir una foto propia, confirmá tu email.', { error: 'email_sin_confirmar' });
        }
        const bytes = Number(cuerpo.bytes);
        if (!Number.isInteger(bytes) || bytes <= 0 || bytes > MAX_BYTES) {
          throw new ErrorHttp(400, 'La imagen pesa más de 5 MB.', { error: 'tamano' });
        }
        if (!TIPOS.includes(cuerpo.mime)) throw new ErrorHttp(400, 'Ese archivo no es una imagen PNG, JPG o WebP.', { error: 'tipo' });
        if (estadoDe(ctx, usuario).cambios.hechos >= CAMBIOS_POR_DIA) gastarCambio(estadoDe(ctx, usuario));
        const subidaId = nuevoId(12);
        subidas(ctx).set(subidaId, { subidaId, usuarioId: usuario.id, mime: cuerpo.mime, bytes, datos: null, usada: false });
        return {
          cuerpo: { url: `${ctx.base}/almacen/avatares/${subidaId}`, headers: { 'Content-Type': cuerpo.mime }, subidaId },
        };
      },
    },
    {
      // The storage address: a single PUT of the declared size and type.
      metodo: 'PUT',
      ruta: '/almacen/avatares/:id',
      hacer: ({ params, req, cuerpo }) => {
        const crudo = Buffer.isBuffer(cuerpo) ? cuerpo : Buffer.alloc(0);
        const s = subidas(ctx).get(params.id);
        if (!s || s.datos) throw new ErrorHttp(403, 'Dirección de subida inválida o ya usada.', { error: 'subida' });
        if (req.headers['content-type'] !== s.mime) throw new ErrorHttp(400, 'El tipo no coincide con el pedido.', { error: 'tipo' });
        if (crudo.length !== s.bytes) throw new ErrorHttp(400, 'El tamaño no coincide con el pedido.', { error: 'tamano' });
        s.datos = crudo;
        return { status: 200, cuerpo: '', tipo: 'text/plain' };
      },
    },
    {
      metodo: 'GET',
      ruta: '/almacen/avatares/:id',
      hacer: ({ params }) => {
        const s = subidas(ctx).get(params.id);
        if (!s?.datos) return { status: 404, cuerpo: { error: 'no_encontrado', message: 'No existe esa imagen.' } };
        return { cuerpo: s.datos, tipo: s.mime };
      },
    },
    {
      metodo: 'POST',
      ruta: '/avatar/personalizado',
      auth: true,
      hacer: ({ usuario, cuerpo }) => {
        const s = subidas(ctx).get(cuerpo.subidaId);
        if (!s || s.usuarioId !== usuario.id || s.usada) throw new ErrorHttp(404, 'No existe esa subida.', { error: 'no_encontrado' });
        if (!s.datos) throw new ErrorHttp(409, 'La imagen todavía no llegó al almacenamiento.', { error: 'sin_datos' });
        const e = estadoDe(ctx, usuario);
        gastarCambio(e);
        s.usada = true;
        const url = `${ctx.base}/almacen/avatares/${s.subidaId}`;
        e.personalizado = { url };
        e.actual = { avatarId: null, tipo: 'personalizado' };
        usuario.avatar = { tipo: 'personalizado', url, url64: url };
        return { cuerpo: { ok: true, url } };
      },
    },
    {
      // Test control: the uploads with their bytes' digest and the bytes themselves in base64.
      metodo: 'GET',
      ruta: '/__standin/avatares/subidas',
      hacer: () => ({
        cuerpo: [...subidas(ctx).values()].map((s) => ({
          subidaId: s.subidaId,
          usuarioId: s.usuarioId,
          mime: s.mime,
          bytes: s.bytes,
          usada: s.usada,
          recibidos: s.datos?.length ?? 0,
          sha256: s.datos ? createHash('sha256').update(s.datos).digest('hex') : null,
          base64: s.datos ? s.datos.toString('base64') : null,
        })),
      }),
    },
    {
      // Test control: { usuario, id } unlocks an avatar, { usuario, horas: { slug: n } } sets hours,
      // { usuario, cambiosHechos } sets today's count.
      metodo: 'POST',
      ruta: '/__standin/avatares/usuario',
      hacer: ({ cuerpo }) => {
        const u = ctx.estado.usuarios.find((x) => x.id === cuerpo.usuario || x.username === cuerpo.usuario);
        if (!u) throw new ErrorHttp(404, 'No existe ese usuario.');
        const e = estadoDe(ctx, u);
        if (typeof cuerpo.id === 'string' && !e.extra.includes(cuerpo.id)) e.extra.push(cuerpo.id);
        if (cuerpo.horas && typeof cuerpo.horas === 'object') Object.assign(e.horas, cuerpo.horas);
        if (Number.isInteger(cuerpo.cambiosHechos)) e.cambios.hechos = cuerpo.cambiosHechos;
        return {};
      },
    },
  ];
}
