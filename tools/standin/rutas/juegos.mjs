import { ErrorHttp, idiomaDe } from '../util.mjs';
import { juegoApi, versionActual } from '../datos.mjs';
import { builds, PLATAFORMA_BUILDS } from '../armado.mjs';

export const juegoPorSlug = (ctx, slug) => ctx.estado.juegos.find((j) => j.slug === slug) ?? null;

/** Active achievements of a game the user unlocked. */
export function logrosDesbloqueados(ctx, usuario, juego) {
  const propios = usuario ? ctx.estado.logros[usuario.id]?.[juego.slug] ?? {} : {};
  return juego.logros.filter((l) => l.activo !== false && propios[l.id]).length;
}

/** The API record of every seeded game, hidden and removed ones included, as `usuario` sees it. */
export function listaJuegos(ctx, usuario = null, idioma = 'es') {
  return ctx.estado.juegos.map((j, i) => {
    const version = versionActual(ctx.estado, j);
    const build = j.platforms.includes(PLATAFORMA_BUILDS) ? builds().get(j.slug)?.get(version) : undefined;
    return juegoApi(ctx.base, j, i, { version, sizeBytes: build?.tamano, unlocked: logrosDesbloqueados(ctx, usuario, j), idioma });
  });
}

function noticiasDe(ctx, j) {
  const portada = `${ctx.base}/covers/${j.slug}.svg`;
  return j.noticias.map((n) => ({
    ...n,
    imagen: null,
    juego: { slug: j.slug, nombre: j.title, banner: `${portada}?forma=banner`, capsula: `${portada}?forma=capsula`, portada },
    // The catalogue's short form of the same item.
    title: n.titulo,
    theme: j.theme,
  }));
}

export function rutasJuegos(ctx) {
  const visible = (j, usuario) => !j.unavailable || usuario?.biblioteca.some((e) => e.slug === j.slug);
  const buscar = (slug, usuario) => {
    const j = juegoPorSlug(ctx, slug);
    if (!j || !visible(j, usuario)) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
    return j;
  };
  return [
    {
      metodo: 'GET',
      ruta: '/games',
      hacer: ({ req, query, usuario }) => {
        const tipo = query.get('tipo');
        if (tipo && !['todos', 'juego', 'software'].includes(tipo)) throw new ErrorHttp(400, 'Tipo desconocido.');
        // Hidden and removed games are not in the store; their owners get them through /library.
        const lista = listaJuegos(ctx, usuario, idiomaDe(req)).filter((j) => !j.unavailable);
        return { cuerpo: tipo && tipo !== 'todos' ? lista.filter((j) => j.kind === tipo) : lista };
      },
    },
    {
      metodo: 'GET',
      ruta: '/games/:slug',
      hacer: ({ req, params, usuario }) => {
        buscar(params.slug, usuario);
        return { cuerpo: listaJuegos(ctx, usuario, idiomaDe(req)).find((x) => x.slug === params.slug) };
      },
    },
    {
      metodo: 'GET',
      ruta: '/games/:slug/news',
      hacer: ({ params, usuario }) => ({ cuerpo: noticiasDe(ctx, buscar(params.slug, usuario)) }),
    },
  ];
}
