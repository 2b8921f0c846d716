// A game's achievements as the library lists them, with the signed-in user's unlocks.
import { ErrorHttp, idiomaDe } from '../util.mjs';
import { rareza } from '../catalogo.mjs';
import { juegoPorSlug } from './juegos.mjs';

export function rutasLogros(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/games/:slug/achievements',
      hacer: ({ params, usuario, req }) => {
        const en = idiomaDe(req) === 'en';
        const j = juegoPorSlug(ctx, params.slug);
        const propio = usuario?.biblioteca.some((e) => e.slug === params.slug);
        if (!j || (j.unavailable && !propio)) throw new ErrorHttp(404, 'No existe ese juego.', { error: 'no_encontrado' });
        const desbloqueados = usuario ? ctx.estado.logros[usuario.id]?.[j.slug] ?? {} : {};
        return {
          cuerpo: j.logros.map((l) => {
            const fecha = desbloqueados[l.id] ?? null;
            // A hidden achievement keeps its name and picture to itself until it is unlocked.
            const secreto = l.oculto === true && !fecha;
            const icono = l.icono && !secreto ? `${ctx.base}/iconos/logros/${j.slug}/${encodeURIComponent(l.id)}.svg` : null;
            return {
              id: l.id,
              name: secreto ? (en ? 'Hidden achievement' : 'Logro oculto') : (en && l.nombreEn) || l.nombre,
              description: secreto ? (en ? 'Keep playing to discover it.' : 'Seguí jugando para descubrirlo.') : (en && l.descripcionEn) || l.descripcion,
              ...(icono ? { iconUrl: icono, icon64Url: `${icono}?tam=64` } : {}),
              hidden: l.oculto === true,
              rarity: rareza(l.porcentaje),
              percent: l.porcentaje,
              active: l.activo !== false,
              unlocked: fecha !== null,
              unlockedAt: fecha,
            };
          }),
        };
      },
    },
  ];
}
