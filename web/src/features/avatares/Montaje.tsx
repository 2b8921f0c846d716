import { lazy, Suspense, useSyncExternalStore } from 'react';
import * as avatares from './servicio';

const Selector = lazy(() => import('./Selector'));

/** The avatar picker of the signed-in frame: its code loads the first time it opens. */
export function SelectorAvatares() {
  const abierto = useSyncExternalStore(avatares.subscribe, avatares.estaAbierto);
  if (!abierto) return null;
  return (
    <Suspense fallback={null}>
      <Selector />
    </Suspense>
  );
}
