// The community area's start with the signed-in frame: its store (lib) and the jam panels it
// gives the library; its friends tab, whose code comes apart (the frame fetches it ahead).
import * as ganchos from '../../lib/juegos/ganchos';
import * as area from '../../lib/comunidad/area';
import { perezoso } from '../../lib/perezoso';
import { PanelesJam } from '../jams';

export const PestanaAmigos = perezoso(() => import('./PestanaAmigos'), 'pestana-amigos');

/** Answers the clean-up. */
export function iniciar(n: area.NavegacionComunidad): () => void {
  const fin = area.iniciar(n);
  const sacar = ganchos.registrar({ PanelesJam });
  return () => {
    sacar();
    fin();
  };
}
