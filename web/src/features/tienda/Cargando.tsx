import { useT } from '../../i18n/tabla';

/** Shown in place while the store's code arrives. */
export function CargandoTienda() {
  const t = useT();
  return (
    <div className="vista vista-tienda" data-vista-actual="tienda" aria-busy="true">
      <div className="section-head store-head">
        <h2>{t.store}</h2>
      </div>
      <div className="feature lib-brillo" />
      <div className="store-grid">
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="store-card lib-brillo" />
        ))}
      </div>
    </div>
  );
}
