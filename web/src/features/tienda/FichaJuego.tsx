import { useEffect, useState, useSyncExternalStore, type MouseEvent, type ReactNode } from 'react';
import { ArrowLeft, ChevronLeft, ChevronRight, Play, X } from 'lucide-react';
import { elegir, rellenar, useIdioma } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import { fechaCorta, fechaLarga, tamano } from '../../i18n/formatos';
import { avisar } from '../../lib/avisos';
import { abrirExterno } from '../../lib/enlaces';
import * as biblioteca from '../../lib/juegos/biblioteca';
import { news, type NoticiaJuego } from '../../lib/juegos/catalogo';
import * as ganchos from '../../lib/juegos/ganchos';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { markdownSeguro } from '../../lib/markdown';
import { plataformaActual } from '../../lib/plataforma';
import { aTexto } from '../../lib/puente';
import { ArteGenerado } from '../../componentes/juego/ArteGenerado';
import { IconosPlataforma } from '../../componentes/juego/IconosPlataforma';
import { InfoClasificacion } from '../../componentes/juego/InsigniaEdad';
import { nombrePlataforma } from '../../componentes/juego/arte';
import { Portada } from '../../componentes/juego/Portada';
import { BotonJugarWeb, TarjetaCelular, webYAndroidSolo } from './Celular';
import { BotonCompartir } from './Compartir';
import { idVideo, miniaturaVideo, paginaVideo, traducirCategoria } from './reglas';

interface Props {
  juego: EntradaCatalogo;
  precio?: string;
  alVolver?: () => void;
  abrirEnBiblioteca?: (id: string) => void;
  /** Inside the library's detail tab: no banner, head texts, price, library buttons or back header. */
  embebida?: boolean;
}

type Nivel = Record<string, string | undefined>;
interface Sistema {
  minimo?: Nivel;
  recomendado?: Nivel;
  soMinimo?: string;
}

const lista = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const objeto = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const texto = (v: unknown): string => (typeof v === 'string' ? v : '');

/** Clicks on links of rendered Markdown leave through the external-link opener. */
function abrirEnlaces(e: MouseEvent<HTMLElement>): void {
  const a = (e.target as HTMLElement).closest('a');
  if (!a) return;
  e.preventDefault();
  const href = a.getAttribute('href');
  if (href) abrirExterno(href);
}

export function FichaJuego({ juego, precio, alVolver, abrirEnBiblioteca, embebida = false }: Props) {
  const t = useT();
  const idioma = useIdioma();
  const propios = useSyncExternalStore(biblioteca.subscribe, biblioteca.owned);
  const g = useSyncExternalStore(ganchos.subscribe, ganchos.get);
  const propio = propios.includes(juego.id);
  const d = juego.details;
  const software = juego.kind === 'software';
  const plataformas = juego.platforms.length ? juego.platforms : ['windows'];
  const aqui = plataformaActual();
  const [agregando, setAgregando] = useState(false);

  const descripcionLarga = texto(d?.descripcionLarga);
  const origen = objeto(d?.origen);
  const etiquetas = lista<string>(d?.etiquetas).filter((x) => typeof x === 'string');
  const proton = objeto(d?.plataformas)?.protonLinux === true;
  const permisos = lista<Record<string, unknown>>(objeto(juego.android)?.permisos).filter((x) => objeto(x));
  const ofrecidoAqui = plataformas.includes(aqui);
  const soloCelular = plataformas.every((p) => p === 'android');

  const agregar = async () => {
    setAgregando(true);
    try {
      await biblioteca.add(juego.id);
    } catch (e) {
      avisar(aTexto(e), 'alerta');
    } finally {
      setAgregando(false);
    }
  };

  return (
    <div className={embebida ? 'sd sd-embebida' : 'sd scroll'} data-juego={juego.id}>
      {!embebida && alVolver && (
        <div className="sd-volver">
          <button type="button" className="btn-play btn-no sd-atras" onClick={alVolver}>
            <ArrowLeft size={15} />
            {t.store}
          </button>
        </div>
      )}
      {!embebida && (
        <div className="sd-banner">
          <Portada juego={juego} forma="banner-entero" conTitulo={false} />
        </div>
      )}
      {!embebida && (
        <header className="sd-cabeza">
          <h2>{juego.title}</h2>
          {juego.subtitle && <p className="sd-subtitulo">{juego.subtitle}</p>}
          {juego.description && <p className="sd-corta">{juego.description}</p>}
        </header>
      )}

      <div className="sd-columnas">
        <div className="sd-principal">
          <Galeria juego={juego} />

          {(descripcionLarga || juego.description) && (
            <section className="sd-seccion sd-acerca">
              <h3>{t.aboutGame}</h3>
              {descripcionLarga ? (
                <div
                  className="sd-markdown"
                  onClick={abrirEnlaces}
                  dangerouslySetInnerHTML={{ __html: markdownSeguro(descripcionLarga) }}
                />
              ) : (
                <p>{juego.description}</p>
              )}
            </section>
          )}

          <Caracteristicas juego={juego} />

          {juego.versionNotes && (
            <section className="sd-seccion sd-version">
              <h3>
                {t.versionNotes} {juego.version}
              </h3>
              <div
                className="sd-markdown"
                onClick={abrirEnlaces}
                dangerouslySetInnerHTML={{ __html: markdownSeguro(juego.versionNotes) }}
              />
              {juego.versionDate && !Number.isNaN(Date.parse(juego.versionDate)) && (
                <p className="muted-note">{fechaLarga(juego.versionDate)}</p>
              )}
            </section>
          )}

          <Noticias juego={juego} />
          <Requisitos juego={juego} plataformas={plataformas} />

          {plataformas.includes('android') && permisos.length > 0 && (
            <section className="sd-seccion sd-permisos">
              <h3>{elegir('Permisos en Android', 'Android permissions')}</h3>
              <ul>
                {permisos.map((x, i) => {
                  const peligroso = x.peligroso === true;
                  const nombre = texto(idioma === 'en' ? x.en : x.es) || texto(x.permiso);
                  return (
                    <li key={i} className={peligroso ? 'peligroso' : undefined}>
                      {peligroso ? '⚠ ' : '• '}
                      {nombre}
                    </li>
                  );
                })}
              </ul>
            </section>
          )}
        </div>

        <aside className="sd-lado glass">
          {d?.logo?.url && <img className="sd-logo" src={d.logo.url} alt={juego.title} />}
          {!embebida && precio && <div className={juego.comingSoon ? 'sd-precio pronto' : 'sd-precio'}>{precio}</div>}
          <IconosPlataforma plataformas={plataformas} tamano={16} />
          {juego.googleVerified && plataformas.includes('android') && (
            <p className="sd-verificado">✓ {elegir('Desarrollador verificado en Google', 'Developer verified on Google')}</p>
          )}
          <TarjetaCelular juego={juego} />
          <BotonJugarWeb juego={juego} />
          {g.PanelesJam && juego.jam && <g.PanelesJam juego={juego} />}
          {!ofrecidoAqui && !soloCelular && !webYAndroidSolo(plataformas) && !juego.comingSoon && (
            <p className="hint sd-no-aqui">{rellenar(t.notForSystemHint, { s: nombrePlataforma(aqui) })}</p>
          )}
          {proton && <p className="hint sd-proton">{t.protonNote}</p>}
          {!embebida &&
            (propio ? (
              <>
                <button type="button" className="btn-install sd-biblioteca" onClick={() => abrirEnBiblioteca?.(juego.id)}>
                  {t.goToLibrary}
                </button>
                <span className="sd-propio">{t.inLibrary}</span>
              </>
            ) : (
              <button
                type="button"
                className="btn-install sd-biblioteca"
                disabled={juego.comingSoon || agregando}
                onClick={() => void agregar()}
              >
                {juego.comingSoon ? t.comingSoon : t.addToLibrary}
              </button>
            ))}
          {!juego.unavailable && <BotonCompartir juego={juego} />}

          <div className="sd-clasificacion">
            <h4>{t.ageRating}</h4>
            <InfoClasificacion clasificacion={juego.rating} />
          </div>

          <dl className="sd-datos">
            {software ? (
              <Dato nombre={t.categories}>
                {juego.categories.length ? juego.categories.map((c) => traducirCategoria(c, idioma)).join(' · ') : '—'}
              </Dato>
            ) : (
              <Dato nombre={t.genre}>{juego.genre || '—'}</Dato>
            )}
            {juego.openSource ? (
              <>
                <Dato nombre={t.developedBy}>
                  {texto(origen?.web) ? (
                    <button type="button" className="link-btn" onClick={() => abrirExterno(texto(origen?.web))}>
                      {texto(origen?.desarrollador) || texto(origen?.web)}
                    </button>
                  ) : (
                    texto(origen?.desarrollador) || '—'
                  )}
                </Dato>
                <Dato nombre={t.distributedBy}>{juego.studio || 'Tarvelan Games'}</Dato>
                {texto(origen?.licenciaCodigo) && <Dato nombre={t.codeLicense}>{texto(origen?.licenciaCodigo)}</Dato>}
                {texto(origen?.licenciaArte) && <Dato nombre={t.artLicense}>{texto(origen?.licenciaArte)}</Dato>}
              </>
            ) : (
              <Dato nombre={t.studio}>{juego.studio || 'Tarvelan Games'}</Dato>
            )}
            {juego.releaseDate && !Number.isNaN(Date.parse(juego.releaseDate)) && (
              <Dato nombre={t.releaseDate}>{fechaLarga(juego.releaseDate)}</Dato>
            )}
            <Dato nombre={t.version}>{juego.version || '—'}</Dato>
            <Dato nombre={t.size}>{tamano(juego.sizeBytes)}</Dato>
            {!software && <Dato nombre={t.achievements}>{juego.achievements?.total || '—'}</Dato>}
          </dl>
          {juego.openSource && texto(origen?.codigoFuente) && (
            <button type="button" className="link-btn sd-fuente" onClick={() => abrirExterno(texto(origen?.codigoFuente))}>
              {t.sourceCode} ↗
            </button>
          )}
          {(juego.openSource || etiquetas.length > 0) && (
            <div className="sd-etiquetas">
              {juego.openSource && <span className="sd-etiqueta abierto">{t.openSourceBadge}</span>}
              {etiquetas.map((x) => (
                <span key={x} className="sd-etiqueta">
                  {x}
                </span>
              ))}
            </div>
          )}
        </aside>
      </div>
    </div>
  );
}

function Dato({ nombre, children }: { nombre: string; children: ReactNode }) {
  return (
    <>
      <dt>{nombre}</dt>
      <dd>{children}</dd>
    </>
  );
}

function Galeria({ juego }: { juego: EntradaCatalogo }) {
  const t = useT();
  const capturas = juego.details?.capturas ?? [];
  const video = idVideo(juego.details?.trailerUrl);
  const total = capturas.length + (video ? 1 : 0);
  const [sel, setSel] = useState(0);
  const [visor, setVisor] = useState<number | null>(null);
  if (total === 0) return null;
  const enVideo = video && sel === capturas.length;
  const actual = capturas[Math.min(sel, capturas.length - 1)];
  return (
    <section className="sd-galeria">
      <div className="sd-galeria-main">
        {enVideo ? (
          <button type="button" className="sd-trailer" title={t.watchTrailer} onClick={() => abrirExterno(paginaVideo(video))}>
            <img src={miniaturaVideo(video)} alt={t.trailer} />
            <span className="sd-trailer-play">
              <Play size={26} />
              {t.watchTrailer}
            </span>
          </button>
        ) : (
          actual && (
            <button type="button" className="sd-captura" title={t.enlarge} onClick={() => setVisor(sel)}>
              <img src={actual.url} alt={`${t.screenshot} ${sel + 1}`} />
            </button>
          )
        )}
      </div>
      <div className="sd-miniaturas">
        {capturas.map((c, i) => (
          <button
            key={c.url}
            type="button"
            className={i === sel ? 'sd-mini on' : 'sd-mini'}
            aria-label={`${t.screenshot} ${i + 1}`}
            onClick={() => setSel(i)}
          >
            <img src={c.miniatura} alt="" loading="lazy" />
          </button>
        ))}
        {video && (
          <button
            type="button"
            className={enVideo ? 'sd-mini sd-mini-video on' : 'sd-mini sd-mini-video'}
            aria-label={t.trailer}
            onClick={() => setSel(capturas.length)}
          >
            <img src={miniaturaVideo(video)} alt="" loading="lazy" />
            <Play size={16} />
          </button>
        )}
      </div>
      {visor !== null && capturas.length > 0 && (
        <Visor capturas={capturas} inicial={visor} alCerrar={() => setVisor(null)} />
      )}
    </section>
  );
}

export function Visor({ capturas, inicial, alCerrar }: { capturas: { url: string }[]; inicial: number; alCerrar: () => void }) {
  const t = useT();
  const [i, setI] = useState(inicial);
  const n = capturas.length;
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') alCerrar();
      else if (n > 1 && e.key === 'ArrowLeft') setI((x) => (x - 1 + n) % n);
      else if (n > 1 && e.key === 'ArrowRight') setI((x) => (x + 1) % n);
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [alCerrar, n]);
  return (
    <div
      className="sd-visor"
      role="dialog"
      aria-label={t.screenshot}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) alCerrar();
      }}
    >
      <button type="button" className="sd-visor-cerrar" aria-label={t.close} onClick={alCerrar}>
        <X size={22} />
      </button>
      {n > 1 && (
        <button type="button" className="sd-visor-flecha izq" aria-label={t.previous} onClick={() => setI((x) => (x - 1 + n) % n)}>
          <ChevronLeft size={30} />
        </button>
      )}
      <img src={capturas[i].url} alt={`${t.screenshot} ${i + 1}`} />
      {n > 1 && (
        <button type="button" className="sd-visor-flecha der" aria-label={t.next} onClick={() => setI((x) => (x + 1) % n)}>
          <ChevronRight size={30} />
        </button>
      )}
      <span className="sd-visor-cuenta">
        {i + 1} / {n}
      </span>
    </div>
  );
}

function Caracteristicas({ juego }: { juego: EntradaCatalogo }) {
  const t = useT();
  const d = juego.details;
  if (!d) return null;
  const modosClave: Record<string, string> = {
    un_jugador: t.modeSingle,
    multijugador_local: t.modeLocalMp,
    multijugador_online: t.modeOnlineMp,
    cooperativo_local: t.modeLocalCoop,
    cooperativo_online: t.modeOnlineCoop,
  };
  const controlesClave: Record<string, string> = {
    teclado_mouse: t.ctrlKbm,
    mando: t.ctrlPad,
    mando_parcial: t.ctrlPadPartial,
    tactil: t.ctrlTouch,
  };
  const modos = lista<string>(d.modos).map((m) => modosClave[m] ?? m);
  const controles = lista<string>(d.controles).map((c) => controlesClave[c] ?? c);
  const idiomas = lista<Record<string, unknown>>(d.idiomas)
    .filter((x) => objeto(x) && texto(x.idioma))
    .map((x) => {
      const partes = [x.interfaz && t.langUi, x.audio && t.langAudio, x.subtitulos && t.langSubs].filter(Boolean);
      return partes.length ? `${texto(x.idioma)} (${partes.join(', ')})` : texto(x.idioma);
    });
  const fila = (titulo: string, valores: string[]) => (
    <div className="sd-caracteristica">
      <dt>{titulo}</dt>
      <dd>{valores.length ? valores.join(' · ') : t.toBeConfirmed}</dd>
    </div>
  );
  return (
    <section className="sd-seccion sd-caracteristicas">
      <h3>{t.features}</h3>
      <dl>
        {fila(t.gameModes, modos)}
        {fila(t.languages, idiomas)}
        {fila(t.controllers, controles)}
      </dl>
    </section>
  );
}

function Noticias({ juego }: { juego: EntradaCatalogo }) {
  const idioma = useIdioma();
  const t = useT();
  const [lista_, setLista] = useState<NoticiaJuego[]>([]);
  useEffect(() => {
    let vivo = true;
    setLista([]);
    news(juego.id).then(
      (l) => vivo && setLista(Array.isArray(l) ? l : []),
      () => vivo && setLista([]),
    );
    return () => {
      vivo = false;
    };
  }, [juego.id]);
  if (!lista_.length) return null;
  return (
    <section className="sd-seccion sd-noticias">
      <h3>{t.news}</h3>
      {lista_.map((n, i) => {
        const titulo = texto(idioma === 'en' ? n.tituloEn : '') || texto(n.titulo) || texto(n.title);
        const cuerpo = texto(idioma === 'en' ? n.textoEn : '') || texto(n.texto);
        const imagen = texto(n.imagen);
        const fecha = texto(n.fecha);
        return (
          <article key={texto(n.id) || i} className="sd-noticia">
            <div className="sd-noticia-arte">
              {imagen.startsWith('https://') ? <img src={imagen} alt="" loading="lazy" /> : <ArteGenerado tema={juego.theme} semilla={i + 1} />}
            </div>
            <div>
              <strong>{titulo}</strong>
              {fecha && !Number.isNaN(Date.parse(fecha)) && <span className="muted-note">{fechaCorta(fecha)}</span>}
              {cuerpo && <p>{cuerpo}</p>}
            </div>
          </article>
        );
      })}
    </section>
  );
}

const CAMPOS = ['so', 'procesador', 'memoria', 'graficos', 'directx', 'red', 'almacenamiento', 'notas'] as const;
const CAMPOS_ANDROID = ['so', 'memoria', 'almacenamiento', 'notas'] as const;

function Requisitos({ juego, plataformas }: { juego: EntradaCatalogo; plataformas: string[] }) {
  const t = useT();
  const aqui = plataformaActual();
  const [elegida, setElegida] = useState(() => (plataformas.includes(aqui) ? aqui : plataformas[0]));
  const p = plataformas.includes(elegida) ? elegida : plataformas[0];
  const req = objeto(juego.details?.requisitos);
  const sistemas = objeto(req?.sistemas) ?? objeto(juego.details?.sistemas);
  const s: Sistema =
    p === 'windows'
      ? { minimo: objeto(req?.minimo) as Nivel, recomendado: objeto(req?.recomendado) as Nivel }
      : ((objeto(sistemas?.[p]) ?? {}) as Sistema);
  const campos = p === 'android' ? CAMPOS_ANDROID : CAMPOS;
  const valor = (n: Nivel | undefined, c: string) => texto(objeto(n)?.[c]).trim();
  const algo = [s.minimo, s.recomendado].some((n) => campos.some((c) => valor(n, c))) || !!texto(s.soMinimo);
  const hayAlguno = plataformas.some((x) => {
    const o: Sistema = x === 'windows' ? { minimo: req?.minimo as Nivel, recomendado: req?.recomendado as Nivel } : ((objeto(sistemas?.[x]) ?? {}) as Sistema);
    return [o.minimo, o.recomendado].some((n) => CAMPOS.some((c) => valor(n, c))) || !!texto(o.soMinimo);
  });
  if (!hayAlguno) return null;
  const etiqueta = (c: string) => {
    if (p === 'android' && c === 'so') return 'Android';
    if (c === 'directx' && p !== 'windows') return t.graphicsApi;
    return t[`req_${c}` as keyof typeof t];
  };
  return (
    <section className="sd-seccion sd-requisitos">
      <h3>{t.requirements}</h3>
      {plataformas.length > 1 && (
        <div className="chips sd-sistemas">
          {plataformas.map((x) => (
            <button key={x} type="button" className={x === p ? 'chip on' : 'chip'} onClick={() => setElegida(x)}>
              {nombrePlataforma(x)}
            </button>
          ))}
        </div>
      )}
      {texto(s.soMinimo) && (
        <p className="sd-so-minimo">
          {t.minOs}: {texto(s.soMinimo)}
        </p>
      )}
      {algo ? (
        <table className="sd-tabla">
          <thead>
            <tr>
              <th />
              <th>{t.minimum}</th>
              <th>{t.recommended}</th>
            </tr>
          </thead>
          <tbody>
            {campos.map((c) => (
              <tr key={c}>
                <th>{etiqueta(c)}</th>
                <td>{valor(s.minimo, c) || t.toBeConfirmed}</td>
                <td>{valor(s.recomendado, c) || t.toBeConfirmed}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <p className="muted-note">{t.toBeConfirmed}</p>
      )}
    </section>
  );
}

