import { useState, type ReactNode } from 'react';
import { MoreHorizontal } from 'lucide-react';
import { Portada } from '../../componentes/juego/Portada';
import { elegir } from '../../i18n/idioma';
import { tamano } from '../../i18n/formatos';
import { useT } from '../../i18n/tabla';
import type { ActualizacionPendiente, Ganchos } from '../../lib/juegos/ganchos';
import type { EntradaCatalogo, InstalledGame, Tema } from '../../lib/juegos/tipos';
import { ListaLogros } from './Logros';
import { textoActualizacionObligatoria, textoFuera, etiquetaFuera } from './textos';

// Aspect ratios measured per game for this page's life, so the hero keeps its shape on return.
const proporciones = new Map<string, number>();

interface Props {
  juego: EntradaCatalogo;
  instalado?: InstalledGame;
  ejecutando: boolean;
  desarrollador: boolean;
  actualizacion: ActualizacionPendiente | null;
  error: string | null;
  ganchos: Ganchos;
  otros: EntradaCatalogo[];
  botonPrincipal: ReactNode;
  alMenu: (juego: EntradaCatalogo, x: number, y: number) => void;
  alElegir: (id: string) => void;
  jugar: () => void;
  desinstalar: () => void;
  quitar: () => void;
}

function Heroe({ juego, alMenu }: Pick<Props, 'juego' | 'alMenu'>) {
  const [, setMedida] = useState(0);
  const conFoto = !!(juego.bannerUrl || juego.capsuleUrl);
  const proporcion = conFoto ? (proporciones.get(juego.id) ?? (juego.bannerUrl ? 1920 / 620 : 616 / 353)) : 16 / 9;
  return (
    <div
      className={conFoto ? 'hero-img' : 'hero-img hero-img-portada'}
      style={{ aspectRatio: String(proporcion) }}
      onContextMenu={(e) => {
        e.preventDefault();
        alMenu(juego, e.clientX, e.clientY);
      }}
    >
      <Portada
        juego={juego}
        semilla={99}
        conTitulo={false}
        forma="banner"
        alCargar={(w, h) => {
          if (!conFoto || !w || !h) return;
          proporciones.set(juego.id, w / h);
          setMedida((n) => n + 1);
        }}
      />
    </div>
  );
}

export function Detalle(p: Props) {
  const t = useT();
  const { juego, instalado, ganchos: g } = p;
  const [pestana, setPestana] = useState<'resumen' | 'ficha'>('resumen');
  const Ficha = g.FichaProducto;
  const verFicha = pestana === 'ficha' && !!Ficha;
  const software = juego.kind === 'software';
  const obligatoria = p.actualizacion?.obligatoria && juego.unavailable !== 'eliminado' ? p.actualizacion : null;
  const textoObligatoria = obligatoria ? textoActualizacionObligatoria(obligatoria.version, obligatoria.instalada) : null;
  const noticias: { title: string; theme: Tema }[] = juego.news.length
    ? juego.news
    : [
        { title: t.comingSoon, theme: juego.theme },
        { title: 'Tarvelan Games', theme: 'ice' },
      ];
  const { unlocked, total } = juego.achievements ?? { unlocked: 0, total: 0 };

  return (
    <aside className="detail scroll" data-juego={juego.id}>
      <div className="hero">
        <Heroe juego={juego} alMenu={p.alMenu} />
        <div className="hero-bar">
          {p.botonPrincipal}
          {g.BotonCompartir && !juego.unavailable && <g.BotonCompartir juego={juego} />}
          <div className="hero-datos">
            {p.error ? (
              <span className="hero-error" role="alert">
                {p.error}
              </span>
            ) : (
              <>
                <span>
                  {t.download}: {tamano(juego.sizeBytes)}
                </span>
                <span>
                  {t.version}: {instalado?.version || juego.version}
                  {instalado?.versionFija && ` (${elegir('versión de la jam, fijada', 'jam version, pinned')})`}
                </span>
              </>
            )}
          </div>
          <button
            type="button"
            className="icon-btn hero-opciones"
            title={t.gameOptions}
            onClick={(e) => p.alMenu(juego, e.clientX, e.clientY)}
          >
            <MoreHorizontal size={18} />
          </button>
        </div>
      </div>

      {g.PanelesJam && juego.jam && !juego.unavailable && <g.PanelesJam juego={juego} />}

      {juego.unavailable && (
        <div className={`lib-fuera ${juego.unavailable}`}>
          <strong>{etiquetaFuera(juego.unavailable, p.desarrollador)}</strong>
          <p>{textoFuera(juego.unavailable, p.desarrollador, !!instalado)}</p>
          {juego.unavailable === 'eliminado' &&
            (instalado ? (
              <button type="button" className="btn-play danger" disabled={p.ejecutando} onClick={p.desinstalar}>
                {t.uninstall}
              </button>
            ) : (
              <button type="button" className="btn-play danger" onClick={p.quitar}>
                {t.removeFromLibrary}
              </button>
            ))}
        </div>
      )}

      {Ficha && (
        <div className="lib-pestanas" role="tablist">
          {(
            [
              ['resumen', t.summary],
              ['ficha', t.viewListing],
            ] as const
          ).map(([v, texto]) => (
            <button
              key={v}
              type="button"
              role="tab"
              aria-selected={pestana === v}
              className={pestana === v ? 'lib-pestana on' : 'lib-pestana'}
              onClick={() => setPestana(v)}
            >
              {texto}
            </button>
          ))}
        </div>
      )}

      {verFicha && Ficha ? (
        <Ficha juego={juego} />
      ) : (
        <div className="lib-resumen">
          <section className="news">
            <h4>{t.news}</h4>
            <div className="news-lista">
              {noticias.map((n, i) => (
                <div key={i} className="news-item">
                  <Portada juego={{ ...juego, theme: n.theme }} semilla={10 + i} conTitulo={false} forma="horizontal" />
                  <span>{n.title}</span>
                </div>
              ))}
            </div>
          </section>

          <section className="ach">
            {total > 0 ? (
              <>
                <div className="ach-cabeza">
                  <h4>{t.achievements}</h4>
                  <span className="ach-porcentaje">{Math.round((unlocked / total) * 100)}%</span>
                </div>
                <div className="ach-cuenta">
                  <span>
                    {unlocked} / {total}
                  </span>
                  <div className="bar">
                    <i style={{ width: `${Math.min(100, (unlocked / total) * 100)}%` }} />
                  </div>
                </div>
                {g.jugar && (
                  <button
                    type="button"
                    className="btn-play"
                    disabled={!instalado || p.ejecutando || !!obligatoria}
                    title={textoObligatoria ?? undefined}
                    onClick={p.jugar}
                  >
                    {software ? t.open : t.play}
                  </button>
                )}
                {textoObligatoria && <p className="hint act-obligatoria">{textoObligatoria}</p>}
              </>
            ) : (
              <p className="hint">{t.noAchievements}</p>
            )}
          </section>

          <ListaLogros juego={juego.id} />

          <section className="lib-otros">
            <h4>{t.otherInstalled}</h4>
            {p.otros.length ? (
              <div className="lib-otros-lista">
                {p.otros.map((o, i) => (
                  <button
                    key={o.id}
                    type="button"
                    className="lib-otro"
                    data-juego={o.id}
                    onClick={() => p.alElegir(o.id)}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      p.alMenu(o, e.clientX, e.clientY);
                    }}
                  >
                    <Portada juego={o} semilla={40 + i} conTitulo={false} />
                    <span>{o.title}</span>
                  </button>
                ))}
              </div>
            ) : (
              <p className="hint">{t.noOtherInstalled}</p>
            )}
          </section>
        </div>
      )}
    </aside>
  );
}
