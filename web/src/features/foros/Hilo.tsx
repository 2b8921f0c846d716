import { ChevronLeft, Lock, Pin, ThumbsUp } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { Aislado } from '../../componentes/ConNombres';
import { useIdioma } from '../../i18n/idioma';
import { fechaHora } from '../../i18n/formatos';
import { ApiError } from '../../lib/rest';
import { aTexto } from '../../lib/puente';
import * as comunidad from '../../lib/comunidad/area';
import { haceForo } from '../../lib/comunidad/fechas';
import * as api from './api';
import { Cargando, Editor, LineaError, NombreAutor, Paginador, TextoRico } from './comunes';
import { AvisoPublicar } from './Foro';
import { nombreForo, nombreSeccion, plural, useTextos } from './textos';

interface Pagina {
  hilo: api.Hilo;
  publicaciones: api.Publicacion[];
  paginas: number;
}

export function Hilo({ id }: { id: string }) {
  const t = useTextos();
  const idioma = useIdioma();
  const [pagina, setPagina] = useState(1);
  const [datos, setDatos] = useState<Pagina | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [publicar, setPublicar] = useState<api.Publicar | undefined>(undefined);
  const [cita, setCita] = useState<api.Publicacion | null>(null);
  const [errorRespuesta, setErrorRespuesta] = useState<string | null>(null);
  const [recarga, setRecarga] = useState(0);

  useEffect(() => {
    setPagina(1);
    setDatos(null);
    setCita(null);
  }, [id]);

  useEffect(() => {
    let vivo = true;
    setError(null);
    api.hilo(id, pagina).then(
      (r) => {
        if (!vivo) return;
        setDatos(r);
        if (!r.hilo.puedoResponder) {
          api.foro(r.hilo.foro.id).then(
            (f) => vivo && setPublicar(f.publicar),
            () => {},
          );
        }
      },
      (e) => {
        if (!vivo) return;
        setDatos(null);
        setError(e instanceof ApiError && e.status === 404 ? t.hiloNoExiste : aTexto(e));
      },
    );
    return () => {
      vivo = false;
    };
    // The texts of the current language are read when the answer arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, pagina, recarga]);

  const recargar = useCallback(() => setRecarga((n) => n + 1), []);

  if (error) {
    return (
      <div className="fo-hilo">
        <button type="button" className="btn-play btn-no" onClick={() => comunidad.ir({ tipo: 'lista' })}>
          {t.volver}
        </button>
        <LineaError texto={error} />
      </div>
    );
  }
  if (!datos) return <Cargando />;
  const { hilo, publicaciones, paginas } = datos;
  const secciones = hilo.foro?.secciones ?? [];
  const moderar = async (cambios: { fijado: boolean } | { cerrado: boolean }) => {
    setErrorRespuesta(null);
    try {
      await api.moderar(hilo.id, cambios);
      recargar();
    } catch (e) {
      setErrorRespuesta(aTexto(e));
    }
  };
  const irA = (p: number) => (p === pagina ? recargar() : setPagina(p));
  const reacciones = hilo.puedoResponder || hilo.cerrado;

  const conTarjeta = hilo.puedoResponder && !(hilo.cerrado && !hilo.puedoModerar);
  return (
    <div className="fo-hilo" data-hilo={hilo.id}>
      <header className="fo-cabecera">
        <button type="button" className="btn-play btn-no fo-atras" onClick={() => comunidad.ir({ tipo: 'foro', id: hilo.foro.id })}>
          <ChevronLeft size={15} />
          {nombreForo(hilo.foro, idioma, t)}
        </button>
        <span className="fo-seccion">{nombreSeccion(secciones, hilo.seccion, idioma)}</span>
        {hilo.puedoModerar && (
          <span className="fo-moderar">
            <button type="button" className="btn-play" onClick={() => void moderar({ fijado: !hilo.fijado })}>
              {hilo.fijado ? t.desfijar : t.fijar}
            </button>
            <button type="button" className="btn-play" onClick={() => void moderar({ cerrado: !hilo.cerrado })}>
              {hilo.cerrado ? t.reabrir : t.cerrarHilo}
            </button>
          </span>
        )}
      </header>
      {/* Without a reply card a failed moderation shows under the buttons that made it. */}
      {!conTarjeta && <LineaError texto={errorRespuesta} />}
      <h2 className="fo-hilo-titulo">
        {hilo.fijado && (
          <span className="fo-marca-texto">
            <Pin size={13} /> {t.fijado}
          </span>
        )}
        {hilo.cerrado && (
          <span className="fo-marca-texto">
            <Lock size={13} /> {t.cerrado}
          </span>
        )}
        <Aislado texto={hilo.titulo} />
      </h2>
      <p className="fo-hilo-linea">
        {hilo.respuestas} {plural(hilo.respuestas, t.respuesta, t.respuestas)}
        {' · '}
        <ThumbsUp size={12} /> {hilo.meSirve}
      </p>
      <Paginador pagina={pagina} paginas={paginas} ir={setPagina} />
      <ol className="fo-publicaciones">
        {publicaciones.map((p) => (
          <li key={p.id}>
            <Publicacion
              p={p}
              reacciones={reacciones}
              citar={hilo.puedoResponder ? () => setCita(p) : undefined}
              recargar={recargar}
            />
          </li>
        ))}
      </ol>
      <Paginador pagina={pagina} paginas={paginas} ir={setPagina} />
      {hilo.cerrado && !hilo.puedoModerar ? (
        <p className="fo-aviso">{t.hiloCerrado}</p>
      ) : hilo.puedoResponder ? (
        <Respuesta hiloId={hilo.id} cita={cita} quitarCita={() => setCita(null)} irA={irA} error={errorRespuesta} setError={setErrorRespuesta} />
      ) : (
        <AvisoPublicar publicar={publicar} t={t} />
      )}
    </div>
  );
}

function Respuesta({
  hiloId,
  cita,
  quitarCita,
  irA,
  error,
  setError,
}: {
  hiloId: string;
  cita: api.Publicacion | null;
  quitarCita: () => void;
  irA: (p: number) => void;
  error: string | null;
  setError: (e: string | null) => void;
}) {
  const t = useTextos();
  const [texto, setTexto] = useState('');
  const [enviando, setEnviando] = useState(false);
  const deshabilitado = enviando || texto.trim().length < 2 || texto.length > api.MAX_TEXTO;
  const enviar = async () => {
    setEnviando(true);
    setError(null);
    try {
      const r = await api.responder(hiloId, texto, cita?.id);
      setTexto('');
      quitarCita();
      irA(Math.max(1, Number(r?.pagina) || 1));
    } catch (e) {
      setError(aTexto(e));
    } finally {
      setEnviando(false);
    }
  };
  return (
    <section className="fo-responder glass">
      <h4>{t.responder}</h4>
      {cita && (
        <div className="fo-citando">
          <p>
            {t.citandoA} {cita.autor ? <Aislado texto={cita.autor.usuario} /> : t.cuentaEliminada}
            {' · '}
            <button type="button" className="link-btn" onClick={quitarCita}>
              {t.quitar}
            </button>
          </p>
          <blockquote>{cita.texto.slice(0, 300)}</blockquote>
        </div>
      )}
      <Editor valor={texto} cambiar={setTexto} />
      <LineaError texto={error} />
      <div className="fo-acciones">
        <button type="button" className="btn-play fo-publicar-respuesta" disabled={deshabilitado} onClick={() => void enviar()}>
          {enviando ? t.publicando : t.publicarRespuesta}
        </button>
      </div>
    </section>
  );
}

function Publicacion({
  p,
  reacciones,
  citar,
  recargar,
}: {
  p: api.Publicacion;
  reacciones: boolean;
  citar?: () => void;
  recargar: () => void;
}) {
  const t = useTextos();
  const idioma = useIdioma();
  const [meSirve, setMeSirve] = useState({ meSirve: p.meSirve, yoMeSirve: p.yoMeSirve });
  const [editando, setEditando] = useState<string | null>(null);
  const [guardando, setGuardando] = useState(false);
  const [reporte, setReporte] = useState<string | null>(null);
  const [confirmacion, setConfirmacion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => setMeSirve({ meSirve: p.meSirve, yoMeSirve: p.yoMeSirve }), [p.meSirve, p.yoMeSirve]);

  const accion = async (f: () => Promise<void>) => {
    setError(null);
    try {
      await f();
    } catch (e) {
      setError(aTexto(e));
    }
  };
  const local = fechaHora(p.creado, idioma);

  return (
    <article className={p.inicial ? 'fo-post glass inicial' : 'fo-post glass'} data-publicacion={p.id}>
      <header className="fo-post-cabecera">
        <NombreAutor autor={p.autor} />
        <span className="fo-post-fecha" title={local}>
          {haceForo(p.creado, idioma)}
          {p.editado && ` · ${t.editado}`}
        </span>
      </header>
      {p.oculta ? (
        <p className="muted-note">{t.oculta}</p>
      ) : (
        <>
          {p.cita && (
            <blockquote className="fo-cita">
              <strong>
                {p.cita.autor ? <Aislado texto={p.cita.autor} /> : t.cuentaEliminada} {t.escribio}
              </strong>
              <span>{p.cita.extracto ?? t.citaOculta}</span>
            </blockquote>
          )}
          {editando !== null ? (
            <div className="fo-edicion">
              <Editor valor={editando} cambiar={setEditando} autoFoco />
              <div className="fo-acciones">
                <button type="button" className="btn-play btn-no" onClick={() => setEditando(null)}>
                  {t.cancelar}
                </button>
                <button
                  type="button"
                  className="btn-play"
                  disabled={guardando || editando.trim().length < 2 || editando.length > api.MAX_TEXTO}
                  onClick={() =>
                    void accion(async () => {
                      setGuardando(true);
                      try {
                        await api.editar(p.id, editando);
                        setEditando(null);
                        recargar();
                      } finally {
                        setGuardando(false);
                      }
                    })
                  }
                >
                  {t.guardar}
                </button>
              </div>
            </div>
          ) : (
            <>
              <TextoRico texto={p.texto} />
              <footer className="fo-post-acciones">
                <button
                  type="button"
                  className={meSirve.yoMeSirve ? 'fo-accion fo-me-sirve on' : 'fo-accion fo-me-sirve'}
                  aria-pressed={meSirve.yoMeSirve}
                  disabled={!reacciones}
                  onClick={() =>
                    void accion(async () => {
                      const r = await api.meSirve(p.id, !meSirve.yoMeSirve);
                      setMeSirve({ meSirve: Number(r.meSirve) || 0, yoMeSirve: r.yoMeSirve === true });
                    })
                  }
                >
                  <ThumbsUp size={13} /> {t.meSirve}
                  {meSirve.meSirve > 0 && <strong> {meSirve.meSirve}</strong>}
                </button>
                {citar && (
                  <button type="button" className="fo-accion" onClick={citar}>
                    {t.citar}
                  </button>
                )}
                {p.editableHasta && (
                  <button type="button" className="fo-accion" title={t.editableHasta} onClick={() => setEditando(p.texto)}>
                    {t.editar}
                  </button>
                )}
                {reacciones && p.autor && (
                  <button type="button" className="fo-accion" onClick={() => setReporte(reporte === null ? '' : null)}>
                    {t.reportar}
                  </button>
                )}
              </footer>
              {reporte !== null && (
                <form
                  className="fo-reporte"
                  onSubmit={(e) => {
                    e.preventDefault();
                    if (reporte.trim().length < 3) return;
                    void accion(async () => {
                      const r = await api.reportar(p.id, reporte.trim());
                      setReporte(null);
                      setConfirmacion(idioma === 'en' ? t.reporteEnviado : String(r?.message || t.reporteEnviado));
                    });
                  }}
                >
                  <input className="field" autoFocus maxLength={api.MAX_MOTIVO} placeholder={t.motivoReporte} value={reporte} onChange={(e) => setReporte(e.target.value)} />
                  <button type="submit" className="btn-play" disabled={reporte.trim().length < 3}>
                    {t.enviarReporte}
                  </button>
                </form>
              )}
              {confirmacion && <p className="fo-ok">{confirmacion}</p>}
            </>
          )}
        </>
      )}
      <LineaError texto={error} />
    </article>
  );
}
