import { ErrorHttp } from '../util.mjs';
import { juegoApi } from '../datos.mjs';

export function listaJuegos(ctx) {
  return ctx.estado.juegos.map((j, i) => juegoApi(ctx.base, j, i));
}

export function rutasJuegos(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/games',
      hacer: ({ query }) => {
        const tipo = query.get('tipo');
        if (tipo && !['todos', 'juego', 'software'].includes(tipo)) throw new ErrorHttp(400, 'Tipo desconocido.');
        const lista = listaJuegos(ctx);
        return { cuerpo: tipo && tipo !== 'todos' ? lista.filter((j) => j.kind === tipo) : lista };
      },
    },
    {
      metodo: 'GET',
      ruta: '/games/:slug',
      hacer: ({ params }) => {
        const j = listaJuegos(ctx).find((x) => x.slug === params.slug);
        if (!j) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
        return { cuerpo: j };
      },
    },
  ];
}
