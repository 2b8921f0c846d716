import { lazy, Suspense, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { Bell } from 'lucide-react';
import { insignia, notificaciones } from '../../lib/notificaciones';
import { useTextosNotificaciones } from './textos';

// The panel's code waits for the first click; the button stays in the first screen.
const PanelCampana = lazy(() => import('./PanelCampana'));

export function Campana() {
  const t = useTextosNotificaciones();
  const sinLeer = useSyncExternalStore(notificaciones.subscribe, notificaciones.sinLeer);
  const [abierta, setAbierta] = useState(false);
  const boton = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!abierta) return;
    const presion = (e: MouseEvent) => {
      const en = e.target as Node;
      if (boton.current?.contains(en) || panel.current?.contains(en)) return;
      setAbierta(false);
    };
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setAbierta(false);
    };
    document.addEventListener('mousedown', presion);
    window.addEventListener('keydown', tecla);
    return () => {
      document.removeEventListener('mousedown', presion);
      window.removeEventListener('keydown', tecla);
    };
  }, [abierta]);

  return (
    <>
      <button
        ref={boton}
        type="button"
        className="round campana-boton"
        title={t.titulo}
        aria-expanded={abierta}
        onClick={() => setAbierta((a) => !a)}
      >
        <Bell size={18} />
        {sinLeer > 0 && <span className="campana-insignia">{insignia(sinLeer)}</span>}
      </button>
      {abierta && (
        <Suspense fallback={null}>
          <PanelCampana refPanel={panel} ancla={boton} cerrar={() => setAbierta(false)} />
        </Suspense>
      )}
    </>
  );
}
