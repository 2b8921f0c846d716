import { regionArrastre } from '../lib/arrastre';
import { useT } from '../i18n/tabla';

export function Emblema({ ancho = 62 }: { ancho?: number }) {
  return (
    <svg className="brand-logo" viewBox="0 0 100 110" width={ancho} role="img" aria-label="Tarvelan Games">
      <defs>
        <linearGradient id="emblema-g" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#5ad6ff" />
          <stop offset="1" stopColor="#1a7fb0" />
        </linearGradient>
      </defs>
      <path d="M50 4 92 20v34c0 26-18 44-42 52C26 98 8 80 8 54V20Z" fill="#0b1620" stroke="url(#emblema-g)" strokeWidth="5" />
      <path d="M28 34h44v10H55v40H45V44H28Z" fill="url(#emblema-g)" />
    </svg>
  );
}

/** Brand block of the sidebar and of the sign-in screens; also a drag region. */
export function Marca() {
  const t = useT();
  return (
    <div className="brand" {...regionArrastre}>
      <Emblema />
      <div className="brand-word">TARVELAN</div>
      <div className="brand-sub">
        <span className="brand-rule" />
        GAMES
        <span className="brand-rule" />
      </div>
      <div className="brand-tag">{t.brandTagline}</div>
    </div>
  );
}
