// What the jams feature gives others: its panels for a game's page in the library, loaded lazily.
import { lazy } from 'react';

export const PanelesJam = lazy(() => import('./PanelesJam'));
