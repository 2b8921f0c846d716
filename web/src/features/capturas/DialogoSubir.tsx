// Upload of one capture to the community: title, who can see it, and the send.
import { useState } from 'react';
import { Dialogo } from '../../componentes/Dialogo';
import { rellenar } from '../../i18n/idioma';
import * as ajustes from '../../lib/ajustes';
import { avisar } from '../../lib/avisos';
import * as capturas from '../../lib/capturas/almacen';
import { tamano } from '../../lib/capturas/formato';
import { esClip, type Captura, type Visibilidad } from '../../lib/capturas/tipos';
import { aTexto } from '../../lib/puente';
import { MiniaturaCaptura } from './comun';
import { useTextosCapturas, useTextosSubir } from './textos';

const OPCIONES: Visibilidad[] = ['publico', 'amigos', 'privado'];

export function visibilidadGuardada(): Visibilidad {
  const v = ajustes.get().capturaVisibilidad;
  return OPCIONES.includes(v as Visibilidad) ? (v as Visibilidad) : 'publico';
}

interface Props {
  captura: Captura;
  nombreJuego: string;
  alSubir: () => void;
  alCerrar: () => void;
}

export function DialogoSubir({ captura, nombreJuego, alSubir, alCerrar }: Props) {
  const t = useTextosSubir();
  const tc = useTextosCapturas();
  const [titulo, setTitulo] = useState('');
  const [visibilidad, setVisibilidad] = useState<Visibilidad>(visibilidadGuardada);
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const cerrar = () => !ocupado && alCerrar();

  const enviar = async () => {
    setOcupado(true);
    setError(null);
    ajustes.update({ capturaVisibilidad: visibilidad });
    try {
      await capturas.subir(captura, { titulo, visibilidad });
      avisar(rellenar(t.listo, { j: nombreJuego }), 'ok');
      alSubir();
      alCerrar();
    } catch (e) {
      setError(aTexto(e));
      setOcupado(false);
    }
  };

  return (
    <Dialogo
      titulo={`${t.titulo}: ${esClip(captura) ? tc.clip : tc.captura}`}
      alCerrar={cerrar}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" disabled={ocupado} onClick={cerrar}>
            {t.cancelar}
          </button>
          <button type="button" className="btn-play cap-enviar" disabled={ocupado} onClick={enviar}>
            {ocupado ? t.subiendo : t.subir}
          </button>
        </>
      }
    >
      <div className="cap-subir-dialogo">
        <MiniaturaCaptura captura={captura} className="cap-mini-grande" />
        <label className="cap-campo">
          <span className="hint">{t.tituloCampo}</span>
          <input
            className="field"
            maxLength={100}
            autoFocus
            value={titulo}
            disabled={ocupado}
            onChange={(e) => setTitulo(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !ocupado) void enviar();
            }}
          />
        </label>
        <div className="cap-campo">
          <span className="hint">{t.quien}</span>
          <div className="cap-chips" role="radiogroup" aria-label={t.quien}>
            {OPCIONES.map((o) => (
              <button
                key={o}
                type="button"
                role="radio"
                aria-checked={visibilidad === o}
                className={`chip${visibilidad === o ? ' on' : ''}`}
                disabled={ocupado}
                onClick={() => setVisibilidad(o)}
              >
                {t[o]}
              </button>
            ))}
          </div>
        </div>
        <p className="muted-note">
          {tamano(captura.bytes)} · {nombreJuego}
        </p>
        {error && <p className="cap-error">{error}</p>}
      </div>
    </Dialogo>
  );
}
