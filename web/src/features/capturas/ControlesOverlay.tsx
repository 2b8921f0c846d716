// The capture controls of the in-game overlay: screenshot, clip and the last 30 seconds. On this
// platform the shell answers that these work on Windows, and the answer is shown.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { Camera, Circle, Save, Square } from 'lucide-react';
import { rellenar } from '../../i18n/idioma';
import * as ajustes from '../../lib/ajustes';
import * as capturas from '../../lib/capturas/almacen';
import { aTexto } from '../../lib/puente';
import { useTextosCapturas } from './textos';

export function ControlesOverlay() {
  const t = useTextosCapturas();
  const a = useSyncExternalStore(ajustes.subscribe, ajustes.get);
  const [clip, setClip] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let vivo = true;
    const preguntar = () =>
      capturas.estadoGrabacion().then(
        (e) => vivo && setClip(e.clip ? e.clip.segundos : null),
        () => {},
      );
    void preguntar();
    const id = setInterval(preguntar, 1_000);
    return () => {
      vivo = false;
      clearInterval(id);
    };
  }, []);

  const hacer = (f: () => Promise<unknown>) => async () => {
    setError(null);
    try {
      await f();
    } catch (e) {
      setError(aTexto(e));
    }
  };

  const buffer = a.clipsBuffer === true;
  return (
    <section className="ov-capturas" aria-label={t.capturasTitulo}>
      <h3>{t.capturasTitulo}</h3>
      <button type="button" className="btn-play" onClick={hacer(capturas.tomarCaptura)}>
        <Camera size={16} /> {t.capturaPantalla} <kbd>{a.capturaAtajo || 'F12'}</kbd>
      </button>
      <button type="button" className={`btn-play${clip !== null ? ' danger' : ''}`} onClick={hacer(capturas.alternarClip)}>
        {clip === null ? (
          <>
            <Circle size={12} className="ov-punto" fill="currentColor" /> {t.grabarClip}
          </>
        ) : (
          <>
            <Square size={12} /> {rellenar(t.detener, { s: Math.floor(clip) })}
          </>
        )}
      </button>
      <button type="button" className="btn-play" disabled={!buffer} title={buffer ? undefined : t.activarBuffer} onClick={hacer(capturas.guardarBuffer)}>
        <Save size={16} /> {t.guardar30}
      </button>
      {!buffer && <p className="hint">{t.activarBuffer}</p>}
      {error && <p className="cap-error">{error}</p>}
    </section>
  );
}
