// The vertical (9:16) export of a clip: trim, framing and the text picture, previewed here and
// made by the shell (which on this platform answers that it works on Windows).
import { useEffect, useRef, useState } from 'react';
import { Dialogo } from '../../componentes/Dialogo';
import { idiomaActual, rellenar } from '../../i18n/idioma';
import { avisar } from '../../lib/avisos';
import { duracion, tamano } from '../../lib/capturas/formato';
import type { Captura, EstadoVertical, Exportado, OpcionesVertical, ProgresoVertical } from '../../lib/capturas/tipos';
import * as vx from '../../lib/capturas/vertical';
import { PORTAL_HOST } from '../../lib/config';
import { aTexto } from '../../lib/puente';
import { useTextosVertical } from './textos';


type Encuadre = OpcionesVertical['encuadre'];
const ENCUADRES: Encuadre[] = ['centro', 'accion', 'completo'];

const segundos = (s: number) => `${s.toFixed(1).replace('.', ',')} s`;

interface Props {
  captura: Captura;
  nombreJuego: string;
  alCerrar: () => void;
}

export default function ExportarVertical({ captura, nombreJuego, alCerrar }: Props) {
  const t = useTextosVertical();
  const video = useRef<HTMLVideoElement>(null);
  const fondo = useRef<HTMLVideoElement>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [errorVideo, setErrorVideo] = useState<string | null>(null);
  const [estado, setEstado] = useState<EstadoVertical | null>(null);
  const [largo, setLargo] = useState((captura.duracionMs ?? 0) / 1000);
  const [recorte, setRecorte] = useState<vx.Recorte>(() => vx.recorteInicial((captura.duracionMs ?? 0) / 1000));
  const [encuadre, setEncuadre] = useState<Encuadre>('centro');
  const [conTextos, setConTextos] = useState(true);
  const [imagen, setImagen] = useState<string | null>(null);
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [resultado, setResultado] = useState<Exportado | null>(null);
  const [progreso, setProgreso] = useState<ProgresoVertical | null>(null);
  const [copiado, setCopiado] = useState(false);
  const recorteRef = useRef(recorte);
  recorteRef.current = recorte;
  const textoPie = vx.pie(idiomaActual() === 'en', PORTAL_HOST);

  useEffect(() => {
    let vivo = true;
    let direccion: string | null = null;
    vx.video(captura.juego, captura.id).then(
      (u) => {
        if (vivo) setUrl((direccion = u));
        else URL.revokeObjectURL(u);
      },
      (e) => vivo && setErrorVideo(aTexto(e)),
    );
    vx.estado().then(
      (s) => vivo && setEstado(s),
      () => {},
    );
    let quitar: (() => void) | null = null;
    vx.alProgreso((p) => vivo && setProgreso(p)).then(
      (q) => (vivo ? (quitar = q) : q()),
      () => {},
    );
    return () => {
      vivo = false;
      quitar?.();
      if (direccion) URL.revokeObjectURL(direccion);
    };
  }, [captura.juego, captura.id]);

  useEffect(() => {
    let vivo = true;
    vx.dibujarTextos(nombreJuego, textoPie).then(
      (png) => vivo && setImagen(png),
      () => {},
    );
    return () => {
      vivo = false;
    };
  }, [nombreJuego, textoPie]);

  const buscar = (s: number) => {
    if (video.current) video.current.currentTime = s;
    if (fondo.current) fondo.current.currentTime = s;
  };

  const alternar = () => {
    const v = video.current;
    if (!v || !url) return;
    if (v.paused) {
      const r = recorteRef.current;
      if (v.currentTime < r.inicio || v.currentTime >= r.fin) buscar(r.inicio);
      void v.play().catch(() => {});
      void fondo.current?.play().catch(() => {});
    } else {
      v.pause();
      fondo.current?.pause();
    }
  };

  const alAvanzar = () => {
    const v = video.current;
    if (!v) return;
    if (vx.debeVolver(v.currentTime, recorteRef.current)) buscar(recorteRef.current.inicio);
    const f = fondo.current;
    if (f && Math.abs(f.currentTime - v.currentTime) > 0.25) f.currentTime = v.currentTime;
  };

  const exportar = async () => {
    setOcupado(true);
    setError(null);
    setResultado(null);
    setProgreso(null);
    video.current?.pause();
    fondo.current?.pause();
    try {
      const r = await vx.exportar(captura.juego, captura.id, {
        inicioMs: Math.round(recorte.inicio * 1000),
        finMs: Math.round(recorte.fin * 1000),
        encuadre,
        textos: conTextos && imagen ? imagen : null,
      });
      setResultado(r);
      vx.estado().then(setEstado, () => {});
    } catch (e) {
      const texto = aTexto(e);
      if (texto !== 'cancelado') setError(texto);
    } finally {
      setOcupado(false);
      setProgreso(null);
    }
  };

  const copiar = async () => {
    try {
      await vx.copiar(captura.juego, captura.id);
      setCopiado(true);
      avisar(t.copiado, 'ok');
    } catch (e) {
      setError(aTexto(e));
    }
  };

  const windowsNo = estado?.windows === false;
  const puedeExportar = !!url && vx.recorteValido(recorte) && !windowsNo;

  let lineaProgreso: { texto: string; fraccion: number | null } = {
    texto: rellenar(t.exportando, { p: 0 }),
    fraccion: 0,
  };
  if (progreso?.fase === 'descargando') {
    const p = progreso.total ? Math.round((progreso.hecho / progreso.total) * 100) : 0;
    lineaProgreso = { texto: rellenar(t.bajando, { p }), fraccion: p / 100 };
  } else if (progreso?.fase === 'instalando') lineaProgreso = { texto: t.preparando, fraccion: null };
  else if (progreso?.fase === 'analizando') lineaProgreso = { texto: t.buscando, fraccion: null };
  else if (progreso?.fase === 'exportando') {
    const p = Math.round(progreso.progreso * 100);
    lineaProgreso = { texto: rellenar(t.exportando, { p }), fraccion: progreso.progreso };
  }

  const acciones = ocupado ? (
    <button type="button" className="btn-play btn-no" onClick={() => vx.cancelar().catch(() => {})}>
      {t.cancelar}
    </button>
  ) : (
    <>
      <button type="button" className="btn-play btn-no" onClick={alCerrar}>
        {t.cerrar}
      </button>
      <button type="button" className="btn-play vx-exportar" disabled={!puedeExportar} onClick={exportar}>
        {resultado ? t.exportarOtraVez : t.exportar}
      </button>
    </>
  );

  return (
    <Dialogo titulo={t.titulo} amplio alCerrar={() => !ocupado && alCerrar()} acciones={acciones}>
      <div className="vx-cuerpo">
        <div className="vx-columna-previa">
          <div className={`vx-previa vx-${encuadre}`} onClick={alternar}>
            {errorVideo ? (
              <p className="vx-error-video">{errorVideo}</p>
            ) : url ? (
              <>
                {encuadre === 'completo' && <video ref={fondo} className="vx-fondo" src={url} muted playsInline preload="auto" />}
                <video
                  ref={video}
                  className="vx-video"
                  src={url}
                  playsInline
                  preload="auto"
                  onLoadedMetadata={(e) => {
                    const d = e.currentTarget.duration;
                    if (Number.isFinite(d) && d > 0) {
                      setLargo(d);
                      setRecorte(vx.recorteInicial(d));
                    }
                  }}
                  onTimeUpdate={alAvanzar}
                  onError={() => setErrorVideo(t.sinVideo)}
                />
              </>
            ) : (
              <div className="vx-cargando" />
            )}
            {conTextos && imagen && <img className="vx-textos" src={imagen} alt="" />}
          </div>
          <p className="hint vx-formato">{t.formato}</p>
        </div>
        <div className="vx-opciones">
          <h4>{t.recorte}</h4>
          <label className="vx-deslizador">
            <span>{t.inicio}</span>
            <input
              type="range"
              min={0}
              max={largo}
              step={0.1}
              value={recorte.inicio}
              disabled={ocupado}
              onChange={(e) => {
                const r = vx.moverInicio(recorte, Number(e.target.value));
                setRecorte(r.recorte);
                buscar(r.buscar);
              }}
            />
            <span className="vx-valor">{segundos(recorte.inicio)}</span>
          </label>
          <label className="vx-deslizador">
            <span>{t.fin}</span>
            <input
              type="range"
              min={0}
              max={largo}
              step={0.1}
              value={recorte.fin}
              disabled={ocupado}
              onChange={(e) => {
                const r = vx.moverFin(recorte, Number(e.target.value), largo);
                setRecorte(r.recorte);
                buscar(r.buscar);
              }}
            />
            <span className="vx-valor">{segundos(recorte.fin)}</span>
          </label>
          <p className="hint vx-duracion">{rellenar(t.duracion, { d: duracion((recorte.fin - recorte.inicio) * 1000) })}</p>

          <h4>{t.encuadre}</h4>
          <div className="vx-encuadres" role="radiogroup" aria-label={t.encuadre}>
            {ENCUADRES.map((e) => (
              <label key={e} className={`vx-encuadre${encuadre === e ? ' on' : ''}`}>
                <input type="radio" name="encuadre" checked={encuadre === e} disabled={ocupado} onChange={() => setEncuadre(e)} />
                <span>
                  <strong>{t[e]}</strong>
                  <span className="hint">{t[`${e}Hint`]}</span>
                </span>
              </label>
            ))}
          </div>

          <label className="vx-check">
            <input type="checkbox" checked={conTextos} disabled={ocupado} onChange={(e) => setConTextos(e.target.checked)} />
            <span>
              {t.textosA} “{textoPie}” {t.textosB}
            </span>
          </label>

          <ul className="vx-notas muted-note">
            <li>{t.sonido}</li>
            <li>{t.local}</li>
            {estado && !estado.listo && estado.bytesDescarga > 0 && (
              <li>{rellenar(t.primeraVez, { m: tamano(estado.bytesDescarga) })}</li>
            )}
            {windowsNo && <li className="vx-windows">{t.soloWindows}</li>}
          </ul>

          {ocupado && (
            <div className="vx-progreso">
              <span>{lineaProgreso.texto}</span>
              <div className={`bar${lineaProgreso.fraccion === null ? ' vx-indeterminada' : ''}`}>
                <span style={{ width: lineaProgreso.fraccion === null ? undefined : `${lineaProgreso.fraccion * 100}%` }} />
              </div>
            </div>
          )}
          {error && <p className="cap-error">{error}</p>}
          {resultado && (
            <div className="vx-resultado">
              <p>{rellenar(t.listo, { d: duracion(resultado.duracionMs), s: tamano(resultado.bytes) })}</p>
              <div className="vx-botones">
                <button type="button" className="btn-play" onClick={() => vx.abrir(captura.juego, captura.id, true).catch((e) => setError(aTexto(e)))}>
                  {t.abrirCarpeta}
                </button>
                <button type="button" className={`btn-play${copiado ? ' on' : ''}`} onClick={copiar}>
                  {t.copiar}
                </button>
                <button type="button" className="btn-play" onClick={() => vx.abrir(captura.juego, captura.id, false).catch((e) => setError(aTexto(e)))}>
                  {t.ver}
                </button>
              </div>
            </div>
          )}
        </div>
      </div>
    </Dialogo>
  );
}
