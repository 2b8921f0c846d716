import { useSyncExternalStore } from 'react';
import { Dialogo } from '../componentes/Dialogo';
import { rellenar } from '../i18n/idioma';
import { useT } from '../i18n/tabla';
import { integracionEscritorio } from '../features/escritorio/integracion';
import * as salir from '../lib/salir';

export function DialogoSalir() {
  const t = useT();
  const pedido = useSyncExternalStore(salir.subscribe, salir.pedidoActual);
  if (!pedido) return null;
  const juego = pedido.juegos.length > 0;
  const salirDelTodo = () => void integracionEscritorio.salir();
  return (
    <Dialogo
      titulo={juego ? t.gameOpen : t.downloadInProgress}
      alCerrar={salir.cerrarPedido}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" onClick={salir.cerrarPedido}>
            {juego ? t.keepPlaying : t.keepDownloading}
          </button>
          <button type="button" className="btn-play danger" onClick={salirDelTodo}>
            {juego ? t.quitAndCloseGame : t.quitAnyway}
          </button>
        </>
      }
    >
      {juego && <p>{rellenar(t.quitGameText, { juego: pedido.juegos.join(', ') })}</p>}
      {pedido.descargando && <p>{t.quitDownloadText}</p>}
    </Dialogo>
  );
}
