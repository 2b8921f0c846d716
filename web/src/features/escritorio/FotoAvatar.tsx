// A user's picture: the small address, the full one in the large form, else the drawn default.
export interface Foto {
  url?: unknown;
  url64?: unknown;
}

const texto = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

export function direccionFoto(foto: unknown, grande = false): string | undefined {
  if (!foto || typeof foto !== 'object') return undefined;
  const f = foto as Foto;
  return grande ? texto(f.url) ?? texto(f.url64) : texto(f.url64) ?? texto(f.url);
}

export function FotoAvatar({ foto, grande = false, className }: { foto: unknown; grande?: boolean; className?: string }) {
  const src = direccionFoto(foto, grande);
  if (src) return <img className={className} src={src} alt="" draggable={false} />;
  return (
    <svg className={className} viewBox="0 0 40 40" aria-hidden="true">
      <defs>
        <linearGradient id="avatar-fondo" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#2f86b8" />
          <stop offset="1" stopColor="#173b55" />
        </linearGradient>
      </defs>
      <rect width="40" height="40" fill="url(#avatar-fondo)" />
      <circle cx="20" cy="15" r="7" fill="#cfe9f7" />
      <path d="M6 38c1.5-8 7-12 14-12s12.5 4 14 12Z" fill="#cfe9f7" />
    </svg>
  );
}
