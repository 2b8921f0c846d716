// The catalogue as the user may see it: parental control first, then the current language.
import { useMemo, useSyncExternalStore } from 'react';
import { useIdioma } from '../../i18n/idioma';
import * as biblioteca from './biblioteca';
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

/**
 * The library view's catalogue. While the first list is on its way (not failed), the owned games'
 * records of the library's answer stand in for it: they are the same records the list has for the
 * games the library shows, so the library is drawn without waiting for the whole catalogue (at
 * thousands of titles its answer and decoding take about as long again). The list replaces them.
 */
export function useCatalogoDeBiblioteca(visible: EntradaCatalogo[]): EntradaCatalogo[] {
  const carga = useSyncExternalStore(catalogo.subscribe, catalogo.cargaCatalogo);
  const registros = useSyncExternalStore(biblioteca.subscribe, biblioteca.juegosDeLaRespuesta);
  const filtro = useSyncExternalStore(ganchos.subscribe, ganchos.filtro);
  const idioma = useIdioma();
  const enEspera = !carga.lista && !carga.error && registros.length > 0;
  const previa = useMemo(
    () => (enEspera ? ganchos.filtrarParental(catalogo.mapearLista(registros)).map((e) => catalogo.localizar(e, idioma)) : null),
    [enEspera, registros, filtro, idioma],
  );
  return previa ?? visible;
}
