// The store's pieces the library shows: the product page in its detail tab, the share button, the
// phone card and the web-play button. Each loads with the store's code, on first use.
import { lazy, Suspense, type ComponentType } from 'react';
import * as ganchos from '../../lib/juegos/ganchos';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';

type PropsJuego = { juego: EntradaCatalogo };

function perezoso(cargar: () => Promise<ComponentType<PropsJuego>>): ComponentType<PropsJuego> {
  const Componente = lazy(async () => ({ default: await cargar() }));
  return function Perezoso(p: PropsJuego) {
    return (
      <Suspense fallback={null}>
        <Componente {...p} />
      </Suspense>
    );
  };
}

const FichaProducto = perezoso(async () => {
  const { FichaJuego } = await import('./FichaJuego');
  return ({ juego }) => <FichaJuego juego={juego} embebida />;
});
const BotonCompartir = perezoso(async () => {
  const m = await import('./Compartir');
  return ({ juego }) => <m.BotonCompartir juego={juego} compacto />;
});
const TarjetaCelular = perezoso(async () => (await import('./Celular')).TarjetaCelular);
const BotonJugarWeb = perezoso(async () => (await import('./Celular')).BotonJugarWeb);

/** Answers the operation that takes them out again. */
export function instalarGanchosTienda(): () => void {
  return ganchos.registrar({ FichaProducto, BotonCompartir, TarjetaCelular, BotonJugarWeb });
}
