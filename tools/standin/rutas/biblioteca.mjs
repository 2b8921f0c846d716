import { ErrorHttp, idiomaDe } from '../util.mjs';
import { juegoPorSlug, listaJuegos } from './juegos.mjs';

export function rutasBiblioteca(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/library',
      auth: true,
      hacer: ({ req, usuario }) => {
        const juegos = new Map(listaJuegos(ctx, usuario, idiomaDe(req)).map((j) => [j.slug, j]));
        return {
          cuerpo: usuario.biblioteca
            .map((e) => ({ game: juegos.get(e.slug), licencia: e.licencia, addedAt: e.agregadoEn }))
            .filter((e) => e.game),
        };
      },
    },
    {
      metodo: 'POST',
      ruta: '/library/:slug',
      auth: true,
      hacer: ({ usuario, params }) => {
        const j = juegoPorSlug(ctx, params.slug);
        if (!j) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
        if (!usuario.biblioteca.some((e) => e.slug === params.slug)) {
          if (j.unavailable === 'eliminado') throw new ErrorHttp(410, 'Este juego fue eliminado de Tarvelan.', { error: 'eliminado' });
          if (j.unavailable) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
          if (j.priceCoins > 0) {
            throw new ErrorHttp(402, 'Este juego es pago: todavía no se puede comprar desde el launcher.', { error: 'pago' });
          }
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
