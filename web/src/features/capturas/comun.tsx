// Pieces shared by the captures screens: thumbnails from the shell, game names, confirmation.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { Dialogo } from '../../componentes/Dialogo';
import * as catalogo from '../../lib/juegos/catalogo';
import * as capturas from '../../lib/capturas/almacen';
import type { Captura } from '../../lib/capturas/tipos';
import { aTexto } from '../../lib/puente';
import { useTextosCapturas } from './textos';

/** Catalogue title of a game, else its id. */
export function useNombreJuego(): (id: string) => string {
  const lista = useSyncExternalStore(catalogo.subscribe, catalogo.catalogo);
  return (id) => lista.find((e) => e.id === id)?.title ?? id;
}

/** The shell's thumbnail of a capture; an empty placeholder while missing or when it fails. */
export function MiniaturaCaptura({ captura, className = 'cap-mini' }: { captura: Captura; className?: string }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    setSrc(null);
    capturas.miniatura(captura).then(
      (s) => vivo && setSrc(s),
      () => {},
    );
    return () => {
      vivo = false;
    };
  }, [captura.juego, captura.id]);
  return src ? <img className={className} src={src} alt="" draggable={false} /> : <div className={`${className} cap-mini-vacia`} />;
}

/** The question as title, "Cancelar" and "Sí"; a failure shows its text and keeps the dialog. */
export function Confirmar({ pregunta, hacer, alCerrar }: { pregunta: string; hacer: () => Promise<unknown>; alCerrar: () => void }) {
  const t = useTextosCapturas();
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
            {t.cancelar}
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
            {t.si}
          </button>
        </>
      }
    >
      {error && <p className="cap-error">{error}</p>}
    </Dialogo>
  );
}
