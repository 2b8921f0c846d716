// What the captures feature gives others: its view and a game's gallery (loaded lazily), and the
// overlay's capture controls.
import { lazy } from 'react';

export { ControlesOverlay } from './ControlesOverlay';
export const VistaCapturas = lazy(() => import('./VistaCapturas'));
export const GaleriaJuego = lazy(() => import('./GaleriaJuego').then((m) => ({ default: m.GaleriaJuego })));
