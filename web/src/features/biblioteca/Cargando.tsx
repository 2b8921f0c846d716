import { useT } from '../../i18n/tabla';

/** Shown in place while the library's code arrives. */
export function CargandoBiblioteca() {
  const t = useT();
  return (
    <div className="vista vista-biblioteca" data-vista-actual="biblioteca" aria-busy="true">
      <div className="section-head lib-cabeza">
        <h2>{t.myGames}</h2>
      </div>
      <div className="columns">
        <div className="grid">
          {[0, 1, 2].map((i) => (
            <div key={i} className="tile lib-brillo" />
          ))}
        </div>
        <div className="detail">
          <div className="hero lib-brillo" style={{ aspectRatio: '16 / 9' }} />
        </div>
      </div>
    </div>
  );
}

/** The catalogue never arrived: what went wrong, and a way to ask again. */
export function ErrorBiblioteca({ mensaje, reintentar }: { mensaje: string; reintentar: () => void }) {
  const t = useT();
  return (
    <div className="vista vista-biblioteca" data-vista-actual="biblioteca">
      <div className="section-head lib-cabeza">
        <h2>{t.myGames}</h2>
      </div>
      <div className="columns lib-sin-juego">
        <div className="lib-vacia" role="alert">
          <p className="empty">{mensaje}</p>
          <button type="button" className="btn-play" onClick={reintentar}>
            {t.retry}
          </button>
        </div>
      </div>
    </div>
  );
}
