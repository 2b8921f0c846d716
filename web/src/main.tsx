import './puente-navegador';
import { createRoot } from 'react-dom/client';
import { markdownSeguro } from './lib/markdown';
import { enShell } from './lib/puente';
import * as sesion from './lib/sesion';
import { instalarArrastre } from './lib/arrastre';
import { instalarBordes } from './lib/bordes';
import { arrancar } from './app/arranque';
import { vistas } from './app/precarga';
import { VistaNoticias } from './features/noticias';
import * as catalogo from './lib/juegos/catalogo';
import { Raiz } from './app/Raiz';
import { PaginaOverlay } from './app/PaginaOverlay';
import { PantallaLlavero } from './app/PantallaLlavero';
import { integracionEscritorio } from './features/escritorio';
import { pedirSalir } from './lib/salir';
import './styles/index.css';

// Start-up stages the benchmark reads: every static import above has run.
performance.mark('tarvelan:guion');

// The sanitiser is bound to the Markdown renderer by its static import.
void markdownSeguro;

const overlay = location.hash === '#overlay';
if (enShell()) document.documentElement.classList.add('modo-escritorio');
if (overlay) document.documentElement.classList.add('modo-overlay');

const raiz = createRoot(document.getElementById('root')!);
instalarArrastre();
if (!overlay) {
  instalarBordes();
  // Before the keyring and sign-in screens: the tray's "Salir" must work on every screen.
  integracionEscritorio.vigilarSalida(pedirSalir);
}

// With a saved session, the catalogue, the library, the start place's code (the community's news)
// and the library view's code are asked for while the frame is first drawn instead of after it;
// the frame's start takes them up.
// Once: a retry after a locked keyring may end a second load.
let adelantado = false;
function adelantarInicio(): void {
  if (adelantado || overlay || !sesion.get()) return;
  adelantado = true;
  catalogo.adelantar();
  for (const v of [vistas.comunidad, VistaNoticias, vistas.biblioteca]) void v.precargar().catch(() => {});
}

arrancar(() => sesion.cargar().finally(() => performance.mark('tarvelan:sesion')).then(adelantarInicio), {
  app: () => raiz.render(overlay ? <PaginaOverlay /> : <Raiz />),
  llavero: (esperando, reintentar) => raiz.render(<PantallaLlavero esperando={esperando} reintentar={reintentar} />),
});
