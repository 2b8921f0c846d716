import { rellenar } from '../i18n/idioma';
import { abrirExterno } from '../lib/enlaces';
import { Dialogo } from './Dialogo';

/** Asks before a link leaves the client, showing the whole address; yes hands it to the link opener. */
export function DialogoSalirEnlace({
  url,
  host,
  alCerrar,
  textos,
  claseUrl,
}: {
  url: string;
  host: string;
  alCerrar: () => void;
  textos: { titulo: string; texto: string; cancelar: string; abrirHost: string };
  claseUrl: string;
}) {
  return (
    <Dialogo
      titulo={textos.titulo}
      alCerrar={alCerrar}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" onClick={alCerrar}>
            {textos.cancelar}
          </button>
          <button
            type="button"
            className="btn-play"
            onClick={() => {
              abrirExterno(url);
              alCerrar();
            }}
          >
            {rellenar(textos.abrirHost, { host })}
          </button>
        </>
      }
    >
      <p>{textos.texto}</p>
      <p className={`salir-url ${claseUrl}`}>{url}</p>
    </Dialogo>
  );
}
