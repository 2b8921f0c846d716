import { useEffect, useRef, useState } from 'react';
import { Expand, Maximize, PhoneIncoming, PhoneOff, Shrink, X } from 'lucide-react';
import { Aislado, TextoAislado } from '../../componentes/ConNombres';
import { aislar } from '../../lib/bidi';
import * as sesion from '../../lib/sesion';
import { esPaginaOverlay } from '../../lib/notificaciones';
import { BarraLlamada, EVENTO_VER_PANTALLA } from './BarraLlamada';
import { directorio } from './directorio';
import { llamadas, useLlamadas, usePantallaRemota } from './llamadas';
import { nombreDe } from './reglas';
import { useTextosLlamadas } from './textos';

const nombre = (id: string, vos: string) => {
  const u = sesion.get()?.user;
  return nombreDe(id, { yo: u ? { id: u.id, usuario: u.username } : null, ...directorio() }, vos);
};

/** The call layer after the view: incoming cards, the shared-screen viewer; the bar in the overlay. */
export function CapaLlamada() {
  const overlay = esPaginaOverlay();
  useEffect(() => (overlay ? llamadas.iniciarOverlay() : llamadas.iniciar()), [overlay]);
  return (
    <>
      {overlay && <BarraLlamada />}
      {!overlay && <VisorPantalla />}
      <Entrantes />
    </>
  );
}

function Entrantes() {
  const t = useTextosLlamadas();
  const e = useLlamadas();
  if (e.entrantes.length === 0) return null;
  return (
    <div className="ll-entrantes">
      {e.entrantes.map((l) => {
        const quien = aislar(l.deUsuario || nombre(l.de, t.vos));
        const texto = l.retomar
          ? `${t.seguisEnLlamada} ${aislar(l.titulo ?? '')}`
          : l.tipo === 'grupo'
            ? `${quien} ${t.empezoLlamadaEn} ${aislar(l.titulo ?? '')}`
            : `${quien} ${t.teEstaLlamando}`;
        return (
          <div key={l.id} className="ll-entrante glass" role="alertdialog" aria-label={texto} data-llamada={l.id}>
            <span className="ll-sonando" aria-hidden="true">
              <PhoneIncoming size={18} />
            </span>
            <div className="ll-entrante-texto">
              <div className="ll-entrante-titulo">
                <TextoAislado texto={texto} />
              </div>
              {l.retomar && <div className="hint">{t.seRecargo}</div>}
              {e.actual && <div className="hint">{t.siAtendes}</div>}
            </div>
            <div className="ll-entrante-acciones">
              <button
                type="button"
                className="ll-btn colgar"
                title={l.retomar ? t.colgar : t.rechazar}
                data-accion="rechazar"
                onClick={() => llamadas.rechazar(l.id)}
              >
                <PhoneOff size={16} />
              </button>
              <button type="button" className="ll-atender" data-accion="atender" onClick={() => void llamadas.atender(l.id)}>
                {l.retomar ? t.volverAEntrar : t.atender}
              </button>
            </div>
          </div>
        );
      })}
    </div>
  );
}

export function VisorPantalla() {
  const t = useTextosLlamadas();
  const e = useLlamadas();
  const remota = usePantallaRemota();
  // The shell's engine hands a canvas it draws on; a browser, a stream for the video.
  const lienzo = remota instanceof HTMLCanvasElement ? remota : null;
  const stream = remota instanceof HTMLCanvasElement ? null : remota;
  const [cerradoPara, setCerradoPara] = useState<string | null>(null);
  const [grande, setGrande] = useState(false);
  // The engine's canvas stays blank until its first key frame is drawn (it counts them in
  // `data-cuadros`): until then the viewer waits for the picture.
  const [conImagen, setConImagen] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const caja = useRef<HTMLDivElement>(null);
  const yo = sesion.get()?.user.id;
  const de = e.pantallaDe && e.pantallaDe !== yo ? e.pantallaDe : null;

  useEffect(() => {
    const ver = () => setCerradoPara(null);
    window.addEventListener(EVENTO_VER_PANTALLA, ver);
    return () => window.removeEventListener(EVENTO_VER_PANTALLA, ver);
  }, []);
  // A new sharer opens it again.
  useEffect(() => {
    if (de !== cerradoPara) setCerradoPara(null);
  }, [de, cerradoPara]);
  useEffect(() => {
    if (video.current && video.current.srcObject !== stream) video.current.srcObject = stream;
  });
  useEffect(() => {
    setConImagen(!!lienzo?.dataset.cuadros);
    if (!lienzo || lienzo.dataset.cuadros) return;
    const o = new MutationObserver(() => {
      if (!lienzo.dataset.cuadros) return;
      setConImagen(true);
      o.disconnect();
    });
    o.observe(lienzo, { attributes: true, attributeFilter: ['data-cuadros'] });
    return () => o.disconnect();
  }, [lienzo]);

  if (!de || cerradoPara === de) return null;
  const completa = () => void (caja.current ?? video.current)?.requestFullscreen?.().catch(() => {});
  return (
    <div ref={caja} className={grande ? 'll-visor grande glass' : 'll-visor glass'} role="region" aria-label={`${aislar(nombre(de, t.vos))} ${t.estaCompartiendo}`}>
      <div className="ll-visor-cabeza">
        <span className="ll-visor-titulo">
          <b>
            <Aislado texto={nombre(de, t.vos)} />
          </b>{' '}
          {t.estaCompartiendo}
        </span>
        <button type="button" className="icon-btn" title={grande ? t.achicar : t.agrandar} onClick={() => setGrande(!grande)}>
          {grande ? <Shrink size={15} /> : <Expand size={15} />}
        </button>
        <button type="button" className="icon-btn" title={t.pantallaCompleta} onClick={completa}>
          <Maximize size={15} />
        </button>
        <button type="button" className="icon-btn" title={t.cerrar} onClick={() => setCerradoPara(de)}>
          <X size={15} />
        </button>
      </div>
      <div className="ll-visor-imagen" onDoubleClick={completa}>
        {lienzo ? (
          <div className="ll-visor-lienzo" hidden={!conImagen} ref={(h) => void (h && h.firstChild !== lienzo && h.replaceChildren(lienzo))} />
        ) : (
          <video ref={video} muted playsInline autoPlay hidden={!stream} />
        )}
        {(!remota || (lienzo && !conImagen)) && <span className="muted-note">{t.esperandoImagen}</span>}
      </div>
    </div>
  );
}
