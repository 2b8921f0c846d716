import { useEffect, useSyncExternalStore } from 'react';
import { PantallaCuenta } from '../features/cuenta/PantallaCuenta';
import { sesionActual, subscribe } from '../features/cuenta/servicio';
import { AvisoActualizacion } from '../features/autoactualizacion/AvisoActualizacion';
import * as actualizacion from '../features/autoactualizacion/almacen';
import { fijarGanchos } from '../lib/notificaciones';
import { DialogoSalir } from './DialogoSalir';
import { Shell } from './Shell';

export function Raiz() {
  const sesion = useSyncExternalStore(subscribe, sesionActual);
  // A mandatory update locks the page: nothing under it takes focus or clicks.
  const bloqueada = useSyncExternalStore(actualizacion.subscribe, () => actualizacion.estado()?.obligatoria === true);
  // The automatic check stays silent: only manual checks tell their outcome.
  useEffect(() => {
    void actualizacion.buscar();
    return fijarGanchos({ buscarActualizacion: actualizacion.buscarManual, instalarActualizacion: actualizacion.instalar });
  }, []);
  return (
    <div className="frame">
      <div className={sesion ? 'app' : 'app app-auth'} inert={bloqueada}>
        {/* A different user gets a fresh shell with fresh services. */}
        {sesion ? <Shell key={sesion.user.id} sesion={sesion} /> : <PantallaCuenta />}
      </div>
      <AvisoActualizacion />
      {/* The tray asks to quit from every screen, not only from the signed-in frame. */}
      <DialogoSalir />
    </div>
  );
}
