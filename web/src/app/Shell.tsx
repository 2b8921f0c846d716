import { useEffect, useSyncExternalStore } from 'react';
import { BarraVentana } from '../componentes/BarraVentana';
import { ListaAvisos } from '../componentes/Avisos';
import { refreshMe } from '../features/cuenta/servicio';
import * as conectividad from '../lib/conectividad';
import { preguntarPlataforma } from '../lib/plataforma';
import type { Sesion } from '../lib/sesion';
import { BarraLateral } from './BarraLateral';
import { BarraSinConexion } from './BarraSinConexion';
import { BarraSuperior } from './BarraSuperior';
import { soloEnLinea } from '../lib/marco';
import { DialogoSalir } from './DialogoSalir';
import { INICIO_COMUNIDAD, instalarAtajos, navegacion } from './navegacion';
import { VistaAjustes } from './VistaAjustes';
import { VistaConTitulo } from './Vistas';

/** Runs one start step on its own: a failure is logged and never stops the others. */
function paso(nombre: string, f: () => unknown): void {
  try {
    const r = f();
    if (r instanceof Promise) r.catch((e) => console.warn(`[Tarvelan] ${nombre}:`, e));
  } catch (e) {
    console.warn(`[Tarvelan] ${nombre}:`, e);
  }
}

export function Shell({ sesion }: { sesion: Sesion }) {
  useSyncExternalStore(navegacion.subscribe, navegacion.estado);
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  const lugar = navegacion.actual();

  useEffect(() => {
    const quitar: (() => void)[] = [];
    navegacion.reiniciar(INICIO_COMUNIDAD);
    paso('plataforma', preguntarPlataforma);
    // Catalogue, library, community and desktop integration start here as their modules land.
    paso('perfil', refreshMe);
    quitar.push(
      conectividad.alVolver(() => {
        paso('perfil', refreshMe);
      }),
      conectividad.alIrse(() => {}),
    );
    paso('conexión', () => conectividad.comprobar());
    quitar.push(instalarAtajos());
    return () => quitar.forEach((q) => q());
  }, []);

  // Views that need the server give way to the library while offline.
  useEffect(() => {
    if (offline && soloEnLinea(lugar.v)) navegacion.seccion('biblioteca');
  }, [offline, lugar.v]);

  let vista;
  switch (lugar.v) {
    case 'ajustes':
      vista = <VistaAjustes sesion={sesion} />;
      break;
    case 'tienda':
      vista = <VistaConTitulo titulo="store" vista="tienda" />;
      break;
    case 'comunidad':
      vista = <VistaConTitulo titulo="community" vista="comunidad" />;
      break;
    case 'revision':
      vista = sesion.user.role === 'admin' ? <VistaConTitulo titulo="review" vista="revision" /> : null;
      break;
    default:
      vista = <VistaConTitulo titulo="library" vista="biblioteca" />;
  }

  return (
    <>
      <BarraLateral sesion={sesion} />
      <main className="main">
        <BarraVentana />
        <BarraSuperior />
        <div className="content">
          <BarraSinConexion />
          <div className="content-vista" key={lugar.v}>
            {vista}
          </div>
        </div>
        <footer className="bottombar glass" />
      </main>
      <ListaAvisos />
      <DialogoSalir />
    </>
  );
}
