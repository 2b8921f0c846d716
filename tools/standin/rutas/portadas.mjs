// Pictures drawn on the fly: covers, screenshots and logos from each game's theme and title, and
// achievement icons.
import { rareza } from '../catalogo.mjs';
import { cuadro, semillaDe } from '../arte.mjs';

const COLOR_RAREZA = { comun: '#A9B9CA', poco_comun: '#3fb950', rara: '#4aa8ff', epica: '#b57bff', legendaria: '#f2c14e' };

const TAMANOS = {
  banner: [1280, 480],
  capsula: [616, 353],
  captura: [1280, 720],
  miniatura: [320, 180],
  logo: [600, 200],
};

const escapar = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

// The title in lines of at most 10 letters (a longer word stands alone), as large as the widest
// line allows.
function tituloDeTapa(titulo, w, h) {
  const lineas = [];
  for (const palabra of titulo.toUpperCase().split(/\s+/)) {
    const ultima = lineas.at(-1);
    if (ultima && ultima.length + 1 + palabra.length <= 10) lineas[lineas.length - 1] = `${ultima} ${palabra}`;
    else lineas.push(palabra);
  }
  // The page's fonts do not reach a picture: the system's bold sans, about 0.75 em a capital.
  const tam = Math.min(w / 7, (w * 0.86) / (0.75 * Math.max(...lineas.map((l) => l.length))));
  const y0 = h - 60 - (lineas.length - 1) * tam;
  return lineas
    .map(
      (l, i) =>
        `<text x="50%" y="${Math.round(y0 + i * tam)}" text-anchor="middle" font-family="Rajdhani, sans-serif" font-weight="700" font-size="${Math.round(tam)}" letter-spacing="2" fill="#fff" stroke="#06111a" stroke-width="3" paint-order="stroke">${escapar(l)}</text>`,
    )
    .join('');
}

/** `clave` (the game's slug) places the stars, so both languages draw the same picture. */
export function portadaSvg(titulo, tema, forma, n = 0, clave = titulo) {
  const [w, h] = TAMANOS[forma] ?? [600, 900];
  const semilla = semillaDe(clave) + n * 17;
  if (forma === 'logo') {
    return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
<text x="50%" y="62%" text-anchor="middle" font-family="Rajdhani, sans-serif" font-weight="700" font-size="${Math.round(Math.min(64, (w * 0.9) / (0.8 * titulo.length)))}" letter-spacing="2" fill="#e6f1f7" stroke="#06111a" stroke-width="2" paint-order="stroke">${escapar(titulo.toUpperCase())}</text>
</svg>`;
  }
  // Only the upright cover carries its title, as a box cover does: banners, capsules and
  // screenshots sit under the page's own titles.
  const rotulo = TAMANOS[forma] ? '' : tituloDeTapa(titulo, w, h);
  return cuadro(w, h, tema, semilla, rotulo);
}

function iconoLogroSvg(logro, tam) {
  const color = COLOR_RAREZA[rareza(logro.porcentaje)];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${tam}" height="${tam}" viewBox="0 0 100 100">
<rect width="100" height="100" rx="14" fill="#0b1520"/>
<polygon points="50,10 86,30 86,70 50,90 14,70 14,30" fill="none" stroke="${color}" stroke-width="6"/>
<text x="50" y="62" text-anchor="middle" font-family="sans-serif" font-weight="700" font-size="34" fill="${color}">${escapar(logro.nombre.slice(0, 1).toUpperCase())}</text>
</svg>`;
}

export function rutasPortadas(ctx) {
  const noEsta = { status: 404, cuerpo: { error: 'no_encontrado', message: 'No existe esa imagen.' } };
  return [
    {
      metodo: 'GET',
      ruta: '/covers/:archivo',
      hacer: ({ params, query }) => {
        const slug = params.archivo.replace(/\.svg$/, '');
        const j = ctx.estado.juegos.find((x) => x.slug === slug);
        if (!j) return noEsta;
        const titulo = (query.get('idioma') === 'en' && j.en?.title) || j.title;
        return { cuerpo: portadaSvg(titulo, j.theme, query.get('forma'), Number(query.get('n')) || 0, j.slug), tipo: 'image/svg+xml' };
      },
    },
    {
      metodo: 'GET',
      ruta: '/iconos/logros/:slug/:archivo',
      hacer: ({ params, query }) => {
        const j = ctx.estado.juegos.find((x) => x.slug === params.slug);
        const l = j?.logros.find((x) => `${x.id}.svg` === params.archivo && x.icono);
        if (!l) return noEsta;
        return { cuerpo: iconoLogroSvg(l, query.get('tam') === '64' ? 64 : 256), tipo: 'image/svg+xml' };
      },
    },
  ];
}
