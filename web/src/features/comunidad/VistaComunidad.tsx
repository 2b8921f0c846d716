import { Suspense, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { SIN_ANCLA } from '../../componentes/RejillaVirtual';
import { crearTablaPorPantalla } from '../../i18n/idioma';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { EsqueletoPortada } from '../../componentes/Esqueleto';
import * as almacen from '../../lib/comunidad/area';
import { VistaCapturas } from '../capturas';
import { VistaForos } from '../foros';
import { VistaJams } from '../jams';
import { VistaNoticias } from '../noticias';
import { PestanaAmigos } from '.';
import { Redes } from './Redes';


const useTextos = crearTablaPorPantalla({
  es: {
    comunidad: 'Comunidad',
    noticias: 'Noticias',
    amigos: 'Amigos',
    foros: 'Foros',
    jams: 'Jams',
    capturas: 'Mis capturas',
    sinLeer: 'Respuestas nuevas en tus hilos',
    cargando: 'Cargando…',
  },
  en: {
    comunidad: 'Community',
    noticias: 'News',
    amigos: 'Friends',
    foros: 'Forums',
    jams: 'Jams',
    capturas: 'My captures',
    sinLeer: 'New replies to your threads',
    cargando: 'Loading…',
  },
});

const PESTANAS = ['noticias', 'amigos', 'foros', 'jams', 'capturas'] as const;

/** The community view: its tabs and, under them, the tab's own screen. */
export default function VistaComunidad({ catalogo }: { catalogo: EntradaCatalogo[] }) {
  const t = useTextos();
  const estado = useSyncExternalStore(almacen.subscribe, almacen.get);
  const cuerpo = useRef<HTMLDivElement>(null);
  const pestana = (PESTANAS as readonly string[]).includes(estado.pestana) ? estado.pestana : 'noticias';
  let contenido: ReactNode = null;
  if (pestana === 'noticias') contenido = <VistaNoticias noticia={estado.noticia} catalogo={catalogo} />;
  else if (pestana === 'amigos') contenido = <PestanaAmigos desplazable={cuerpo} />;
  else if (pestana === 'foros') contenido = <VistaForos lugar={estado.lugar} />;
  else if (pestana === 'jams') contenido = <VistaJams jam={estado.jam} catalogo={catalogo} />;
  else if (pestana === 'capturas') contenido = <VistaCapturas />;
  return (
    <div className="vista comunidad" data-vista-actual="comunidad" data-pestana={pestana}>
      <div className="section-head comunidad-cabecera">
        <h2>{t.comunidad}</h2>
        <nav className="comunidad-tabs" role="tablist">
          {PESTANAS.map((p) => (
            <button
              key={p}
              type="button"
              role="tab"
              data-pestana={p}
              aria-selected={pestana === p}
              className={pestana === p ? 'comunidad-tab on' : 'comunidad-tab'}
              onClick={() => almacen.setTab(p)}
            >
              {t[p]}
              {p === 'foros' && estado.sinLeer > 0 && (
                <span className="comunidad-insignia" title={t.sinLeer}>
                  {estado.sinLeer > 99 ? '99+' : estado.sinLeer}
                </span>
              )}
            </button>
          ))}
        </nav>
        <Redes chica />
      </div>
      <div className="comunidad-cuerpo scroll" ref={cuerpo} style={pestana === 'amigos' ? SIN_ANCLA : undefined}>
        <Suspense fallback={<EsqueletoPortada texto={t.cargando} />}>{contenido}</Suspense>
      </div>
    </div>
  );
}
