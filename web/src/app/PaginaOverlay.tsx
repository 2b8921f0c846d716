import { lazy, Suspense } from 'react';

// The overlay window's page; loaded apart so the main window's first screen does not carry it.
const VistaOverlay = lazy(() => import('../features/overlay/VistaOverlay'));

export function PaginaOverlay() {
  return (
    <Suspense fallback={null}>
      <VistaOverlay />
    </Suspense>
  );
}
