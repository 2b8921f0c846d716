import { useState } from 'react';
import { aTexto } from '../lib/puente';
import { Dialogo } from './Dialogo';

/** A yes/no question as the title; a failing answer shows its text in place and keeps the dialog. */
export function DialogoConfirmar({
  pregunta,
  hacer,
  alCerrar,
  textos,
  claseError,
}: {
  pregunta: string;
  hacer: () => Promise<unknown>;
  alCerrar: () => void;
  textos: { cancelar: string; si: string };
  claseError: string;
}) {
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const cerrar = () => !ocupado && alCerrar();
  return (
    <Dialogo
      titulo={pregunta}
      alCerrar={cerrar}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" disabled={ocupado} onClick={cerrar}>
            {textos.cancelar}
          </button>
          <button
            type="button"
            className="btn-play danger"
            disabled={ocupado}
            onClick={async () => {
              setOcupado(true);
              setError(null);
              try {
                await hacer();
                alCerrar();
              } catch (e) {
                setError(aTexto(e));
                setOcupado(false);
              }
            }}
          >
            {textos.si}
          </button>
        </>
      }
    >
      {error && <p className={claseError}>{error}</p>}
    </Dialogo>
  );
}
