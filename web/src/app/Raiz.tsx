import { useSyncExternalStore } from 'react';
import { PantallaCuenta } from '../features/cuenta/PantallaCuenta';
import { sesionActual, subscribe } from '../features/cuenta/servicio';
import { Shell } from './Shell';

export function Raiz() {
  const sesion = useSyncExternalStore(subscribe, sesionActual);
  return (
    <div className="frame">
      <div className={sesion ? 'app' : 'app app-auth'}>
        {/* A different user gets a fresh shell with fresh services. */}
        {sesion ? <Shell key={sesion.user.id} sesion={sesion} /> : <PantallaCuenta />}
      </div>
    </div>
  );
}
