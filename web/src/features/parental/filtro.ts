// Puts the age filter in front of the catalogue the store and the library see, and tells them
// when the setting that drives it changes.
import * as ajustes from '../../lib/ajustes';
import * as ganchos from '../../lib/juegos/ganchos';
import { filtrar } from './control';

const firma = () => {
  const p = ajustes.get().parental;
  return p.enabled ? `on:${p.maxAge}` : 'off';
};

/** Answers the operation that takes the filter out again. */
export function instalarFiltroParental(): () => void {
  const quitar = ganchos.registrar({ filtroParental: (lista) => filtrar(lista) });
  let ultima = firma();
  const dejar = ajustes.subscribe(() => {
    const ahora = firma();
    if (ahora === ultima) return;
    ultima = ahora;
    ganchos.avisar();
  });
  return () => {
    dejar();
    quitar();
  };
}
