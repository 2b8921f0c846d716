// Game jams: one in each phase, entries that are seeded games with real builds (their jam
// version is one of the versions armado.mjs builds), results, and votes.
import { ErrorHttp, idiomaDe } from '../util.mjs';

const HORA = 3_600_000;
const DIA = 24 * HORA;
const CATEGORIAS = ['diversion', 'arte', 'sonido', 'tema', 'general'];

const TERMINOS = {
  puntos: ['El juego tiene que hacerse durante la jam.', 'El equipo conserva los derechos de su juego.', 'Tarvelan puede mostrar el juego en la tienda durante un año.'],
  puntosEn: ['The game must be made during the jam.', 'The team keeps the rights to its game.', 'Tarvelan may show the game in the store for one year.'],
};

// jam slug -> entries: [entry id, game slug, team, members, jam versions, rank, scores]
const ENTRADAS = {
  'jam-otono': [
    ['e-glaciar', 'glaciar-eterno', 'Cumbre Nevada', ['lucia_rg', 'Mateo'], { 'linux-x64': '1.0.0', windows: '1.0.0' }],
    ['e-mate', 'mate-y-dados', 'Sobremesa', ['estudio_sur'], { 'linux-x64': '1.0.2', web: '1.0.2' }],
  ],
  'jam-pampa': [['e-cuaderno', 'cuaderno-tactico', 'Aula Libre', ['tomás'], { 'linux-x64': '1.0.0' }]],
  'jam-2025': [
    ['e-brasas', 'brasas-del-sur', 'Fragua', ['admin', 'estudio_sur'], { 'linux-x64': '2.3.1' }, 1, [4.5, 4.25, 3.9, 4.1, 4.6], 31],
    ['e-tormenta', 'tormenta-pampa', 'Ruta 5', ['Mateo'], { 'linux-x64': '1.4.0' }, 2, [4.2, 3.8, 4.0, 4.4, 4.3], 27],
    ['e-estacion', 'estacion-orbital', 'Órbita', ['lucia_rg'], { 'linux-x64': '0.9.4', 'macos-arm64': '0.9.4' }, 3, [3.6, 4.7, 4.1, 3.2, 3.9], 22],
  ],
};

const NOMBRES = {
  'jam-invierno': 'Tarvelan Jam de Invierno',
  'jam-verano': 'Tarvelan Jam de Verano',
  'jam-primavera': 'Tarvelan Jam de Primavera',
  'jam-pampa': 'Jam de la Pampa',
  'jam-otono': 'Tarvelan Jam de Otoño',
  'jam-2025': 'Tarvelan Jam 2025',
};

// What an English client reads of the seeded jams.
const NOMBRES_EN = {
  'jam-invierno': 'Winter Tarvelan Jam',
  'jam-verano': 'Summer Tarvelan Jam',
  'jam-primavera': 'Spring Tarvelan Jam',
  'jam-pampa': 'Pampas Jam',
  'jam-otono': 'Autumn Tarvelan Jam',
  'jam-2025': 'Tarvelan Jam 2025',
};
const TEMAS_EN = { Raíces: 'Roots', Horizonte: 'Horizon', Frío: 'Cold', Fuego: 'Fire' };
const REGLAS_EN = 'Teams of up to 5 people.\nOne game per team.\nAll the art is made during the jam.';
const PREMIOS_EN = '1st place: featured in the store for a month.\n2nd and 3rd: a story in the Chronicle.';

/** The catalogue's `jam` of a game: the jam it took part in and the version that was voted. */
export function jamDeJuego(slug, idioma = 'es') {
  for (const [jam, entradas] of Object.entries(ENTRADAS)) {
    const e = entradas.find((x) => x[1] === slug);
    if (!e) continue;
    const puesto = e[5] ?? null;
    return {
      slug: jam,
      nombre: (idioma === 'en' && NOMBRES_EN[jam]) || NOMBRES[jam],
      etiqueta: puesto ? `🏆 ${puesto}.º puesto · ${NOMBRES[jam]}` : `Entrada de la ${NOMBRES[jam]}`,
      ...(puesto ? { puesto } : {}),
      versionJam: e[4],
    };
  }
  return null;
}

/** The seeded jams, one per phase, with dates around `ahora`. */
export function semillaJams(ahora = Date.now()) {
  const en = (ms) => new Date(ahora + ms).toISOString();
  const jam = (slug, fase, inicio, extra = {}) => ({
    id: `j-${slug}`,
    slug,
    nombre: NOMBRES[slug],
    fase,
    tema: extra.tema,
    inicio: en(inicio),
    finEntregas: en(inicio + 2 * DIA),
    inicioVotacion: en(inicio + 3 * DIA),
    finVotacion: en(inicio + 10 * DIA),
    resultados: false,
    reglas: 'Equipos de hasta 5 personas.\nUn juego por equipo.\nTodo el arte se hace durante la jam.',
    premios: '1.º puesto: portada en la tienda durante un mes.\n2.º y 3.º: una nota en la Crónica.',
    ajustes: { antiguedadMinimaDias: 7, minutosMinimosVoto: 15 },
    terminos: { borrador: false, ...TERMINOS },
    ...extra,
  });
  const jams = [
    jam('jam-invierno', 'borrador', 40 * DIA, { tema: undefined, reglas: undefined, premios: undefined, terminos: { borrador: true, puntos: [], puntosEn: [] } }),
    jam('jam-verano', 'proxima', 3 * DIA + 4 * HORA + 5 * 60_000),
    jam('jam-primavera', 'entregas', -DIA, { tema: 'Raíces', equipos: { 'u-admin': 'Los Pioneros' } }),
    jam('jam-pampa', 'espera', -2 * DIA - 19 * HORA, { tema: 'Horizonte' }),
    jam('jam-otono', 'votacion', -4 * DIA, { tema: 'Frío', equipos: { 'u-lucia': 'Cumbre Nevada' } }),
    jam('jam-2025', 'cerrada', -60 * DIA, { tema: 'Fuego', resultados: true, equipos: { 'u-admin': 'Fragua' } }),
  ];
  // demo has played Glaciar Eterno long enough to vote, Mate y Dados only five minutes.
  const jugado = { 'u-demo': { 'e-glaciar': 40 * 60, 'e-mate': 5 * 60 } };
  return { jams, votos: {}, jugado };
}

export function rutasJams(ctx) {
  const j = () => ctx.estado.jams;
  const porSlug = (slug) => {
    const jam = j().jams.find((x) => x.slug === slug);
    if (!jam) throw new ErrorHttp(404, 'No existe esa jam.', { error: 'no_encontrada' });
    return jam;
  };
  const entradasDe = (jam) => ENTRADAS[jam.slug] ?? [];
  const fila = (jam, en) => ({
    id: jam.id,
    slug: jam.slug,
    nombre: (en && NOMBRES_EN[jam.slug]) || jam.nombre,
    fase: jam.fase,
    ...(jam.tema && !['borrador', 'proxima'].includes(jam.fase) ? { tema: (en && TEMAS_EN[jam.tema]) || jam.tema } : {}),
    entradas: entradasDe(jam).length,
    inicio: jam.inicio,
    finEntregas: jam.finEntregas,
    inicioVotacion: jam.inicioVotacion,
    finVotacion: jam.finVotacion,
    resultados: jam.resultados,
  });
  const votoDe = (usuario, entradaId) => j().votos[usuario.id]?.[entradaId];

  function entradaApi(jam, e, usuario, en = false) {
    const [id, slug, equipo, miembros, versionJam, puesto, puntajes, votos] = e;
    const juego = ctx.estado.juegos.find((x) => x.slug === slug);
    const jugadoSegundos = j().jugado[usuario.id]?.[id] ?? 0;
    const propio = jam.equipos?.[usuario.id] === equipo;
    const minimo = jam.ajustes.minutosMinimosVoto * 60;
    let motivoNoVoto = '';
    if (propio) motivoNoVoto = en ? 'Nobody votes for their own entry.' : 'Nadie vota su propia entrada.';
    else if (usuario.emailVerified === false) motivoNoVoto = en ? 'Confirm your email to vote.' : 'Confirmá tu email para votar.';
    else if (jugadoSegundos < minimo)
      motivoNoVoto = en
        ? `Play at least ${jam.ajustes.minutosMinimosVoto} minutes to vote.`
        : `Jugá al menos ${jam.ajustes.minutosMinimosVoto} minutos para votar.`;
    const voto = votoDe(usuario, id);
    return {
      id,
      ...(jam.resultados && puesto ? { puesto } : {}),
      juego: {
        slug,
        nombre: (en && juego?.en?.title) || (juego?.title ?? slug),
        imagen: `${ctx.base}/covers/${slug}.svg?forma=capsula${en ? '&idioma=en' : ''}`,
        plataformas: juego?.platforms ?? [],
        ...(juego?.kind === 'software' ? { tipo: 'software' } : {}),
      },
      equipo: { nombre: equipo, miembros },
      puntajes: jam.resultados && puntajes ? Object.fromEntries(CATEGORIAS.map((c, i) => [c, puntajes[i]])) : null,
      votos: jam.resultados ? votos ?? 0 : 0,
      versionJam,
      ...(jam.fase === 'votacion' ? { puedoVotar: !motivoNoVoto, motivoNoVoto, jugadoSegundos } : {}),
      ...(voto ? { miVoto: voto } : {}),
    };
  }

  return [
    {
      metodo: 'GET',
      ruta: '/jams',
      auth: true,
      hacer: ({ req }) => ({ cuerpo: { jams: j().jams.map((jam) => fila(jam, idiomaDe(req) === 'en')) } }),
    },
    {
      metodo: 'GET',
      ruta: '/jams/:slug',
      auth: true,
      hacer: ({ params, usuario, req }) => {
        const en = idiomaDe(req) === 'en';
        const jam = porSlug(params.slug);
        const visibles = ['espera', 'votacion', 'cerrada'].includes(jam.fase);
        const equipo = jam.equipos?.[usuario.id];
        const propia = equipo ? entradasDe(jam).find((e) => e[2] === equipo) : null;
        return {
          cuerpo: {
            ...fila(jam, en),
            entradas: visibles ? entradasDe(jam).map((e) => entradaApi(jam, e, usuario, en)) : [],
            ...(equipo
              ? { miEquipo: { nombre: equipo, ...(propia ? { entrada: { juego: { nombre: ctx.estado.juegos.find((x) => x.slug === propia[1])?.title ?? propia[1] } } } : {}) } }
              : {}),
            ...(jam.reglas ? { reglas: en ? REGLAS_EN : jam.reglas } : {}),
            ...(jam.premios ? { premios: en ? PREMIOS_EN : jam.premios } : {}),
            ajustes: jam.ajustes,
            terminos: jam.terminos,
          },
        };
      },
    },
    {
      metodo: 'PUT',
      ruta: '/jams/:slug/entradas/:id/voto',
      auth: true,
      hacer: ({ params, cuerpo, usuario, req }) => {
        const jam = porSlug(params.slug);
        if (jam.fase !== 'votacion') throw new ErrorHttp(409, 'La votación no está abierta.', { error: 'fase' });
        const e = entradasDe(jam).find((x) => x[0] === params.id);
        if (!e) throw new ErrorHttp(404, 'No existe esa entrada.', { error: 'no_encontrada' });
        const api = entradaApi(jam, e, usuario, idiomaDe(req) === 'en');
        if (!api.puedoVotar) throw new ErrorHttp(403, api.motivoNoVoto, { error: 'no_puede_votar' });
        const voto = {};
        for (const c of CATEGORIAS) {
          const v = cuerpo[c];
          if (!Number.isInteger(v) || v < 1 || v > 5) throw new ErrorHttp(400, 'Cada categoría va de 1 a 5.', { error: 'voto' });
          voto[c] = v;
        }
        (j().votos[usuario.id] ??= {})[e[0]] = voto;
        return { cuerpo: { ok: true } };
      },
    },
    {
      // Moves a jam's dates or phase for a test: { slug, fase?, inicio?, finEntregas?, inicioVotacion?, finVotacion? }
      // (dates as milliseconds from now).
      metodo: 'POST',
      ruta: '/__standin/jams/ajustar',
      hacer: ({ cuerpo }) => {
        const jam = porSlug(String(cuerpo.slug ?? ''));
        if (typeof cuerpo.fase === 'string') jam.fase = cuerpo.fase;
        for (const k of ['inicio', 'finEntregas', 'inicioVotacion', 'finVotacion']) {
          if (typeof cuerpo[k] === 'number') jam[k] = new Date(Date.now() + cuerpo[k]).toISOString();
        }
        return {};
      },
    },
    { metodo: 'GET', ruta: '/__standin/jams/votos', hacer: () => ({ cuerpo: j().votos }) },
  ];
}
