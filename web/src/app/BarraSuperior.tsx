import { useSyncExternalStore } from 'react';
import { ChevronLeft, ChevronRight, Download, Link } from 'lucide-react';
import { useT } from '../i18n/tabla';
import { regionArrastre } from '../lib/arrastre';
import * as conectividad from '../lib/conectividad';
import { compartir, soloEnLinea } from '../lib/marco';
import { Campana } from '../features/notificaciones';
import { IndicadorLlamada } from '../features/llamadas';
import { navegacion, type Vista } from '../lib/navegacion';

export function BarraSuperior({ alternarDescargas }: { alternarDescargas?: () => void }) {
  const t = useT();
  useSyncExternalStore(navegacion.subscribe, navegacion.estado);
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  const lugar = navegacion.actual();
  const pestanas: { v: Vista; texto: string }[] = [
    { v: 'tienda', texto: t.store },
    { v: 'biblioteca', texto: t.library },
    { v: 'comunidad', texto: t.community },
  ];
  return (
    <header className="topbar" {...regionArrastre}>
      <button
        type="button"
        className="arrow"
        title={`${t.back} (Alt+←)`}
        disabled={!navegacion.puedeAtras()}
        onClick={navegacion.atras}
      >
        <ChevronLeft size={22} />
      </button>
      <button
        type="button"
        className="arrow"
        title={`${t.forward} (Alt+→)`}
        disabled={!navegacion.puedeAdelante()}
        onClick={navegacion.adelante}
      >
        <ChevronRight size={22} />
      </button>
      <nav className="tabs">
        {pestanas.map((p) => {
          const bloqueada = offline && soloEnLinea(p.v);
          return (
            <button
              key={p.v}
              type="button"
              data-vista={p.v}
              className={lugar.v === p.v ? 'tab active' : 'tab'}
              disabled={bloqueada}
              title={bloqueada ? t.notAvailableOffline : undefined}
              onClick={() => navegacion.seccion(p.v)}
            >
              {p.texto}
            </button>
          );
        })}
      </nav>
      <div className="topbar-espacio" {...regionArrastre} />
      <IndicadorLlamada />
      <div className="round-btns">
        {!offline && <Campana />}
        <button type="button" className="round" title={t.shareLink} onClick={() => void compartir()}>
          <Link size={18} />
        </button>
        <button
          type="button"
          className="round"
          data-fuera-descargas=""
          title={offline ? t.notAvailableOffline : t.activeDownloads}
          disabled={offline}
          onClick={alternarDescargas}
        >
          <Download size={18} />
        </button>
      </div>
    </header>
  );
}
