import { useT } from '../../i18n/tabla';
import { EsqueletoPortada } from '../../componentes/Esqueleto';

/** Shown in place while the community's code arrives: the heading and the paper's shape, shimmering. */
export function CargandoComunidad() {
  const t = useT();
  return (
    <div className="vista comunidad comunidad-cargando" data-vista-actual="comunidad" aria-busy="true">
      <div className="section-head comunidad-cabecera">
        <h2>{t.community}</h2>
      </div>
      <div className="comunidad-esqueleto">
        <div className="comunidad-esqueleto-cabeza lib-brillo" />
        <EsqueletoPortada texto={t.community} />
      </div>
    </div>
  );
}
