// What the jams feature gives others: its view and its panels for a game's page in the library,
// loaded lazily.
import { lazy } from 'react';

export const PanelesJam = lazy(() => import('./PanelesJam'));
export const VistaJams = lazy(() => import('./VistaJams'));
