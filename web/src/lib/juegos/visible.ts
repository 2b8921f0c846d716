// The catalogue as the user may see it: parental control first, then the current language.
import { useMemo, useSyncExternalStore } from 'react';
import { useIdioma } from '../../i18n/idioma';
import * as catalogo from './catalogo';
import * as ganchos from './ganchos';
import type { EntradaCatalogo } from './tipos';

export function useCatalogoVisible(): EntradaCatalogo[] {
  const lista = useSyncExternalStore(catalogo.subscribe, catalogo.catalogo);
  const filtro = useSyncExternalStore(ganchos.subscribe, ganchos.filtro);
  const idioma = useIdioma();
  return useMemo(
    () => ganchos.filtrarParental(lista).map((e) => catalogo.localizar(e, idioma)),
    [lista, filtro, idioma],
  );
}
