// What the jams feature gives others: its view and its panels for a game's page in the library,
// loaded lazily.
import { createElement, lazy, Suspense } from 'react';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';

const Paneles = lazy(() => import('./PanelesJam'));

/**
 * Waits for its code behind its own (empty) placeholder: a page showing a jam's game (the library's
 * first selected one, a store page) is drawn at once and the panels join it, instead of the whole
 * view giving way to its loading screen until the chunk arrives.
 */
export function PanelesJam(p: { juego: EntradaCatalogo }) {
  return createElement(Suspense, { fallback: null }, createElement(Paneles, p));
}
export const VistaJams = lazy(() => import('./VistaJams'));
