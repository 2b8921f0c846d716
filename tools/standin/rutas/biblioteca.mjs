import { ErrorHttp } from '../util.mjs';
import { listaJuegos } from './juegos.mjs';

export function rutasBiblioteca(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/library',
      auth: true,
      hacer: ({ usuario }) => {
        const juegos = listaJuegos(ctx);
        return {
          cuerpo: usuario.biblioteca
            .map((e) => ({ game: juegos.find((j) => j.slug === e.slug), licencia: e.licencia, addedAt: e.agregadoEn }))
            .filter((e) => e.game),
        };
      },
    },
    {
      metodo: 'POST',
      ruta: '/library/:slug',
      auth: true,
      hacer: ({ usuario, params }) => {
        if (!listaJuegos(ctx).some((j) => j.slug === params.slug)) throw new ErrorHttp(404, 'No existe ese juego.');
        if (!usuario.biblioteca.some((e) => e.slug === params.slug)) {
          usuario.biblioteca.push({ slug: params.slug, licencia: 'gratis', agregadoEn: new Date().toISOString() });
        }
        return { status: 201, cuerpo: { ok: true } };
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/library/:slug',
      auth: true,
      hacer: ({ usuario, params }) => {
        usuario.biblioteca = usuario.biblioteca.filter((e) => e.slug !== params.slug);
        return {};
      },
    },
  ];
}
