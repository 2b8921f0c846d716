// One shared picture or clip: viewer with stepping, likes, comments, reports, removal.
import { useCallback, useEffect, useState } from 'react';
import { ChevronLeft, ChevronRight, Flag, Heart, Trash2 } from 'lucide-react';
import { Aislado } from '../../componentes/ConNombres';
import { Dialogo } from '../../componentes/Dialogo';
import * as medios from '../../lib/capturas/medios';
import type { Medio } from '../../lib/capturas/tipos';
import { abrirExterno } from '../../lib/enlaces';
import { aTexto } from '../../lib/puente';
import * as sesion from '../../lib/sesion';
import { useTextosCapturas } from './textos';

interface Props {
  id: string;
  /** Ids of the gallery page, for stepping. */
  ids: string[];
  alCambiar: (id: string) => void;
  alCerrar: () => void;
}

const enCampo = (e: KeyboardEvent) => {
  const el = e.target as HTMLElement | null;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
};

export function DetalleMedio({ id, ids, alCambiar, alCerrar }: Props) {
  const t = useTextosCapturas();
  const [medio, setMedio] = useState<Medio | null>(null);
  const [errorCarga, setErrorCarga] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [comentario, setComentario] = useState('');
  const [reporte, setReporte] = useState<{ comentario: string | null; texto: string } | null>(null);
  const [gracias, setGracias] = useState(false);
  const [vuelta, setVuelta] = useState(0);

  useEffect(() => {
    let vivo = true;
    setErrorCarga(null);
    medios.detalle(id).then(
      (m) => vivo && setMedio(m),
      (e) => vivo && setErrorCarga(aTexto(e)),
    );
    return () => {
      vivo = false;
    };
  }, [id, vuelta]);

  useEffect(() => {
    setMedio(null);
    setReporte(null);
    setGracias(false);
    setError(null);
  }, [id]);

  const i = ids.indexOf(id);
  const paso = useCallback(
    (d: -1 | 1) => {
      const j = i + d;
      if (j >= 0 && j < ids.length) alCambiar(ids[j]);
    },
    [i, ids, alCambiar],
  );

  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (enCampo(e)) return;
      if (e.key === 'ArrowLeft') paso(-1);
      if (e.key === 'ArrowRight') paso(1);
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [paso]);

  const recargar = () => setVuelta((v) => v + 1);
  const intentar = async (f: () => Promise<unknown>) => {
    setError(null);
    try {
      await f();
      return true;
    } catch (e) {
      setError(aTexto(e));
      return false;
    }
  };

  const comentar = async () => {
    const texto = comentario.trim();
    if (!texto || !medio) return;
    if (await intentar(() => medios.comentar(medio.id, texto))) {
      setComentario('');
      recargar();
    }
  };

  const enviarReporte = async () => {
    if (!reporte || !medio) return;
    const motivo = reporte.texto.trim();
    const ok = await intentar(() =>
      reporte.comentario ? medios.reportarComentario(reporte.comentario, motivo) : medios.reportar(medio.id, motivo),
    );
    if (ok) {
      setReporte(null);
      setGracias(true);
    }
  };

  const titulo = medio?.titulo || (medio?.tipo === 'clip' ? t.clip : t.captura);
  const lista = medio?.comentariosLista ?? [];
  const yo = sesion.get()?.user.username;

  return (
    <Dialogo
      titulo={medio ? titulo : t.cargando}
      amplio
      alCerrar={alCerrar}
      acciones={
        <>
          {medio?.archivo && (
            <button type="button" className="btn-play btn-no" onClick={() => abrirExterno(medio.archivo!)}>
              {t.abrirCompleto}
            </button>
          )}
          <button type="button" className="btn-play btn-no" onClick={alCerrar}>
            {t.cerrar}
          </button>
        </>
      }
    >
      {!medio ? (
        <p className={errorCarga ? 'cap-error' : 'empty'}>{errorCarga ?? t.cargando}</p>
      ) : (
        <div className="cap-detalle" data-medio-detalle={medio.id}>
          <div className="cap-visor">
            <button type="button" className="cap-flecha izq" title={t.anteriorTecla} disabled={i <= 0} onClick={() => paso(-1)}>
              <ChevronLeft size={22} />
            </button>
            {medio.tipo === 'clip' ? (
              <video src={medio.archivo ?? undefined} poster={medio.miniatura ?? undefined} muted controls autoPlay playsInline />
            ) : (
              <img src={medio.archivo ?? medio.miniatura ?? undefined} alt={titulo} />
            )}
            <button
              type="button"
              className="cap-flecha der"
              title={t.siguienteTecla}
              disabled={i < 0 || i >= ids.length - 1}
              onClick={() => paso(1)}
            >
              <ChevronRight size={22} />
            </button>
          </div>
          <div className="cap-detalle-barra">
            <span className="cap-autor">
              {medio.autor.avatar?.url64 || medio.autor.avatar?.url ? (
                <img className="cap-avatar" src={medio.autor.avatar.url64 ?? medio.autor.avatar.url} alt="" />
              ) : (
                <span className="cap-avatar" />
              )}
              <Aislado texto={medio.autor.usuario} />
            </span>
            <span className="cap-espaciador" />
            <button
              type="button"
              className={`btn-play cap-megusta${medio.yoMeGusta ? ' on' : ''}`}
              aria-pressed={medio.yoMeGusta}
              disabled={medio.mio}
              onClick={() =>
                intentar(async () => {
                  const r = await medios.meGusta(medio.id, !medio.yoMeGusta);
                  setMedio({ ...medio, meGusta: r.meGusta, yoMeGusta: r.yoMeGusta });
                })
              }
            >
              <Heart size={14} /> {t.meGusta}
              {medio.meGusta > 0 ? ` ${medio.meGusta}` : ''}
            </button>
            {medio.mio ? (
              <button
                type="button"
                className="btn-play danger"
                onClick={async () => {
                  if (await intentar(() => medios.borrarMedio(medio.id))) alCerrar();
                }}
              >
                <Trash2 size={14} /> {t.quitarComunidad}
              </button>
            ) : (
              <button type="button" className="btn-play btn-no" onClick={() => setReporte({ comentario: null, texto: '' })}>
                <Flag size={14} /> {t.reportar}
              </button>
            )}
          </div>
          {reporte && (
            <div className="cap-reporte">
              <input
                className="field"
                maxLength={500}
                autoFocus
                placeholder={t.quePasa}
                value={reporte.texto}
                onChange={(e) => setReporte({ ...reporte, texto: e.target.value })}
              />
              <button type="button" className="btn-play danger" disabled={reporte.texto.trim().length < 3} onClick={enviarReporte}>
                {t.enviarReporte}
              </button>
            </div>
          )}
          {gracias && <p className="cap-gracias">{t.gracias}</p>}
          <h4 className="cap-comentarios-titulo">
            {t.comentarios} ({lista.length})
          </h4>
          <ul className="cap-comentarios">
            {lista.map((c) => (
              <li key={c.id} className="cap-comentario" data-comentario={c.id}>
                <strong>{c.autor ? <Aislado texto={c.autor.usuario} /> : t.cuentaEliminada}</strong>
                {c.oculto ? (
                  <em className="hint">{t.comentarioQuitado}</em>
                ) : (
                  <span>
                    <Aislado texto={c.texto} />
                  </span>
                )}
                <span className="cap-espaciador" />
                {c.puedoBorrar && (
                  <button
                    type="button"
                    className="icon-btn"
                    title={t.borrarComentario}
                    aria-label={t.borrarComentario}
                    onClick={async () => {
                      if (await intentar(() => medios.borrarComentario(c.id))) recargar();
                    }}
                  >
                    <Trash2 size={14} />
                  </button>
                )}
                {!c.oculto && c.autor && c.autor.usuario !== yo && (
                  <button type="button" className="link-btn" onClick={() => setReporte({ comentario: c.id, texto: '' })}>
                    {t.reportar}
                  </button>
                )}
              </li>
            ))}
          </ul>
          <div className="cap-comentar">
            <input
              className="field"
              maxLength={1000}
              placeholder={t.escribiComentario}
              value={comentario}
              onChange={(e) => setComentario(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void comentar();
              }}
            />
            <button type="button" className="btn-play" disabled={!comentario.trim()} onClick={comentar}>
              {t.comentar}
            </button>
          </div>
          {error && <p className="cap-error">{error}</p>}
        </div>
      )}
    </Dialogo>
  );
}
