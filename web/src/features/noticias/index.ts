// What the news feature gives the community area: its view, loaded lazily.
import { lazy } from 'react';

export const VistaNoticias = lazy(() => import('./VistaNoticias'));
