import { memo, type ReactNode } from 'react';
import type { Tema } from '../../lib/juegos/tipos';
import { CIELOS, colorBrillo, colorEstrellas, estrellas, opacidadEstrellas } from './arte';

const OSCURO = '#06111a';

function Figura({ x, y, escala = 1, color = OSCURO }: { x: number; y: number; escala?: number; color?: string }) {
  return (
    <g transform={`translate(${x} ${y}) scale(${escala})`} fill={color}>
      <circle cx="0" cy="-30" r="5" />
      <path d="M-5 -24h10l3 18h-4l-1 20h-3l-1-14-1 14h-3l-1-20h-4z" />
    </g>
  );
}

function Pino({ x, y, alto }: { x: number; y: number; alto: number }) {
  const a = alto;
  return (
    <path
      fill="#0d2231"
      d={`M${x} ${y - a}l${a * 0.22} ${a * 0.38}h${-a * 0.09}l${a * 0.2} ${a * 0.34}h${-a * 0.1}l${a * 0.22} ${a * 0.28}h${-a * 0.9}l${a * 0.22} ${-a * 0.28}h${-a * 0.1}l${a * 0.2} ${-a * 0.34}h${-a * 0.09}z`}
    />
  );
}

function escena(tema: Tema, id: string): ReactNode {
  switch (tema) {
    case 'ice':
      return (
        <g>
          <path fill="#4e7892" d="M0 210 60 140l40 40 55-75 60 70 35-30 50 60v85H0z" />
          <path fill="#eef6fb" d="M60 140l14 16-8 2-6-6-8 8-6-4zM155 105l16 22-9-2-7 8-6-8-9 4z" />
          <path fill="#2c4d63" d="M0 250 80 200l70 35 70-40 80 45v110H0z" />
          {[30, 62, 212, 246, 272].map((x, k) => (
            <Pino key={x} x={x} y={262 + (k % 2) * 6} alto={48 + (k % 3) * 10} />
          ))}
          <Figura x={150} y={262} escala={0.9} />
        </g>
      );
    case 'fire':
      return (
        <g>
          <ellipse cx="150" cy="215" rx="190" ry="38" fill="#ff9a3c" opacity=".35" />
          <path fill="#1a0906" d="M0 225 50 200l45 12 55-30 60 26 45-18 45 22V300H0z" />
          <Figura x={150} y={262} escala={1.1} />
          <path d="M160 240l52-70" stroke={OSCURO} strokeWidth="3" />
          <path d="M160 240l52-70" stroke="#ffb347" strokeWidth="1" opacity=".7" />
        </g>
      );
    case 'scifi':
      return (
        <g>
          {[70, 52, 34].map((r) => (
            <circle key={r} cx="150" cy="110" r={r} fill="none" stroke="#5ad6ff" strokeWidth="2" opacity=".7" />
          ))}
          <g stroke="#2ec5f5" strokeWidth="1" opacity=".45">
            {Array.from({ length: 9 }, (_, k) => {
              const y = 190 + (k * k * 110) / 64;
              return <line key={`h${k}`} x1="0" x2="300" y1={y} y2={y} />;
            })}
            {Array.from({ length: 13 }, (_, k) => (
              <line key={`v${k}`} x1="150" y1="190" x2={-150 + k * 50} y2="300" />
            ))}
          </g>
          <Figura x={150} y={262} escala={0.95} />
        </g>
      );
    case 'lantern':
      return (
        <g>
          {(
            [
              [40, 70, 1],
              [95, 45, 0.8],
              [150, 85, 1.2],
              [205, 50, 0.9],
              [255, 80, 1.1],
              [120, 130, 0.7],
              [230, 135, 0.75],
            ] as const
          ).map(([x, y, s]) => (
            <g key={`${x}-${y}`} transform={`translate(${x} ${y}) scale(${s})`}>
              <circle r="16" fill={`url(#farol-${id})`} />
              <rect x="-6" y="-8" width="12" height="16" rx="4" fill="#ffd9a0" />
            </g>
          ))}
          <path fill="#150d1e" d="M0 240q80-50 160-10t140 0v70H0z" />
          <path fill="#0b0712" d="M0 265q110-45 200 0t100 0v35H0z" />
        </g>
      );
    case 'storm':
      return (
        <g>
          <path d="M185 20l-30 70h22l-35 80 60-95h-24l30-55z" fill="#e8fbff" opacity=".9" />
          <path fill="#071820" d="M0 250 90 225l60 10 70-25 80 30v60H0z" />
          <g transform="translate(150 260)" fill={OSCURO}>
            <path d="M-16 0q0-40 16-52 16 12 16 52z" />
            <circle cx="-4" cy="-38" r="1.8" fill="#5ad6ff" />
            <circle cx="4" cy="-38" r="1.8" fill="#5ad6ff" />
          </g>
        </g>
      );
    case 'ember':
      return (
        <g fill="#120604">
          <path d="M20 300V190h20v-10h10v10h15v-10h10v10h20v-40h10v-10h10v10h10v40h20v-10h10v10h15v-10h10v10h20v-55h12v-10h10v10h12v55h16v110z" />
          <Figura x={150} y={278} escala={0.8} color="#000" />
        </g>
      );
  }
}

/** Drawn cover art for a game without a picture; ids carry theme and seed so copies can share a page. */
export const ArteGenerado = memo(function ArteGenerado({ tema, semilla = 0 }: { tema: Tema; semilla?: number }) {
  const id = `${tema}-${semilla}`;
  const color = colorEstrellas(tema);
  const opacidad = opacidadEstrellas(tema);
  return (
    <svg className="cover-art" viewBox="0 0 300 300" preserveAspectRatio="xMidYMid slice" aria-hidden="true">
      <defs>
        <linearGradient id={`cielo-${id}`} x1="0" y1="0" x2="0" y2="1">
          {CIELOS[tema].map(([c, o]) => (
            <stop key={o} offset={o} stopColor={c} />
          ))}
        </linearGradient>
        <radialGradient id={`brillo-${id}`} cx=".5" cy=".4" r=".55">
          <stop offset="0" stopColor={colorBrillo(tema)} stopOpacity=".85" />
          <stop offset="1" stopColor="#000" stopOpacity="0" />
        </radialGradient>
        <radialGradient id={`farol-${id}`}>
          <stop offset="0" stopColor="#ffb347" stopOpacity=".9" />
          <stop offset="1" stopColor="#ffb347" stopOpacity="0" />
        </radialGradient>
        <linearGradient id={`sombra-${id}`} x1="0" y1="0" x2="0" y2="1">
          <stop offset=".55" stopColor="#000" stopOpacity="0" />
          <stop offset="1" stopColor="#000" stopOpacity=".55" />
        </linearGradient>
      </defs>
      <rect width="300" height="300" fill={`url(#cielo-${id})`} />
      <rect width="300" height="300" fill={`url(#brillo-${id})`} />
      {escena(tema, id)}
      <g fill={color} opacity={opacidad}>
        {estrellas(semilla).map((s, n) => (
          <circle key={n} cx={s.x} cy={s.y} r={s.r} />
        ))}
      </g>
      <rect width="300" height="300" fill={`url(#sombra-${id})`} />
    </svg>
  );
});
