import { useSyncExternalStore } from 'react';
import { ChevronLeft, ChevronRight, Download, Link } from 'lucide-react';
import { useT } from '../i18n/tabla';
import { t as textos } from '../i18n/tabla';
import { regionArrastre } from '../lib/arrastre';
import { avisar } from '../lib/avisos';
import { PORTAL } from '../lib/config';
import * as conectividad from '../lib/conectividad';
import { copiarTexto } from '../lib/enlaces';
import { navegacion, type Vista } from './navegacion';

export const SOLO_EN_LINEA: Vista[] = ['tienda', 'comunidad', 'revision'];

/** Game page the share button points at; plugged in by the store and library views. */
let destinoCompartir: () => string | null = () => null;
export function fijarDestinoCompartir(f: () => string | null): void {
  destinoCompartir = f;
}

async function compartir(): Promise<void> {
  const link = destinoCompartir() ?? `${PORTAL}/`;
  try {
    await copiarTexto(link);
    avisar(`${textos().linkCopied} ${link}`, 'ok');
  } catch {
    avisar(`${textos().linkNotCopied} ${link}`, 'alerta');
  }
}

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
          const bloqueada = offline && SOLO_EN_LINEA.includes(p.v);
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
      <div className="round-btns">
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
