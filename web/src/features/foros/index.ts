// What the forums feature gives the community area: its view, loaded lazily.
import { lazy } from 'react';

export const VistaForos = lazy(() => import('./VistaForos'));
