import type { Clasificacion } from '../../lib/juegos/tipos';
import { elegir, useIdioma } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import { colorInsignia, etiquetaInsignia } from './arte';

const FUENTE = 'Rajdhani, sans-serif';

export function InsigniaEdad({ clasificacion, tamano = 44 }: { clasificacion: Clasificacion | null | undefined; tamano?: number }) {
  useIdioma();
  const color = colorInsignia(clasificacion);
  const etiqueta = etiquetaInsignia(clasificacion);
  const texto = (contenido: string, size: number, y: number) => (
    <text x="50" y={y} textAnchor="middle" fill={color} fontFamily={FUENTE} fontWeight="700" fontSize={size}>
      {contenido}
    </text>
  );
  return (
    <svg className="rating-badge" width={tamano} height={tamano} viewBox="0 0 100 100" role="img" aria-label={etiqueta}>
      <title>{etiqueta}</title>
      <polygon points="50,3 93,27 93,73 50,97 7,73 7,27" fill="#0b1520" stroke={color} strokeWidth="6" />
      {clasificacion?.etiqueta
        ? texto(clasificacion.etiqueta, 34, 62)
        : clasificacion?.edad != null
          ? texto(String(clasificacion.edad), 40, 58)
          : texto('?', 44, 62)}
      {!clasificacion?.etiqueta && clasificacion?.edad != null && (
        <text x="50" y="78" textAnchor="middle" fill={color} fontFamily={FUENTE} fontWeight="600" fontSize="12" letterSpacing="1.5">
          EDAD
        </text>
      )}
    </svg>
  );
}

export function InfoClasificacion({ clasificacion }: { clasificacion: Clasificacion | null | undefined }) {
  const t = useT();
  const r = clasificacion;
  const principal = r?.etiqueta
    ? elegir('Apto para todo público (ATP)', 'Suitable for all ages')
    : r?.edad != null
      ? `${t.ratingFrom} ${r.edad}`
      : t.unrated;
  return (
    <div className="rating-info">
      <InsigniaEdad clasificacion={r} tamano={52} />
      <div className="rating-textos">
        <strong>{principal}</strong>
        <small>
          {t.ratingTitle}
          {r?.enRevision && ` · ${t.underReview}`}
        </small>
        {!!r?.descriptores?.length && <span>{r.descriptores.join(' · ')}</span>}
        {!!r?.avisos?.length && <span className="rating-notices">{r.avisos.join(' · ')}</span>}
        {r?.oficial && (
          <span className="rating-official">
            {t.officialRating}: {[r.oficial.sistema, r.oficial.clasificacion].filter(Boolean).join(' ')}
            {r.oficial.certificado && ` (${r.oficial.certificado})`}
          </span>
        )}
      </div>
    </div>
  );
}
