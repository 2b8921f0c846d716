import { Suspense, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { BarraVentana } from '../componentes/BarraVentana';
import { ListaAvisos } from '../componentes/Avisos';
import { TarjetasAmigos, ToastsLogro } from '../features/notificaciones';
import { PreguntaCelular } from '../features/remoto/PreguntaCelular';
import { BarraDescargas } from '../features/biblioteca/BarraDescargas';
import { CapaAmigos, PerfilCapa, registrarAmigos } from '../features/amigos';
import { CapaLlamada } from '../features/llamadas';
import { CargandoBiblioteca } from '../features/biblioteca/Cargando';
import * as panelDescargas from '../features/biblioteca/panelDescargas';
import { useCatalogoVisible } from '../lib/juegos/visible';
import * as catalogoJuegos from '../lib/juegos/catalogo';
import * as seleccion from '../lib/juegos/seleccion';
import { SelectorAvatares } from '../features/avatares/Montaje';
import { ocultos } from '../features/parental/control';
import { instalarFiltroParental } from '../features/parental/filtro';
import { instalarGanchosTienda } from '../features/tienda/ganchos';
import { CargandoTienda } from '../features/tienda/Cargando';
import { CargandoComunidad } from '../features/comunidad/Cargando';
import * as conectividad from '../lib/conectividad';
import type { Sesion } from '../lib/sesion';
import { BarraLateral } from './BarraLateral';
import { BarraSinConexion } from './BarraSinConexion';
import { BarraSuperior } from './BarraSuperior';
import { soloEnLinea } from '../lib/marco';
import { ejecutarPasos, pasosInicio } from './inicio';
import { INICIO_COMUNIDAD, navegacion } from '../lib/navegacion';
import { precargarVistas, vistas } from './precarga';
import { serviciosDelMarco } from './serviciosMarco';
import { VistaConTitulo } from './Vistas';

const { biblioteca: VistaBiblioteca, revision: VistaRevision, tienda: VistaTienda, ajustes: VistaAjustes, comunidad: VistaComunidad } = vistas;
const irATienda = () => navegacion.seccion('tienda');

export function Shell({ sesion }: { sesion: Sesion }) {
  // The start lands on the news: the navigation goes there before the frame is first drawn, so the
  // place left from before (the library's loading tiles) is never drawn and painted for a moment.
  // Nothing drawn listens to the navigation yet; the start's own step then finds it there.
  useState(() => navegacion.reiniciar(INICIO_COMUNIDAD));
  useSyncExternalStore(navegacion.subscribe, navegacion.estado);
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  const lugar = navegacion.actual();
  const catalogo = useCatalogoVisible();
  const catalogoEntero = useSyncExternalStore(catalogoJuegos.subscribe, catalogoJuegos.catalogo);
  // The same list while the catalogue is the same: the store keeps what it sorted from it.
  const enTienda = useMemo(() => catalogo.filter((e) => !e.unavailable), [catalogo]);

  // Parental control filters what the store and the library get; the store lends the library its pieces.
  useEffect(() => {
    const quitarFiltro = instalarFiltroParental();
    const quitarGanchos = instalarGanchosTienda();
    return () => {
      quitarGanchos();
      quitarFiltro();
    };
  }, []);

  // The signed-in services start once per shell; a new user gets a new shell.
  useEffect(() => ejecutarPasos(pasosInicio(serviciosDelMarco())), []);
  useEffect(() => registrarAmigos(), []);
  useEffect(() => precargarVistas(), []);

  // Views that need the server give way to the library while offline.
  useEffect(() => {
    if (offline && soloEnLinea(lugar.v)) navegacion.seccion('biblioteca');
  }, [offline, lugar.v]);

  let vista;
  switch (lugar.v) {
    case 'ajustes':
      vista = (
        <Suspense fallback={<div className="settings-wrap" aria-busy="true" />}>
          <VistaAjustes sesion={sesion} />
        </Suspense>
      );
      break;
    case 'tienda': {
      const tipo = lugar.tipo ?? 'juego';
      vista = (
        <Suspense fallback={<CargandoTienda />}>
          <VistaTienda
            catalogo={enTienda}
            tipo={tipo}
            ficha={lugar.ficha ?? null}
            ocultos={ocultos(catalogoEntero, catalogo, tipo)}
            alTipo={(t) => navegacion.tienda(t)}
            alAbrir={(id) => navegacion.tienda(tipo, id)}
            alCerrar={() => navegacion.cerrarFicha()}
            abrirEnBiblioteca={(id) => {
              seleccion.set(id);
              navegacion.seccion('biblioteca');
            }}
          />
        </Suspense>
      );
      break;
    }
    case 'comunidad':
      vista = (
        <Suspense fallback={<CargandoComunidad />}>
          <VistaComunidad catalogo={catalogo} />
        </Suspense>
      );
      break;
    case 'revision':
      vista =
        sesion.user.role === 'admin' ? (
          <Suspense fallback={<VistaConTitulo titulo="review" vista="revision" />}>
            <VistaRevision />
          </Suspense>
        ) : null;
      break;
    default:
      vista = (
        <Suspense fallback={<CargandoBiblioteca />}>
          <VistaBiblioteca catalogo={catalogo} irATienda={irATienda} />
        </Suspense>
      );
  }

  return (
    <>
      <BarraLateral sesion={sesion} />
      <main className="main">
        <BarraVentana />
        <BarraSuperior alternarDescargas={panelDescargas.alternar} />
        <div className="content">
          <BarraSinConexion />
          <div className="content-vista" key={lugar.v}>
            {vista}
          </div>
        </div>
        <BarraDescargas />
      </main>
      {lugar.perfil && <PerfilCapa id={lugar.perfil} />}
      <CapaAmigos />
      <CapaLlamada />
      <SelectorAvatares />
      <ListaAvisos />
      <TarjetasAmigos />
      <ToastsLogro />
      <PreguntaCelular />
    </>
  );
}
