// Pictures drawn on the fly: covers, screenshots and logos from each game's theme and title, and
// achievement icons.
import { rareza } from '../catalogo.mjs';

const COLORES = {
  ice: ['#1b4f72', '#5ad6ff'],
  fire: ['#7a1f0f', '#ff8a3d'],
  scifi: ['#1d1b4f', '#8f6bff'],
  lantern: ['#3d2a0f', '#f2c14e'],
  storm: ['#16263a', '#7fa8c9'],
  ember: ['#4a1410', '#ff6b4a'],
};

const COLOR_RAREZA = { comun: '#A9B9CA', poco_comun: '#3fb950', rara: '#4aa8ff', epica: '#b57bff', legendaria: '#f2c14e' };

const TAMANOS = {
  banner: [1280, 480],
  capsula: [616, 353],
  captura: [1280, 720],
  miniatura: [320, 180],
  logo: [600, 200],
};

const escapar = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

export function portadaSvg(titulo, tema, forma, n = 0) {
  const [a, b] = COLORES[tema] ?? COLORES.ice;
  const [w, h] = TAMANOS[forma] ?? [600, 900];
  if (forma === 'logo') {
    return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
<text x="50%" y="60%" text-anchor="middle" font-family="sans-serif" font-weight="800" font-size="64" fill="${b}" stroke="${a}" stroke-width="3">${escapar(titulo)}</text>
</svg>`;
  }
  // Screenshots differ by their number: the light moves and a horizon rises.
  const cx = w * (0.2 + 0.25 * (n % 3));
  const suelo = forma === 'captura' || forma === 'miniatura' ? `<rect y="${h * (0.55 + 0.08 * (n % 3))}" width="100%" height="${h}" fill="#00000055"/>` : '';
  const texto =
    forma === 'miniatura'
      ? ''
      : `<text x="50%" y="${h * 0.82}" text-anchor="middle" font-family="sans-serif" font-weight="700" font-size="${Math.round(w / 14)}" fill="#fff">${escapar(titulo)}</text>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${a}"/><stop offset="1" stop-color="${b}"/></linearGradient></defs>
<rect width="100%" height="100%" fill="url(#g)"/>
<circle cx="${n ? cx : w * 0.75}" cy="${h * 0.3}" r="${Math.min(w, h) * 0.25}" fill="#ffffff18"/>
${suelo}${texto}
</svg>`;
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
        return { cuerpo: portadaSvg(j.title, j.theme, query.get('forma'), Number(query.get('n')) || 0), tipo: 'image/svg+xml' };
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
