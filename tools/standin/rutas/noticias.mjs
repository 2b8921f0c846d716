// News: the front page list, one story, its community (likes, comments, reports) and the
// pictures, drawn here as SVG.
import { ErrorHttp, idiomaDe, nuevoId } from '../util.mjs';
import { cuadro, semillaDe } from '../arte.mjs';
import { VECINOS } from './foros.mjs';

const HORA = 3_600_000;
const DIA = 24 * HORA;

// [id, juego slug or null, etiqueta, lanzamiento, titulo, tituloEn, texto, textoEn, age in hours, colours]
const NOTICIAS = [
  ['n-glaciar-111', 'glaciar-eterno', 'actualizacion', false, 'Glaciar Eterno 1.1: la Grieta Azul', 'Eternal Glacier 1.1: the Blue Rift',
    'Llega un nivel nuevo bajo el hielo, con cuevas que cambian de forma\ncada noche.\n\nTambién arreglamos el guardado en Linux y el brillo de la nieve.',
    'A new level arrives under the ice, with caves that change shape\nevery night.\n\nWe also fixed saving on Linux and the snow glare.', 5, ['#1b4f72', '#5ad6ff']],
  ['n-mate-lanzamiento', 'mate-y-dados', 'nuevo', true, 'Mate y Dados ya está en la tienda', 'Mate and Dice is out now',
    'El juego de mesa de la sobremesa llega gratis a PC, Android y navegador.\n\nInvitá a tus amigos y armá la ronda.',
    'The after-dinner board game comes free to PC, Android and the browser.\n\nInvite your friends and start a round.', 20, ['#7a1f0f', '#ff8a3d']],
  ['n-jam-otono', null, 'evento', false, 'Tarvelan Jam de Otoño: votá las entradas', 'Autumn Tarvelan Jam: vote for the entries',
    'Doce equipos hicieron un juego en un fin de semana.\n\nJugalas desde la pestaña Jams y votá de 1 a 5.',
    'Twelve teams made a game in one weekend.\n\nPlay them from the Jams tab and vote from 1 to 5.', 30, ['#3d2a0f', '#f2c14e']],
  ['n-brasas-231', 'brasas-del-sur', 'actualizacion', true, 'Brasas del Sur 2.3: nueva temporada', 'Southern Embers 2.3: new season',
    'Una temporada nueva con tres jefes y un modo cooperativo.', 'A new season with three bosses and a co-op mode.', 50, ['#4a1410', '#ff6b4a']],
  ['n-tarvelan-launcher', null, 'anuncio', false, 'El launcher ahora avisa cuando te responden en el foro', 'The launcher now tells you when someone replies on the forum',
    'Las respuestas nuevas en tus hilos aparecen en la campanita y en la pestaña Foros.', 'New replies to your threads show in the bell and on the Forums tab.', 72, ['#16263a', '#7fa8c9']],
  ['n-tormenta-14', 'tormenta-pampa', 'actualizacion', false, 'Tormenta en la Pampa 1.4 mejora el rendimiento', 'Pampas Storm 1.4 improves performance',
    'Hasta un 30 % más de cuadros por segundo en equipos modestos.', 'Up to 30% more frames per second on modest machines.', 96, ['#16263a', '#7fa8c9']],
  ['n-paleta-52', 'paleta-viva', 'actualizacion', false, 'Paleta Viva 5.2 suma capas de ajuste', 'Living Palette 5.2 adds adjustment layers',
    'Ajustes de color no destructivos y atajos nuevos.', 'Non-destructive colour adjustments and new shortcuts.', 120, ['#3d2a0f', '#f2c14e']],
  ['n-estacion-evento', 'estacion-orbital', 'evento', false, 'Estación Orbital: fin de semana de doble experiencia', 'Orbital Station: double XP weekend',
    'Del viernes al domingo, cada misión da el doble.', 'From Friday to Sunday, every mission gives double.', 150, ['#1d1b4f', '#8f6bff']],
  ['n-tarvelan-monedas', null, 'anuncio', false, 'Nuevos paquetes de monedas', 'New coin packs',
    'Sumamos paquetes más chicos para probar juegos sin gastar de más.', 'We added smaller packs to try games without overspending.', 200, ['#16263a', '#2ec5f5']],
  ['n-ciudad-lanzamiento', 'ciudad-sumergida', 'nuevo', true, 'Ciudad Sumergida abre su acceso anticipado', 'Sunken City opens early access',
    'Explorá una ciudad bajo el agua mientras el estudio la termina con la comunidad.', 'Explore an underwater city while the studio finishes it with the community.', 260, ['#16263a', '#5ad6ff']],
];

/**
 * A story's picture in the art of its game's theme (the maker's own stories in the product's),
 * without words: the page prints the headline in the reader's language.
 */
export function imagenNoticiaSvg(ctx, item) {
  const tema = ctx.estado.juegos.find((j) => j.slug === item.juego)?.theme ?? 'storm';
  return cuadro(1280, 640, tema, semillaDe(item.id));
}

/** The seeded stories and their community data; times relative to `ahora`. */
export function semillaNoticias(ahora = Date.now()) {
  const items = NOTICIAS.map(([id, juego, etiqueta, lanzamiento, titulo, tituloEn, texto, textoEn, horas, colores]) => ({
    id, juego, etiqueta, lanzamiento, titulo, tituloEn, texto, textoEn, colores,
    fecha: new Date(ahora - horas * HORA).toISOString(),
    meGusta: ['u-lucia', 'u-mateo'].slice(0, horas % 3),
  }));
  const comentarios = [
    { id: 'c-1', noticiaId: 'n-glaciar-111', autorId: 'u-lucia', creado: new Date(ahora - 3 * HORA).toISOString(), texto: '¡Por fin! @Mateo mirá esto.', oculto: false },
    { id: 'c-2', noticiaId: 'n-glaciar-111', autorId: 'u-mateo', creado: new Date(ahora - 2 * HORA).toISOString(), texto: 'Buenísimo, esta noche lo pruebo.', oculto: false },
    { id: 'c-3', noticiaId: 'n-glaciar-111', autorId: 'u-tomas', creado: new Date(ahora - DIA).toISOString(), texto: '', oculto: true },
  ];
  return { items, comentarios, reportes: [] };
}

export function rutasNoticias(ctx) {
  const n = () => ctx.estado.noticias;
  const autorDe = (id) => {
    const u = ctx.estado.usuarios.find((x) => x.id === id);
    if (u) return { id, usuario: u.username, avatar: null, rol: u.role === 'admin' ? 'admin' : 'usuario' };
    const v = VECINOS[id];
    return v ? { id, usuario: v.usuario, avatar: null, rol: v.rol } : null;
  };
  const porId = (id) => {
    const item = n().items.find((x) => x.id === id);
    if (!item) throw new ErrorHttp(404, 'Esa noticia ya no está disponible.', { error: 'no_encontrada' });
    return item;
  };
  const comentarioPorId = (id) => {
    const c = n().comentarios.find((x) => x.id === id);
    if (!c) throw new ErrorHttp(404, 'No existe ese comentario.', { error: 'no_encontrado' });
    return c;
  };
  const deNoticia = (id) => n().comentarios.filter((c) => c.noticiaId === id);
  const apiItem = (item, en = false) => {
    const juego = item.juego ? ctx.estado.juegos.find((j) => j.slug === item.juego) : null;
    const portada = juego ? `${ctx.base}/covers/${juego.slug}.svg` : null;
    const y = en ? '&idioma=en' : '';
    return {
      id: item.id,
      titulo: item.titulo,
      tituloEn: item.tituloEn,
      texto: item.texto,
      textoEn: item.textoEn,
      imagen: `${ctx.base}/imagenes/noticias/${item.id}.svg`,
      ...(juego
        ? {
            juego: {
              slug: juego.slug,
              nombre: (en && juego.en?.title) || juego.title,
              banner: `${portada}?forma=banner${y}`,
              capsula: `${portada}?forma=capsula${y}`,
              portada: en ? `${portada}?idioma=en` : portada,
            },
          }
        : {}),
      lanzamiento: item.lanzamiento,
      etiqueta: item.etiqueta,
      fecha: item.fecha,
      meGusta: item.meGusta.length,
      comentarios: deNoticia(item.id).filter((c) => !c.oculto).length,
    };
  };
  const puedeParticipar = (u) => u.emailVerified !== false && !u.suspendido;
  const exigirParticipar = (u) => {
    if (!puedeParticipar(u)) throw new ErrorHttp(403, 'Confirmá tu email para reaccionar y comentar.', { error: 'email_sin_verificar' });
  };
  const meGusta = (metodo) => ({
    metodo,
    ruta: '/noticias/:id/me-gusta',
    auth: true,
    hacer: ({ params, usuario }) => {
      const item = porId(params.id);
      exigirParticipar(usuario);
      item.meGusta = item.meGusta.filter((x) => x !== usuario.id);
      if (metodo === 'PUT') item.meGusta.push(usuario.id);
      return { cuerpo: { meGusta: item.meGusta.length, yoMeGusta: metodo === 'PUT' } };
    },
  });

  return [
    {
      metodo: 'GET',
      ruta: '/noticias',
      auth: true,
      hacer: ({ query, req }) => {
        const limite = Math.min(Math.max(1, Number(query.get('limite')) || 20), 60);
        const lista = [...n().items].sort((a, b) => b.fecha.localeCompare(a.fecha)).slice(0, limite);
        return { cuerpo: lista.map((x) => apiItem(x, idiomaDe(req) === 'en')) };
      },
    },
    { metodo: 'GET', ruta: '/noticias/:id', auth: true, hacer: ({ params, req }) => ({ cuerpo: apiItem(porId(params.id), idiomaDe(req) === 'en') }) },
    {
      metodo: 'GET',
      ruta: '/noticias/:id/comunidad',
      auth: true,
      hacer: ({ params, usuario }) => {
        const item = porId(params.id);
        const lista = deNoticia(item.id)
          .sort((a, b) => b.creado.localeCompare(a.creado))
          .map((c) => ({
            id: c.id,
            autor: autorDe(c.autorId),
            creado: c.creado,
            texto: c.oculto ? '' : c.texto,
            oculto: c.oculto,
            puedoBorrar: !c.oculto && (c.autorId === usuario.id || usuario.role === 'admin'),
            mio: c.autorId === usuario.id,
          }));
        return {
          cuerpo: {
            meGusta: item.meGusta.length,
            yoMeGusta: item.meGusta.includes(usuario.id),
            comentarios: lista.filter((c) => !c.oculto).length,
            lista,
          },
        };
      },
    },
    meGusta('PUT'),
    meGusta('DELETE'),
    {
      metodo: 'POST',
      ruta: '/noticias/:id/comentarios',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const item = porId(params.id);
        exigirParticipar(usuario);
        const texto = typeof cuerpo.texto === 'string' ? cuerpo.texto.trim() : '';
        if (!texto || texto.length > 1000) throw new ErrorHttp(400, 'El comentario debe tener entre 1 y 1000 caracteres.', { error: 'texto' });
        const c = { id: `c-${nuevoId(6)}`, noticiaId: item.id, autorId: usuario.id, creado: new Date().toISOString(), texto, oculto: false };
        n().comentarios.push(c);
        return { status: 201, cuerpo: { id: c.id } };
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/noticias/comentarios/:id',
      auth: true,
      hacer: ({ params, usuario }) => {
        const c = comentarioPorId(params.id);
        if (c.autorId === usuario.id) n().comentarios = n().comentarios.filter((x) => x !== c);
        else if (usuario.role === 'admin') c.oculto = true;
        else throw new ErrorHttp(403, 'No podés borrar ese comentario.', { error: 'prohibido' });
        return {};
      },
    },
    {
      metodo: 'POST',
      ruta: '/noticias/comentarios/:id/reportar',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const c = comentarioPorId(params.id);
        const motivo = typeof cuerpo.motivo === 'string' ? cuerpo.motivo.trim() : '';
        if (motivo.length < 3 || motivo.length > 500) throw new ErrorHttp(400, 'Contanos qué pasa (3 a 500 caracteres).', { error: 'motivo' });
        n().reportes.push({ comentario: c.id, usuario: usuario.id, motivo });
        return { cuerpo: { message: 'Gracias: el equipo de Tarvelan lo va a revisar.' } };
      },
    },
    {
      metodo: 'GET',
      ruta: '/imagenes/noticias/:archivo',
      hacer: ({ params }) => {
        const item = porId(params.archivo.replace(/\.svg$/, ''));
        return { cuerpo: imagenNoticiaSvg(ctx, item), tipo: 'image/svg+xml' };
      },
    },
    { metodo: 'GET', ruta: '/__standin/noticias/reportes', hacer: () => ({ cuerpo: n().reportes }) },
  ];
}
