// Covers drawn on the fly: each game gets a gradient from its theme and its title.
const COLORES = {
  ice: ['#1b4f72', '#5ad6ff'],
  fire: ['#7a1f0f', '#ff8a3d'],
  scifi: ['#1d1b4f', '#8f6bff'],
  lantern: ['#3d2a0f', '#f2c14e'],
  storm: ['#16263a', '#7fa8c9'],
  ember: ['#4a1410', '#ff6b4a'],
};

const escapar = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

export function portadaSvg(titulo, tema, forma) {
  const [a, b] = COLORES[tema] ?? COLORES.ice;
  const [w, h] = forma === 'banner' ? [1280, 480] : forma === 'capsula' ? [616, 353] : [600, 900];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${a}"/><stop offset="1" stop-color="${b}"/></linearGradient></defs>
<rect width="100%" height="100%" fill="url(#g)"/>
<circle cx="${w * 0.75}" cy="${h * 0.3}" r="${Math.min(w, h) * 0.25}" fill="#ffffff18"/>
<text x="50%" y="${h * 0.82}" text-anchor="middle" font-family="sans-serif" font-weight="700" font-size="${Math.round(w / 14)}" fill="#fff">${escapar(titulo)}</text>
</svg>`;
}

export function rutasPortadas(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/covers/:archivo',
      hacer: ({ params, query }) => {
        const slug = params.archivo.replace(/\.svg$/, '');
        const j = ctx.estado.juegos.find((x) => x[0] === slug);
        if (!j) return { status: 404, cuerpo: { error: 'no_encontrado', message: 'No existe esa portada.' } };
        return { cuerpo: portadaSvg(j[1], j[3], query.get('forma')), tipo: 'image/svg+xml' };
      },
    },
  ];
}
