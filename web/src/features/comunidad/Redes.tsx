import { elegir, useIdioma } from '../../i18n/idioma';
import { abrirExterno } from '../../lib/enlaces';

// The maker's profiles; Discord is not open yet.
const REDES = [
  { nombre: 'Instagram', url: 'https://www.instagram.com/tarvelangames' },
  { nombre: 'Facebook', url: 'https://www.facebook.com/tarvelangames' },
  { nombre: 'TikTok', url: 'https://www.tiktok.com/@tarvelangames' },
  { nombre: 'Discord', url: null },
] as const;

function Icono({ red }: { red: string }) {
  const p = { width: 16, height: 16, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', strokeWidth: 2, 'aria-hidden': true } as const;
  switch (red) {
    case 'Instagram':
      return (
        <svg {...p}>
          <rect x="3" y="3" width="18" height="18" rx="5" />
          <circle cx="12" cy="12" r="4" />
          <circle cx="17.5" cy="6.5" r="0.8" fill="currentColor" />
        </svg>
      );
    case 'Facebook':
      return (
        <svg {...p}>
          <path d="M15 3h-2.5A3.5 3.5 0 0 0 9 6.5V10H6.5v3.5H9V21h3.5v-7.5H15l.5-3.5h-3V7a1 1 0 0 1 1-1H15z" />
        </svg>
      );
    case 'TikTok':
      return (
        <svg {...p}>
          <path d="M14 3v11.5a3.5 3.5 0 1 1-3.5-3.5" />
          <path d="M14 3c.5 2.5 2.5 4.5 5 4.5" />
        </svg>
      );
    default:
      return (
        <svg {...p}>
          <path d="M7 7c3-1.5 7-1.5 10 0l2 9c-2 1.5-4 2.5-5 2.5l-1-2c-1 .3-2 .3-2 0l-1 2c-1 0-3-1-5-2.5z" />
          <circle cx="9.5" cy="12.5" r="1" fill="currentColor" />
          <circle cx="14.5" cy="12.5" r="1" fill="currentColor" />
        </svg>
      );
  }
}

/** Round buttons to the maker's social networks; `chica` for the community header. */
export function Redes({ chica }: { chica?: boolean }) {
  useIdioma();
  return (
    <div className={chica ? 'comunidad-redes chica' : 'comunidad-redes'} role="group" aria-label={elegir('Tarvelan Games en redes', 'Tarvelan Games on social media')}>
      {REDES.map((r) =>
        r.url ? (
          <button
            key={r.nombre}
            type="button"
            className="comunidad-red"
            title={r.nombre}
            aria-label={elegir(`${r.nombre} de Tarvelan Games`, `Tarvelan Games on ${r.nombre}`)}
            onClick={() => abrirExterno(r.url)}
          >
            <Icono red={r.nombre} />
          </button>
        ) : (
          <span
            key={r.nombre}
            className="comunidad-red apagada"
            title={elegir(`${r.nombre}: próximamente`, `${r.nombre}: coming soon`)}
            aria-label={elegir(`${r.nombre} de Tarvelan Games (próximamente)`, `Tarvelan Games on ${r.nombre} (coming soon)`)}
          >
            <Icono red={r.nombre} />
          </span>
        ),
      )}
    </div>
  );
}
