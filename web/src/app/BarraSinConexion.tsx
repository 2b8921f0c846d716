import { useState, useSyncExternalStore } from 'react';
import { WifiOff } from 'lucide-react';
import { useIdioma } from '../i18n/idioma';
import * as conectividad from '../lib/conectividad';

const TX = {
  es: {
    titulo: 'Modo sin conexión',
    texto: 'Solo los juegos instalados, en sus modos locales. Los logros y las horas se guardan y se suman al volver Internet.',
    conectando: 'Conectando…',
    volver: 'Volver a conectarse',
    reintentar: 'Reintentar',
  },
  en: {
    titulo: 'Offline mode',
    texto: 'Installed games, local modes only. Achievements and play time are saved and added when you are back online.',
    conectando: 'Connecting…',
    volver: 'Go online',
    reintentar: 'Retry',
  },
};

export function BarraSinConexion() {
  const tx = TX[useIdioma()];
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  const manual = useSyncExternalStore(conectividad.subscribe, conectividad.esManual);
  const [conectando, setConectando] = useState(false);
  if (!offline) return null;
  const volver = async () => {
    setConectando(true);
    try {
      await conectividad.volver();
    } finally {
      setConectando(false);
    }
  };
  return (
    <div className="barra-sin-conexion" role="status">
      <WifiOff size={16} />
      <span>
        <b>{tx.titulo}</b> · {tx.texto}
      </span>
      <button type="button" className="btn-play" disabled={conectando} onClick={volver}>
        {conectando ? tx.conectando : manual ? tx.volver : tx.reintentar}
      </button>
    </div>
  );
}
