// Drawn pictures in the style of the page's own generated cover art: a sky per theme, a glow, the
// theme's scene in silhouette and a field of stars placed by a seed. Covers, banners, capsules,
// screenshots and avatars are all cut from it, so the store and the library look alike with and
// without the server's pictures.

const OSCURO = '#06111a';

const CIELOS = {
  ice: [['#d9ebf4', 0], ['#8db6cf', 0.45], ['#24445a', 1]],
  fire: [['#1a0d0b', 0], ['#6b2210', 0.55], ['#f07a22', 1]],
  scifi: [['#081a2b', 0], ['#0f3b55', 0.6], ['#0a1622', 1]],
  lantern: [['#0c1030', 0], ['#2b2350', 0.6], ['#7a3b2c', 1]],
  storm: [['#0b2a36', 0], ['#14697a', 0.5], ['#0a1a24', 1]],
  ember: [['#2a0f08', 0], ['#8a3410', 0.5], ['#1a0a06', 1]],
};

export const tema = (t) => (Object.hasOwn(CIELOS, t) ? t : 'ice');
const brillo = (t) => (t === 'scifi' || t === 'storm' ? '#5ad6ff' : t === 'ice' ? '#ffffff' : '#ffb347');
const colorEstrellas = (t) => (t === 'fire' || t === 'ember' ? '#ffb347' : t === 'lantern' ? '#ffd9a0' : '#ffffff');

const fraccion = (x) => x - Math.floor(x);

/** A number from a text, for the stars and for picking between pictures of the same theme. */
export function semillaDe(texto) {
  let h = 7;
  for (const c of String(texto)) h = (h * 31 + c.codePointAt(0)) % 9973;
  return h;
}

function estrellas(semilla, color, opacidad) {
  let out = '';
  for (let n = 0; n < 26; n++) {
    const i = fraccion(Math.sin((n + 1) * 12.9898 + semilla * 78.233) * 43758.5453);
    const o = fraccion(Math.sin((n + 3) * 39.3468 + semilla * 11.135) * 24634.6345);
    out += `<circle cx="${(300 * i).toFixed(1)}" cy="${(300 * o).toFixed(1)}" r="${(0.6 + ((7 * i) % 1.6)).toFixed(2)}"/>`;
  }
  return `<g fill="${color}" opacity="${opacidad}">${out}</g>`;
}

const figura = (x, y, escala = 1, color = OSCURO) =>
  `<g transform="translate(${x} ${y}) scale(${escala})" fill="${color}"><circle cx="0" cy="-30" r="5"/><path d="M-5 -24h10l3 18h-4l-1 20h-3l-1-14-1 14h-3l-1-20h-4z"/></g>`;

function pino(x, y, a) {
  return `<path fill="#0d2231" d="M${x} ${y - a}l${a * 0.22} ${a * 0.38}h${-a * 0.09}l${a * 0.2} ${a * 0.34}h${-a * 0.1}l${a * 0.22} ${a * 0.28}h${-a * 0.9}l${a * 0.22} ${-a * 0.28}h${-a * 0.1}l${a * 0.2} ${-a * 0.34}h${-a * 0.09}z"/>`;
}

// The theme's scene; without `foco` the figure (and the storm's bolt, the rings) stays out, for
// the copies that widen a picture.
function escena(t, id, foco = true) {
  switch (t) {
    case 'fire':
      return `<ellipse cx="150" cy="215" rx="190" ry="38" fill="#ff9a3c" opacity=".35"/><path fill="#1a0906" d="M0 225 50 200l45 12 55-30 60 26 45-18 45 22V300H0z"/>${
        foco
          ? `${figura(150, 262, 1.1)}<path d="M160 240l52-70" stroke="${OSCURO}" stroke-width="3"/><path d="M160 240l52-70" stroke="#ffb347" stroke-width="1" opacity=".7"/>`
          : ''
      }`;
    case 'scifi': {
      let g = foco
        ? [70, 52, 34].map((r) => `<circle cx="150" cy="110" r="${r}" fill="none" stroke="#5ad6ff" stroke-width="2" opacity=".7"/>`).join('')
        : '';
      g += '<g stroke="#2ec5f5" stroke-width="1" opacity=".45">';
      for (let k = 0; k < 9; k++) {
        const y = 190 + (k * k * 110) / 64;
        g += `<line x1="0" x2="300" y1="${y}" y2="${y}"/>`;
      }
      for (let k = 0; k < 13; k++) g += `<line x1="150" y1="190" x2="${-150 + k * 50}" y2="300"/>`;
      return `${g}</g>${foco ? figura(150, 262, 0.95) : ''}`;
    }
    case 'lantern': {
      const faroles = [[40, 70, 1], [95, 45, 0.8], [150, 85, 1.2], [205, 50, 0.9], [255, 80, 1.1], [120, 130, 0.7], [230, 135, 0.75]]
        .map(([x, y, s]) => `<g transform="translate(${x} ${y}) scale(${s})"><circle r="16" fill="url(#farol-${id})"/><rect x="-6" y="-8" width="12" height="16" rx="4" fill="#ffd9a0"/></g>`)
        .join('');
      return `${faroles}<path fill="#150d1e" d="M0 240q80-50 160-10t140 0v70H0z"/><path fill="#0b0712" d="M0 265q110-45 200 0t100 0v35H0z"/>`;
    }
    case 'storm':
      return `${foco ? '<path d="M185 20l-30 70h22l-35 80 60-95h-24l30-55z" fill="#e8fbff" opacity=".9"/>' : ''}<path fill="#071820" d="M0 250 90 225l60 10 70-25 80 30v60H0z"/>${
        foco
          ? `<g transform="translate(150 260)" fill="${OSCURO}"><path d="M-16 0q0-40 16-52 16 12 16 52z"/><circle cx="-4" cy="-38" r="1.8" fill="#5ad6ff"/><circle cx="4" cy="-38" r="1.8" fill="#5ad6ff"/></g>`
          : ''
      }`;
    case 'ember':
      return `<g fill="#120604"><path d="M0 300V190h40v-10h10v10h15v-10h10v10h20v-40h10v-10h10v10h10v40h20v-10h10v10h15v-10h10v10h20v-55h12v-10h10v10h12v55h36v110z"/>${
        foco ? figura(150, 278, 0.8, '#000') : ''
      }</g>`;
    default:
      return `<path fill="#4e7892" d="M0 210 60 140l40 40 55-75 60 70 35-30 50 60v85H0z"/><path fill="#eef6fb" d="M60 140l14 16-8 2-6-6-8 8-6-4zM155 105l16 22-9-2-7 8-6-8-9 4z"/><path fill="#2c4d63" d="M0 250 80 200l70 35 70-40 80 45v110H0z"/>${[30, 62, 212, 246, 272]
        .map((x, k) => pino(x, 262 + (k % 2) * 6, 48 + (k % 3) * 10))
        .join('')}${foco ? figura(150, 262, 0.9) : ''}`;
  }
}

function defs(t, id) {
  const paradas = CIELOS[t].map(([c, o]) => `<stop offset="${o}" stop-color="${c}"/>`).join('');
  return `<defs><linearGradient id="cielo-${id}" x1="0" y1="0" x2="0" y2="1">${paradas}</linearGradient>
<radialGradient id="brillo-${id}" cx=".5" cy=".4" r=".55"><stop offset="0" stop-color="${brillo(t)}" stop-opacity=".85"/><stop offset="1" stop-color="#000" stop-opacity="0"/></radialGradient>
<radialGradient id="farol-${id}"><stop offset="0" stop-color="#ffb347" stop-opacity=".9"/><stop offset="1" stop-color="#ffb347" stop-opacity="0"/></radialGradient>
<linearGradient id="sombra-${id}" x1="0" y1="0" x2="0" y2="1"><stop offset=".55" stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity=".55"/></linearGradient></defs>`;
}

const cielo = (id) => `<rect width="300" height="300" fill="url(#cielo-${id})"/><rect width="300" height="300" fill="url(#brillo-${id})"/>`;
const cielito = (t, semilla) => estrellas(semilla, colorEstrellas(t), t === 'ice' ? 0.85 : 0.55);
const sombra = (id) => `<rect width="300" height="300" fill="url(#sombra-${id})"/>`;

/** The theme's art, 300 × 300 units, as the inside of an SVG (its defs included). */
export function arte(t, semilla) {
  t = tema(t);
  const id = `${t}-${semilla}`;
  return `${defs(t, id)}${cielo(id)}${escena(t, id)}${cielito(t, semilla)}${sombra(id)}`;
}

/**
 * A w × h picture of the art plus `encima` drawn over it. An upright or square picture is cut
 * from the square; a wide one stretches the sky and lays the scene along the ground: the one
 * with the figure at the right end, mirrored copies without it to its left.
 */
export function cuadro(w, h, t, semilla, encima = '') {
  t = tema(t);
  const id = `${t}-${semilla}`;
  const lleno = (contenido, ajuste) =>
    `<svg width="${w}" height="${h}" viewBox="0 0 300 300" preserveAspectRatio="${ajuste}">${contenido}</svg>`;
  let cuerpo;
  if (w <= h) {
    cuerpo = lleno(`${cielo(id)}${escena(t, id)}${cielito(t, semilla)}${sombra(id)}`, 'xMidYMax slice');
  } else {
    let suelo = '';
    for (let x = w - h, i = 0; x + h > 0; x -= h, i++) {
      const espejo = i % 2 ? ' transform="translate(300 0) scale(-1 1)"' : '';
      suelo += `<svg x="${x}" width="${h}" height="${h}" viewBox="0 0 300 300"><g${espejo}>${escena(t, id, i === 0)}</g>${cielito(t, semilla + i)}</svg>`;
    }
    cuerpo = `${lleno(cielo(id), 'none')}${suelo}${lleno(sombra(id), 'none')}`;
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
${defs(t, id)}${cuerpo}${encima}
</svg>`;
}
