import { ChevronLeft, Heart, MessageCircle, Newspaper, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Aislado, TextoAislado } from '../../componentes/ConNombres';
import { aislar } from '../../lib/bidi';
import { useIdioma } from '../../i18n/idioma';
import { aTexto } from '../../lib/puente';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import * as comunidad from '../../lib/comunidad/area';
import { fechaCorta, fechaLarga, haceComentario } from '../../lib/comunidad/fechas';
import { EsqueletoPortada } from '../../componentes/Esqueleto';
import * as api from './api';
import { consultaEnCursor, elegirMencion, partesConMenciones, sugerencias, type Consulta } from './menciones';
import { useTextos, volanta, type TextosNoticias } from './textos';

/** The community's "noticias" tab: the newspaper front page, or the open story. */
export default function VistaNoticias({ noticia, catalogo }: { noticia: string | null; catalogo: EntradaCatalogo[] }) {
  const [lista, setLista] = useState<api.Noticia[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [edicion] = useState(() => Date.now());
  const cargar = useCallback(() => {
    setError(null);
    setLista(null);
    api.lista().then(setLista, (e) => setError(aTexto(e)));
  }, []);
  useEffect(cargar, [cargar]);
  const actualizar = useCallback((id: string, cambios: Partial<api.Noticia>) => {
    setLista((l) => l?.map((n) => (n.id === id ? { ...n, ...cambios } : n)) ?? l);
  }, []);
  return (
    <div className="diario">
      {noticia ? (
        <Articulo key={noticia} id={noticia} lista={lista} listaFallo={error !== null} catalogo={catalogo} actualizar={actualizar} />
      ) : (
        <Portada lista={lista} error={error} reintentar={cargar} edicion={edicion} />
      )}
    </div>
  );
}

function Foto({ url, perezosa }: { url: string | null; perezosa?: boolean }) {
  if (!url) {
    return (
      <span className="nt-foto nt-sin-foto">
        <Newspaper size={34} />
      </span>
    );
  }
  const carga = perezosa ? 'lazy' : 'eager';
  return (
    <span className="nt-foto">
      <img className="nt-foto-fondo" src={url} alt="" loading={carga} aria-hidden="true" />
      <img className="nt-foto-img" src={url} alt="" loading={carga} />
    </span>
  );
}

function Volanta({ n, t }: { n: api.Noticia; t: TextosNoticias }) {
  const clase = n.lanzamiento || n.etiqueta === 'nuevo' ? 'nt-volanta nuevo' : n.etiqueta === 'evento' ? 'nt-volanta evento' : 'nt-volanta';
  return (
    <p className={clase}>
      <span className="nt-etiqueta">{volanta(n, t)}</span>
      {' · '}
      {n.juego ? <Aislado texto={n.juego.nombre} /> : 'Tarvelan'}
    </p>
  );
}

function Nota({ n, tipo }: { n: api.Noticia; tipo: 'principal' | 'lateral' | 'columna' }) {
  const t = useTextos();
  const idioma = useIdioma();
  const { titulo, texto } = api.localizada(n, idioma === 'en');
  const foto = <Foto url={api.imagenDe(n)} perezosa />;
  return (
    <button type="button" className={`nt-nota nt-${tipo}`} data-noticia={n.id} aria-label={`${t.leerNota}: ${titulo}`} onClick={() => comunidad.setNoticia(n.id)}>
      {tipo !== 'principal' && foto}
      <Volanta n={n} t={t} />
      <h3 className="nt-titular">{titulo}</h3>
      {tipo !== 'lateral' && <p className="nt-entradilla">{api.entradilla(texto)}</p>}
      <p className="nt-pie">
        <span>{fechaCorta(n.fecha, idioma)}</span>
        <span>
          <Heart size={12} /> {n.meGusta ?? 0}
        </span>
        <span>
          <MessageCircle size={12} /> {n.comentarios ?? 0}
        </span>
      </p>
      {tipo === 'principal' && foto}
    </button>
  );
}

const SECCIONES: api.Seccion[] = ['portada', 'lanzamientos', 'actualizaciones', 'tarvelan'];

function Portada({
  lista,
  error,
  reintentar,
  edicion,
}: {
  lista: api.Noticia[] | null;
  error: string | null;
  reintentar: () => void;
  edicion: number;
}) {
  const t = useTextos();
  const idioma = useIdioma();
  const [seccion, setSeccion] = useState<api.Seccion>('portada');
  const filtrada = lista ? api.filtrar(lista, seccion) : [];
  const [principal, ...resto] = filtrada;
  const laterales = resto.slice(0, 2);
  const mas = resto.slice(2);
  return (
    <div className="dr-portada">
      <header className="dr-cabecera">
        <p className="dr-fecha">
          {fechaLarga(edicion, idioma)} · {t.edicion}
        </p>
        <h2 className="dr-nombre">{t.diario}</h2>
        <p className="dr-lema">{t.lema}</p>
        <nav className="dr-secciones">
          {SECCIONES.map((s) => (
            <button key={s} type="button" className={s === seccion ? 'dr-seccion on' : 'dr-seccion'} onClick={() => setSeccion(s)}>
              {t[s]}
            </button>
          ))}
        </nav>
      </header>
      {error ? (
        <div className="dr-error">
          <p className="fo-error">{error}</p>
          <button type="button" className="btn-play" onClick={reintentar}>
            {t.reintentar}
          </button>
        </div>
      ) : !lista ? (
        <EsqueletoPortada texto={t.cargando} />
      ) : !principal ? (
        <p className="empty">{t.seccionVacia}</p>
      ) : (
        <>
          <div className={laterales.length ? 'dr-primera' : 'dr-primera sola'}>
            <Nota n={principal} tipo="principal" />
            {laterales.length > 0 && (
              <div className="dr-lateral">
                {laterales.map((n) => (
                  <Nota key={n.id} n={n} tipo="lateral" />
                ))}
              </div>
            )}
          </div>
          {mas.length > 0 && (
            <section className="dr-mas">
              <h3 className="dr-mas-titulo">{t.masNoticias}</h3>
              <div className="dr-columnas">
                {mas.map((n) => (
                  <Nota key={n.id} n={n} tipo="columna" />
                ))}
              </div>
            </section>
          )}
        </>
      )}
    </div>
  );
}

function Articulo({
  id,
  lista,
  listaFallo,
  catalogo,
  actualizar,
}: {
  id: string;
  lista: api.Noticia[] | null;
  /** The front page's list could not be loaded: the story is asked for on its own. */
  listaFallo: boolean;
  catalogo: EntradaCatalogo[];
  actualizar: (id: string, cambios: Partial<api.Noticia>) => void;
}) {
  const t = useTextos();
  const idioma = useIdioma();
  const deLista = lista?.find((n) => n.id === id) ?? null;
  const [propia, setPropia] = useState<api.Noticia | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [datos, setDatos] = useState<api.Comunidad | null>(null);
  const [participa, setParticipa] = useState<api.Participacion | null>(null);
  const [resultado, setResultado] = useState<string | null>(null);
  const [recarga, setRecarga] = useState(0);
  const n = deLista ?? propia;

  useEffect(() => {
    if (deLista || (lista === null && !listaFallo)) return;
    let vivo = true;
    api.noticia(id).then(
      (x) => vivo && setPropia(x),
      () => vivo && setError(t.noDisponible),
    );
    return () => {
      vivo = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, lista === null && !listaFallo, deLista === null]);

  useEffect(() => {
    let vivo = true;
    api.comunidad(id).then(
      (c) => {
        if (!vivo) return;
        setDatos(c);
        actualizar(id, { meGusta: c.meGusta, comentarios: c.comentarios });
      },
      (e) => vivo && setResultado(aTexto(e)),
    );
    return () => {
      vivo = false;
    };
  }, [id, recarga, actualizar]);

  useEffect(() => {
    let vivo = true;
    api.participacion().then(
      (p) => vivo && setParticipa(p),
      () => vivo && setParticipa('email'),
    );
    return () => {
      vivo = false;
    };
  }, []);

  const volver = (
    <button type="button" className="btn-play btn-no nt-volver" onClick={() => comunidad.setNoticia(null)}>
      <ChevronLeft size={15} />
      {t.noticias}
    </button>
  );
  if (!n) {
    return (
      <article className="nt-articulo">
        {volver}
        {error ? <p className="fo-error">{error}</p> : <p className="muted-note">{t.cargando}</p>}
      </article>
    );
  }
  const { titulo, texto } = api.localizada(n, idioma === 'en');
  const entrada = n.juego ? catalogo.find((c) => c.id === n.juego!.slug) : undefined;
  const firma = n.juego ? `${t.por} ${t.equipoDe} ${aislar(entrada?.studio || n.juego.nombre)}` : `${t.por} Tarvelan Games`;
  const parrafos = texto.split(/\n\s*\n/).filter((p) => p.trim());
  const puede = participa === 'si';
  const aviso = participa === 'suspendida' ? t.suspendida : participa === 'email' ? t.confirmaEmail : undefined;

  const meGusta = async () => {
    if (!datos) return;
    setResultado(null);
    try {
      const r = await api.meGusta(id, !datos.yoMeGusta);
      setDatos({ ...datos, meGusta: r.meGusta, yoMeGusta: r.yoMeGusta });
      actualizar(id, { meGusta: r.meGusta });
    } catch (e) {
      setResultado(aTexto(e));
    }
  };

  return (
    <article className="nt-articulo" data-noticia={n.id}>
      {volver}
      <Volanta n={n} t={t} />
      <h2 className="nt-articulo-titulo">{titulo}</h2>
      <p className="nt-firma">
        <TextoAislado texto={firma} /> · {fechaLarga(n.fecha, idioma)}
      </p>
      <Foto url={api.imagenDe(n)} />
      <div className="nt-cuerpo">
        {parrafos.map((p, i) => (
          <p key={i} className={i === 0 ? 'nt-capitular' : undefined}>
            {p}
          </p>
        ))}
      </div>
      <div className="nt-acciones">
        <button
          type="button"
          className={datos?.yoMeGusta ? 'fo-accion nt-me-gusta on' : 'fo-accion nt-me-gusta'}
          aria-pressed={datos?.yoMeGusta === true}
          disabled={!datos || !puede}
          title={aviso}
          onClick={() => void meGusta()}
        >
          <Heart size={14} fill={datos?.yoMeGusta ? 'currentColor' : 'none'} /> {t.meGusta}
          {(datos?.meGusta ?? 0) > 0 && <strong> {datos!.meGusta}</strong>}
        </button>
        <span className="nt-cuenta">
          <MessageCircle size={14} /> {datos?.comentarios ?? n.comentarios ?? 0}
        </span>
        {entrada && (
          <button type="button" className="btn-play" onClick={() => comunidad.navegacion()?.tienda(entrada.kind === 'software' ? 'software' : 'juego', entrada.id)}>
            {t.verFicha}
          </button>
        )}
      </div>
      <Comentarios
        id={id}
        datos={datos}
        puede={puede}
        aviso={participa === null ? undefined : aviso}
        resultado={resultado}
        setResultado={setResultado}
        recargar={() => setRecarga((x) => x + 1)}
      />
    </article>
  );
}

function Comentarios({
  id,
  datos,
  puede,
  aviso,
  resultado,
  setResultado,
  recargar,
}: {
  id: string;
  datos: api.Comunidad | null;
  puede: boolean;
  aviso: string | undefined;
  resultado: string | null;
  setResultado: (r: string | null) => void;
  recargar: () => void;
}) {
  const t = useTextos();
  const idioma = useIdioma();
  const [texto, setTexto] = useState('');
  const [enviando, setEnviando] = useState(false);
  const [reporte, setReporte] = useState<{ id: string; motivo: string } | null>(null);

  const enviar = async () => {
    if (!texto.trim() || enviando) return;
    setEnviando(true);
    setResultado(null);
    try {
      await api.comentar(id, texto.trim());
      setTexto('');
      recargar();
    } catch (e) {
      setResultado(aTexto(e));
    } finally {
      setEnviando(false);
    }
  };
  const accion = async (f: () => Promise<unknown>, ok?: string) => {
    setResultado(null);
    try {
      await f();
      if (ok) setResultado(ok);
    } catch (e) {
      setResultado(aTexto(e));
    }
  };
  return (
    <section className="nt-comentarios">
      <h3>
        {t.comentarios} ({datos?.comentarios ?? 0})
      </h3>
      {puede ? (
        <>
          <div className="nt-escribir">
            <EntradaMencion valor={texto} cambiar={setTexto} enviar={() => void enviar()} placeholder={t.escribiComentario} />
            <button type="button" className="btn-play nt-comentar" disabled={!texto.trim() || enviando} onClick={() => void enviar()}>
              {t.comentar}
            </button>
          </div>
          <p className="hint">{t.ayudaMencion}</p>
        </>
      ) : (
        aviso && <p className="fo-aviso">{aviso}</p>
      )}
      {resultado && <p className="nt-resultado">{resultado}</p>}
      {reporte && (
        <form
          className="fo-reporte"
          onSubmit={(e) => {
            e.preventDefault();
            if (reporte.motivo.trim().length < 3) return;
            void accion(async () => {
              await api.reportar(reporte.id, reporte.motivo.trim());
              setReporte(null);
            }, t.gracias);
          }}
        >
          <input
            className="field"
            autoFocus
            maxLength={500}
            placeholder={t.motivo}
            value={reporte.motivo}
            onChange={(e) => setReporte({ ...reporte, motivo: e.target.value })}
          />
          <button type="submit" className="btn-play" disabled={reporte.motivo.trim().length < 3}>
            {t.enviarReporte}
          </button>
        </form>
      )}
      {datos &&
        (datos.lista.length === 0 ? (
          <p className="empty">{t.sinComentarios}</p>
        ) : (
          <ul className="nt-lista">
            {datos.lista.map((c) => {
              const foto = api.fotoDe(c.autor?.avatar);
              return (
                <li key={c.id} className="nt-comentario" data-comentario={c.id}>
                  {foto ? (
                    <img className="fo-avatar" src={foto} alt="" loading="lazy" />
                  ) : (
                    <span className="fo-avatar fo-avatar-letra" aria-hidden="true">
                      {(c.autor?.usuario ?? '?').slice(0, 1).toUpperCase()}
                    </span>
                  )}
                  <div className="nt-comentario-cuerpo">
                    <p className="nt-comentario-cabecera">
                      {c.autor ? (
                        <button type="button" className="nt-autor" onClick={() => comunidad.navegacion()?.abrirPerfil(c.autor!.id)}>
                          {c.autor.usuario}
                        </button>
                      ) : (
                        <span className="nt-autor">{t.cuentaEliminada}</span>
                      )}
                      {c.autor?.rol === 'admin' && <span className="fo-insignia admin">Tarvelan</span>}
                      {c.autor?.rol === 'dev' && <span className="fo-insignia dev">{t.desarrollador}</span>}
                      <span className="hint">{haceComentario(c.creado, idioma)}</span>
                      {!c.oculto && c.puedoBorrar && (
                        <button type="button" className="icon-btn" title={c.mio ? t.borrar : t.ocultar} onClick={() => void accion(async () => (await api.borrar(c.id), recargar()))}>
                          <Trash2 size={13} />
                        </button>
                      )}
                      {!c.oculto && !c.mio && !c.puedoBorrar && c.autor && puede && (
                        <button type="button" className="link-btn" onClick={() => setReporte({ id: c.id, motivo: '' })}>
                          {t.reportar}
                        </button>
                      )}
                    </p>
                    {c.oculto ? (
                      <p className="muted-note">{t.quitado}</p>
                    ) : (
                      <p className="nt-comentario-texto">
                        {partesConMenciones(c.texto).map((p, i) =>
                          p.mencion ? (
                            <span key={i} className="mencion">
                              {p.texto}
                            </span>
                          ) : (
                            p.texto
                          ),
                        )}
                      </p>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        ))}
    </section>
  );
}

/** One-line field with friend suggestions for "@". */
function EntradaMencion({
  valor,
  cambiar,
  enviar,
  placeholder,
}: {
  valor: string;
  cambiar: (v: string) => void;
  enviar: () => void;
  placeholder: string;
}) {
  const t = useTextos();
  const ref = useRef<HTMLInputElement>(null);
  const [amigos, setAmigos] = useState<api.Amigo[] | null>(null);
  const [consulta, setConsulta] = useState<Consulta | null>(null);
  const [marcado, setMarcado] = useState(0);
  const limite = 1000;

  useEffect(() => {
    if (!consulta || amigos) return;
    api.amigos().then(setAmigos, () => setAmigos([]));
  }, [consulta, amigos]);

  const recalcular = (texto: string, cursor: number | null) => {
    setConsulta(consultaEnCursor(texto, cursor ?? texto.length));
    setMarcado(0);
  };
  const lista = consulta ? sugerencias(amigos ?? [], consulta.consulta) : [];
  const elegir = (a: api.Amigo) => {
    if (!consulta) return;
    const cursor = ref.current?.selectionStart ?? valor.length;
    const r = elegirMencion(valor, cursor, consulta.inicio, a.usuario, limite);
    cambiar(r.texto);
    setConsulta(null);
    requestAnimationFrame(() => ref.current?.setSelectionRange(r.cursor, r.cursor));
  };
  const tecla = (e: KeyboardEvent<HTMLInputElement>) => {
    if (consulta && amigos) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        if (lista.length) setMarcado((m) => (m + (e.key === 'ArrowDown' ? 1 : lista.length - 1)) % lista.length);
        return;
      }
      if ((e.key === 'Enter' || e.key === 'Tab') && lista.length) {
        e.preventDefault();
        elegir(lista[marcado] ?? lista[0]);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setConsulta(null);
        return;
      }
    }
    if (e.key === 'Enter') {
      e.preventDefault();
      enviar();
    }
  };
  return (
    <div className="mencion-entrada">
      <input
        ref={ref}
        className="field"
        value={valor}
        maxLength={limite}
        placeholder={placeholder}
        onChange={(e) => {
          cambiar(e.target.value);
          recalcular(e.target.value, e.target.selectionStart);
        }}
        onClick={(e) => recalcular(valor, e.currentTarget.selectionStart)}
        onKeyDown={tecla}
        onBlur={() => setTimeout(() => setConsulta(null), 150)}
      />
      {consulta && amigos && (
        <ul className="mencion-lista glass" role="listbox">
          {lista.length === 0 ? (
            <li className="mencion-vacia">{t.ningunAmigo}</li>
          ) : (
            lista.map((a, i) => (
              <li
                key={a.id}
                role="option"
                aria-selected={i === marcado}
                className={i === marcado ? 'mencion-item on' : 'mencion-item'}
                onMouseEnter={() => setMarcado(i)}
                onMouseDown={(e) => {
                  e.preventDefault();
                  elegir(a);
                }}
              >
                {a.avatar ? <img className="fo-avatar" src={a.avatar} alt="" /> : <span className="fo-avatar fo-avatar-letra">{a.usuario.slice(0, 1).toUpperCase()}</span>}
                <Aislado texto={a.usuario} />
                <span className="mencion-arroba">@</span>
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}
