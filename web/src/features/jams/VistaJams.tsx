import { ChevronLeft, Star, Trophy } from 'lucide-react';
import { useEffect, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { Aislado, ConNombres, ListaNombres } from '../../componentes/ConNombres';
import { rellenar, useIdioma, type Idioma } from '../../i18n/idioma';
import { aTexto } from '../../lib/puente';
import * as sesion from '../../lib/sesion';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import * as comunidad from '../../lib/comunidad/area';
import * as api from './api';
import { abrirPortal } from '../escritorio';
import { MEDALLAS, nombrePlataforma, useTextos, type TextosJam } from './textos';
import { colorFase, cuentaDeFase, etiquetaFase, fechasJam, ordenarJams, textoCuenta, zonaUsuario } from './tiempo';

/** The community's "jams" tab: the list, or one jam when the place names it. */
export default function VistaJams({ jam, catalogo }: { jam: string | null; catalogo: EntradaCatalogo[] }) {
  return <div className="jm-vista">{jam ? <PaginaJam key={jam} slug={jam} catalogo={catalogo} /> : <ListaJams />}</div>;
}

function Fase({ fase }: { fase: string }) {
  const idioma = useIdioma();
  const color = colorFase(fase);
  return (
    <span className={`jm-fase fase-${fase}`} style={{ color, borderColor: color } as CSSProperties}>
      {etiquetaFase(fase, idioma)}
    </span>
  );
}

function ListaJams() {
  const t = useTextos();
  const [jams, setJams] = useState<api.Jam[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    api.jams().then(
      (l) => vivo && setJams(l),
      (e) => vivo && setError(aTexto(e)),
    );
    return () => {
      vivo = false;
    };
  }, []);
  return (
    <div className="jm-lista">
      <section className="jm-intro glass">
        <Trophy size={30} className="jm-intro-icono" />
        <div>
          <h2 className="jm-titulo">Tarvelan Jam</h2>
          <p>{t.intro}</p>
        </div>
      </section>
      {error ? (
        <p className="fo-error">{error}</p>
      ) : !jams ? (
        <p className="muted-note">{t.cargando}</p>
      ) : jams.length === 0 ? (
        <p className="empty">{t.sinJams}</p>
      ) : (
        <div className="jm-tarjetas">
          {ordenarJams(jams).map((j) => {
            const n = typeof j.entradas === 'number' ? j.entradas : null;
            return (
              <button key={j.slug} type="button" className="jm-tarjeta glass" data-jam={j.slug} onClick={() => comunidad.navegacion()?.abrirJam(j.slug)}>
                <span className="jm-tarjeta-nombre">{j.nombre}</span>
                <Fase fase={j.fase} />
                <span className="jm-tarjeta-linea">
                  {j.tema && `${t.tema}: ${j.tema} · `}
                  {n !== null && `${n} ${n === 1 ? t.entrada : t.entradas}`}
                </span>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

/** Follows the clock every second. */
function useAhora(): number {
  const [ahora, setAhora] = useState(Date.now());
  useEffect(() => {
    const id = setInterval(() => setAhora(Date.now()), 1000);
    return () => clearInterval(id);
  }, []);
  return ahora;
}

function PaginaJam({ slug, catalogo }: { slug: string; catalogo: EntradaCatalogo[] }) {
  const t = useTextos();
  const idioma = useIdioma();
  const ahora = useAhora();
  const usuario = useSyncExternalStore(sesion.alCambiar, sesion.get)?.user;
  const [jam, setJam] = useState<api.Jam | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [recarga, setRecarga] = useState(0);

  useEffect(() => {
    let vivo = true;
    api.jam(slug).then(
      (j) => {
        if (!vivo) return;
        setJam(j);
        setError(null);
      },
      (e) => vivo && setError(aTexto(e)),
    );
    return () => {
      vivo = false;
    };
  }, [slug, recarga]);

  const cuenta = jam ? cuentaDeFase(jam, idioma) : null;
  const llego = cuenta !== null && ahora >= cuenta.hasta;
  // When a phase boundary passes, the page asks again once, a moment later.
  useEffect(() => {
    if (!llego) return;
    const id = setTimeout(() => setRecarga((n) => n + 1), 1500);
    return () => clearTimeout(id);
  }, [llego, cuenta?.hasta]);

  const volver = (
    <button type="button" className="btn-play btn-no jm-volver" onClick={() => comunidad.navegacion()?.cerrarJam()}>
      <ChevronLeft size={15} />
      {t.todas}
    </button>
  );
  if (!jam) {
    return (
      <div className="jm-pagina">
        {volver}
        {error ? <p className="fo-error">{error}</p> : <p className="muted-note">{t.cargando}</p>}
      </div>
    );
  }
  const entradas = Array.isArray(jam.entradas) ? jam.entradas : [];
  const visibles = ['espera', 'votacion', 'cerrada'].includes(jam.fase);
  const conResultados = jam.fase === 'cerrada' && jam.resultados === true;
  const rol = usuario?.role;
  const desarrollador = rol === 'admin' || rol === 'dev';
  const fechas = fechasJam(jam, zonaUsuario(), idioma);
  const puntos = idioma === 'en' && jam.terminos?.puntosEn?.length ? jam.terminos.puntosEn : jam.terminos?.puntos ?? [];

  return (
    <div className="jm-pagina" data-jam={jam.slug} data-fase={jam.fase}>
      {volver}
      <header className="jm-cabecera glass">
        <p className="jm-kicker">Tarvelan Jam</p>
        <h2 className="jm-titulo">{jam.nombre}</h2>
        <div className="jm-insignias">
          <Fase fase={jam.fase} />
          {jam.terminos?.borrador && <span className="jm-fase borrador-terminos">{t.terminosBorrador}</span>}
        </div>
        <p className="jm-tema">
          <strong>{t.tema}</strong> {jam.tema ?? <em>{t.seRevela}</em>}
        </p>
        {cuenta && (
          <p className="jm-cuenta">
            {cuenta.texto} <strong className="jm-reloj">{textoCuenta(cuenta.hasta - ahora)}</strong>
          </p>
        )}
        {jam.fase === 'cerrada' && !jam.resultados && <p className="jm-nota">{t.resultadosPronto}</p>}
        {jam.miEquipo ? (
          <p className="jm-equipo">
            <ConNombres texto={t.participas} nombres={{ equipo: jam.miEquipo.nombre }} />
            {jam.miEquipo.entrada?.juego?.nombre && (
              <>
                {' · '}
                <Aislado texto={jam.miEquipo.entrada.juego.nombre} />
              </>
            )}
            {'. '}
            {desarrollador && (
              <button type="button" className="link-btn" onClick={() => void abrirPortal(rol, null)}>
                {t.abrirPortal}
              </button>
            )}
          </p>
        ) : (
          (jam.fase === 'proxima' || jam.fase === 'entregas') &&
          desarrollador && (
            <p className="jm-equipo">
              {t.equiposPortal}{' '}
              <button type="button" className="link-btn" onClick={() => void abrirPortal(rol, 'jams')}>
                {t.abrirPortalJams}
              </button>
            </p>
          )
        )}
      </header>

      <section className="jm-seccion glass">
        <h3>{t.fechas}</h3>
        <dl className="jm-fechas">
          {fechas.filas.map((f) => (
            <div key={f.campo} className="jm-fecha">
              <dt>{t[f.campo]}</dt>
              <dd>
                {fechas.ambas ? (
                  <>
                    <span>
                      {f.usuario} <small>{t.tuHora}</small>
                    </span>
                    <span className="jm-fecha-ref">
                      {f.referencia} <small>{t.horaArgentina}</small>
                    </span>
                  </>
                ) : (
                  <span>
                    {f.referencia} <small>{t.horaArgentina}</small>
                  </span>
                )}
              </dd>
            </div>
          ))}
        </dl>
      </section>

      <section className="jm-seccion">
        <h3>{conResultados ? t.resultados : t.tituloEntradas}</h3>
        {!visibles ? (
          <p className="muted-note">{t.entradasAlCerrar}</p>
        ) : (
          <>
            {jam.fase === 'espera' && <p className="jm-nota">{t.yaPodesJugar}</p>}
            {entradas.length === 0 ? (
              <p className="empty">{t.sinEntradas}</p>
            ) : (
              <div className="jm-entradas">
                {entradas.map((e) => (
                  <Entrada key={e.id} jam={jam} e={e} catalogo={catalogo} recargar={() => setRecarga((n) => n + 1)} />
                ))}
              </div>
            )}
          </>
        )}
      </section>

      {jam.reglas && (
        <section className="jm-seccion glass">
          <h3>{t.reglas}</h3>
          <p className="jm-texto">{jam.reglas}</p>
        </section>
      )}
      {jam.premios && (
        <section className="jm-seccion glass">
          <h3>{t.premios}</h3>
          <p className="jm-texto">{jam.premios}</p>
          <p className="hint">{t.premiosNota}</p>
        </section>
      )}
      <section className="jm-seccion glass">
        <h3>{t.comoSeVota}</h3>
        <p>
          {rellenar(t.regla1, {
            dias: jam.ajustes?.antiguedadMinimaDias ?? 0,
            minutos: jam.ajustes?.minutosMinimosVoto ?? 0,
          })}
        </p>
        <p>{t.regla2}</p>
      </section>
      <section className="jm-seccion glass">
        <h3>{t.terminos}</h3>
        {jam.terminos?.borrador && <p className="jm-nota">{t.borradorLegal}</p>}
        {puntos.length > 0 && (
          <ol className="jm-terminos">
            {puntos.map((p, i) => (
              <li key={i}>{p}</li>
            ))}
          </ol>
        )}
      </section>
    </div>
  );
}

const nombreCategoria = (c: api.Categoria, t: TextosJam) => (c === 'tema' ? t.temaCat : t[c]);

export function promedio(v: number | null | undefined, idioma: Idioma): string {
  if (typeof v !== 'number' || !Number.isFinite(v)) return '—';
  return v.toLocaleString(idioma === 'en' ? 'en-US' : 'es-AR', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

export function lineaPuesto(n: number, t: TextosJam): string {
  const medalla = MEDALLAS[n];
  return `${medalla ? `${medalla} ` : ''}${rellenar(t.puesto, { n })}`;
}

function Entrada({ jam, e, catalogo, recargar }: { jam: api.Jam; e: api.EntradaJam; catalogo: EntradaCatalogo[]; recargar: () => void }) {
  const t = useTextos();
  const idioma = useIdioma();
  const [formulario, setFormulario] = useState(false);
  const software = e.juego.tipo === 'software' || catalogo.find((c) => c.id === e.juego.slug)?.kind === 'software';
  const aTienda = () => comunidad.navegacion()?.tienda(software ? 'software' : 'juego', e.juego.slug);
  const podio = typeof e.puesto === 'number' && e.puesto >= 1 && e.puesto <= 3;
  const imagen = typeof e.juego.imagen === 'string' && /^https?:\/\//.test(e.juego.imagen) ? e.juego.imagen : null;
  const minimos = jam.ajustes?.minutosMinimosVoto ?? 0;
  const motivo = e.motivoNoVoto ?? '';
  const conProgreso = !e.puedoVotar && (motivo.startsWith('Jug') || motivo.startsWith('Play')) && minimos > 0;
  const jugado = e.jugadoSegundos ?? 0;
  const versiones = Object.entries(e.versionJam ?? {});

  return (
    <article className={podio ? 'jm-entrada glass podio' : 'jm-entrada glass'} data-entrada={e.id}>
      {imagen && (
        <button type="button" className="jm-entrada-imagen" title={t.verTienda} onClick={aTienda}>
          <img src={imagen} alt="" loading="lazy" />
        </button>
      )}
      <div className="jm-entrada-cuerpo">
        {typeof e.puesto === 'number' && e.puesto >= 1 && <p className="jm-puesto">{lineaPuesto(e.puesto, t)}</p>}
        <button type="button" className="jm-entrada-nombre" onClick={aTienda}>
          <Aislado texto={e.juego.nombre} />
        </button>
        <p className="jm-entrada-equipo">
          <Aislado texto={e.equipo.nombre} /> · <ListaNombres nombres={e.equipo.miembros} />
        </p>
        {e.juego.plataformas && e.juego.plataformas.length > 0 && (
          <p className="hint">{e.juego.plataformas.map(nombrePlataforma).join(' · ')}</p>
        )}
        {jam.resultados && e.puntajes && (
          <dl className="jm-puntajes">
            {api.CATEGORIAS.map((c) => (
              <div key={c} className={c === 'general' ? 'jm-puntaje general' : 'jm-puntaje'}>
                <dt>{nombreCategoria(c, t)}</dt>
                <dd>{promedio(e.puntajes?.[c], idioma)}</dd>
              </div>
            ))}
            <div className="jm-puntaje">
              <dt>{t.votos}</dt>
              <dd>{e.votos ?? 0}</dd>
            </div>
          </dl>
        )}
        {versiones.length > 0 && (
          <p className="hint">
            {t.versionJam}: {versiones.map(([p, v]) => `${v} (${nombrePlataforma(p)})`).join(' · ')}
          </p>
        )}
        <div className="jm-entrada-acciones">
          <button type="button" className="btn-play" onClick={aTienda}>
            {jam.fase === 'cerrada' ? t.verTienda : t.jugar}
          </button>
          {jam.fase === 'votacion' && typeof e.puedoVotar === 'boolean' && e.puedoVotar && !formulario && (
            <button type="button" className="btn-play jm-votar" onClick={() => setFormulario(true)}>
              {e.miVoto ? t.cambiarVoto : t.votar}
            </button>
          )}
        </div>
        {jam.fase === 'votacion' && e.puedoVotar === false && (
          <div className="jm-no-voto">
            <p className="hint">{motivo}</p>
            {conProgreso && (
              <div className="jm-progreso" title={t.minutosJugados}>
                <div className="bar">
                  <i style={{ width: `${Math.min(100, (jugado / (minimos * 60)) * 100)}%` }} />
                </div>
                <span className="hint">
                  {Math.floor(jugado / 60)} / {minimos} min
                </span>
              </div>
            )}
          </div>
        )}
        {formulario && (
          <FormVoto
            jam={jam.slug}
            entrada={e}
            cerrar={() => setFormulario(false)}
            listo={() => {
              setFormulario(false);
              recargar();
            }}
          />
        )}
        {e.miVoto && !formulario && (
          <p className="jm-mi-voto">
            {t.tuVoto}: {api.CATEGORIAS.map((c) => `${nombreCategoria(c, t)} ${e.miVoto?.[c] ?? '—'}`).join(' · ')}
          </p>
        )}
      </div>
    </article>
  );
}

function FormVoto({ jam, entrada, cerrar, listo }: { jam: string; entrada: api.EntradaJam; cerrar: () => void; listo: () => void }) {
  const t = useTextos();
  const [voto, setVoto] = useState<Partial<api.Voto>>(entrada.miVoto ?? {});
  const [guardando, setGuardando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const completo = api.CATEGORIAS.every((c) => typeof voto[c] === 'number');
  const guardar = async () => {
    setGuardando(true);
    setError(null);
    try {
      await api.votar(jam, entrada.id, voto as api.Voto);
      listo();
    } catch (e) {
      setError(aTexto(e));
      setGuardando(false);
    }
  };
  return (
    <form
      className="jm-voto"
      onSubmit={(ev) => {
        ev.preventDefault();
        if (completo && !guardando) void guardar();
      }}
    >
      {api.CATEGORIAS.map((c) => (
        <div key={c} className="jm-voto-fila" role="radiogroup" aria-label={nombreCategoria(c, t)} data-categoria={c}>
          <span className="jm-voto-nombre">{nombreCategoria(c, t)}</span>
          {[1, 2, 3, 4, 5].map((n) => (
            <button
              key={n}
              type="button"
              role="radio"
              aria-checked={voto[c] === n}
              aria-label={String(n)}
              className={(voto[c] ?? 0) >= n ? 'jm-estrella on' : 'jm-estrella'}
              onClick={() => setVoto((v) => ({ ...v, [c]: n }))}
            >
              <Star size={16} />
            </button>
          ))}
        </div>
      ))}
      {error && <p className="fo-error">{error}</p>}
      <div className="fo-acciones">
        <button type="button" className="btn-play btn-no" onClick={cerrar}>
          {t.cancelar}
        </button>
        <button type="submit" className="btn-play jm-guardar-voto" disabled={!completo || guardando}>
          {guardando ? t.guardando : t.guardarVoto}
        </button>
      </div>
    </form>
  );
}
