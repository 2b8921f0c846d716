import { lazy, Suspense, useCallback, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { Download, FolderOpen, Info, PackageX, ShieldCheck, Trash2 } from 'lucide-react';
import { MenuContextual, type ItemMenu } from '../../componentes/MenuContextual';
import { RejillaVirtual } from '../../componentes/RejillaVirtual';
import { useT } from '../../i18n/tabla';
import * as conectividad from '../../lib/conectividad';
import * as biblioteca from '../../lib/juegos/biblioteca';
import * as catalogoJuegos from '../../lib/juegos/catalogo';
import { cabeEnEstaPc } from '../../lib/juegos/catalogo';
import * as descargas from '../../lib/juegos/descargas';
import * as ejecucion from '../../lib/juegos/ejecucion';
import * as ganchos from '../../lib/juegos/ganchos';
import * as seleccion from '../../lib/juegos/seleccion';
import { useCatalogoDeBiblioteca } from '../../lib/juegos/visible';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { plataformaActual } from '../../lib/plataforma';
import { aTexto } from '../../lib/puente';
import { BotonPrincipal } from './BotonPrincipal';
import { CargandoBiblioteca, ErrorBiblioteca } from './Cargando';
import { Cabecera } from './Cabecera';
import { Detalle } from './Detalle';
import * as instalacion from './instalacion';
import { Mosaico } from './Mosaicos';
import {
  accionPrincipal,
  listaBiblioteca,
  menuJuego,
  type ListaBiblioteca,
  type OpcionesBiblioteca,
  otrosInstalados,
  seleccionada,
  type AccionMenu,
} from './reglas';
import { leerUltimoUso, useCambios, useFavoritos, useOpciones } from './usos';

const Dialogos = {
  Verificacion: lazy(() => import('./Dialogos').then((m) => ({ default: m.DialogoVerificacion }))),
  Desinstalar: lazy(() => import('./Dialogos').then((m) => ({ default: m.DialogoDesinstalar }))),
  Propiedades: lazy(() => import('./Dialogos').then((m) => ({ default: m.DialogoPropiedades }))),
};

interface Props {
  /** The catalogue after parental control and localisation, unavailable entries included. */
  catalogo: EntradaCatalogo[];
  irATienda: () => void;
}

type Dialogo = { tipo: 'desinstalar' | 'propiedades'; juego: EntradaCatalogo } | null;

// The list as last filtered and sorted, kept across the view's mounts: at thousands of titles the
// Spanish collation's sort was a large part of every switch to the library.
let recordada: {
  catalogo: EntradaCatalogo[];
  propios: string[];
  instalados: readonly unknown[];
  clave: string;
  lista: ListaBiblioteca;
} | null = null;

function listaRecordada(
  catalogo: EntradaCatalogo[],
  propios: string[],
  instalados: readonly { gameId: string }[],
  opciones: OpcionesBiblioteca,
  favoritos: string[],
): ListaBiblioteca {
  const ultimoUso = leerUltimoUso();
  const clave = JSON.stringify([opciones, favoritos, ultimoUso]);
  const r = recordada;
  if (r?.catalogo === catalogo && r.propios === propios && r.instalados === instalados && r.clave === clave) return r.lista;
  const lista = listaBiblioteca(catalogo, propios, opciones, { favoritos, ultimoUso, instalados: instalados.map((i) => i.gameId) });
  recordada = { catalogo, propios, instalados, clave, lista };
  return lista;
}
type Menu = { x: number; y: number; items: ItemMenu[]; titulo?: string } | null;

export default function VistaBiblioteca({ catalogo: visible, irATienda }: Props) {
  const t = useT();
  const catalogo = useCatalogoDeBiblioteca(visible);
  useCambios(ejecucion.subscribe);
  const propios = useSyncExternalStore(biblioteca.subscribe, biblioteca.owned);
  const instalados = useSyncExternalStore(biblioteca.subscribe, biblioteca.installed);
  const trabajos = useSyncExternalStore(descargas.subscribe, descargas.list);
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  const elegidoId = useSyncExternalStore(seleccion.subscribe, seleccion.get);
  const g = useSyncExternalStore(ganchos.subscribe, ganchos.get);
  const verificando = useSyncExternalStore(instalacion.subscribe, instalacion.verificacion);
  const [opciones, cambiarOpciones] = useOpciones();
  const [favoritos, alternarFavorito] = useFavoritos();
  const [error, setError] = useState<{ juego: string; mensaje: string } | null>(null);
  const [menu, setMenu] = useState<Menu>(null);
  const [dialogo, setDialogo] = useState<Dialogo>(null);
  const cerrarMenu = useCallback(() => setMenu(null), []);
  // The library is empty only when the catalogue's answer says so; a slow answer is still loading.
  const carga = useSyncExternalStore(catalogoJuegos.subscribe, catalogoJuegos.cargaCatalogo);

  const idsInstalados = useMemo(() => instalados.map((i) => i.gameId), [instalados]);
  const { todas, visibles } = useMemo(
    () => listaRecordada(catalogo, propios, instalados, opciones, favoritos),
    // Last-use times change when a game starts, which the running store announces.
    [catalogo, propios, instalados, opciones, favoritos, ejecucion.titulosCorriendo().join('\n')],
  );
  const juego = seleccionada(visibles, elegidoId);
  const esFavorito = useMemo(() => new Set(favoritos), [favoritos]);
  const trabajoDe = (id: string) => trabajos.find((j) => j.gameId === id);
  const pendiente = (id: string) => g.actualizacionPendiente?.(id) ?? null;

  /** Every action of the view: its failure is kept for that game and shown in the hero. */
  const ejecutar = useCallback(async (id: string, f: () => unknown) => {
    setError(null);
    try {
      await f();
    } catch (e) {
      setError({ juego: id, mensaje: aTexto(e) });
    }
  }, []);

  const hacerMenu = (accion: AccionMenu, j: EntradaCatalogo) => {
    const inst = biblioteca.isInstalled(j.id);
    switch (accion) {
      case 'verificar':
        if (inst) void ejecutar(j.id, () => instalacion.verificar(j, inst));
        break;
      case 'carpeta':
        if (inst) void ejecutar(j.id, () => instalacion.abrirCarpeta(inst));
        break;
      case 'propiedades':
      case 'desinstalar':
        setDialogo({ tipo: accion, juego: j });
        break;
      case 'instalar':
        void ejecutar(j.id, () => descargas.install(j));
        break;
      case 'quitar':
        void ejecutar(j.id, () => instalacion.quitarDeBiblioteca(j));
        break;
    }
  };

  const abrirMenuJuego = useCallback(
    (j: EntradaCatalogo, x: number, y: number) => {
      seleccion.set(j.id);
      const reglas = menuJuego({
        instalado: !!biblioteca.isInstalled(j.id),
        ejecutando: ejecucion.corriendo(j.id),
        trabajo: descargas.get(j.id),
        offline: conectividad.estaOffline(),
        cabe: cabeEnEstaPc(j),
        eliminado: j.unavailable === 'eliminado',
      });
      const textos: Record<AccionMenu, [string, ReactNode]> = {
        verificar: [t.verifyFiles, <ShieldCheck size={15} />],
        carpeta: [t.openFolder, <FolderOpen size={15} />],
        propiedades: [t.properties, <Info size={15} />],
        desinstalar: [t.uninstall, <Trash2 size={15} />],
        instalar: [t.install, <Download size={15} />],
        quitar: [t.removeFromLibrary, <PackageX size={15} />],
      };
      setMenu({
        x,
        y,
        titulo: j.title,
        items: reglas.map((r) => ({
          texto: textos[r.accion][0],
          icono: textos[r.accion][1],
          deshabilitado: r.deshabilitada,
          peligro: r.peligro,
          separador: r.separador,
          accion: () => hacerMenu(r.accion, j),
        })),
      });
    },
    [t],
  );

  const abrirOrden = (x: number, y: number) =>
    setMenu({
      x: x - 200,
      y: y + 12,
      titulo: t.sortBy,
      items: [
        ...(
          [
            ['nombre', t.sortName],
            ['recientes', t.sortRecent],
            ['instalados', t.sortInstalled],
          ] as const
        ).map(([orden, texto]) => ({
          texto,
          marcado: opciones.orden === orden,
          accion: () => cambiarOpciones({ orden }),
        })),
        {
          texto: t.onlyInstalled,
          marcado: opciones.soloInstalados,
          separador: true,
          accion: () => cambiarOpciones({ soloInstalados: !opciones.soloInstalados }),
        },
      ],
    });

  const tituloDe = (id: string) => catalogo.find((e) => e.id === id)?.title ?? id;
  const elegir = useCallback((id: string) => seleccion.set(id), []);

  let cuerpo: ReactNode;
  if (!juego) {
    cuerpo = (
      <div className="lib-vacia">
        {todas.length > 0 ? (
          <>
            <p className="empty">{opciones.soloInstalados ? t.noneInstalled : t.noResults}</p>
            <button
              type="button"
              className="btn-play"
              onClick={() => cambiarOpciones({ tipo: 'todo', soloInstalados: false })}
            >
              {t.showAll}
            </button>
          </>
        ) : (
          <>
            <p className="empty">{t.emptyLibrary}</p>
            <button type="button" className="btn-install" onClick={irATienda}>
              {t.goToStore}
            </button>
          </>
        )}
      </div>
    );
  } else {
    const inst = instalados.find((i) => i.gameId === juego.id);
    const trabajo = trabajoDe(juego.id);
    const ejecutando = ejecucion.corriendo(juego.id);
    const actualizacion = g.iniciarActualizacion ? pendiente(juego.id) : null;
    const accion = accionPrincipal({
      juego,
      ejecutando,
      trabajo,
      instalado: !!inst,
      offline,
      actualizacion,
      cabe: cabeEnEstaPc(juego),
      hayTarjetaCelular: !!g.TarjetaCelular,
      hayJugarWeb: !!g.BotonJugarWeb,
    });
    const mensaje =
      (error?.juego === juego.id ? error.mensaje : null) ?? (trabajo?.phase === 'error' ? descargas.textoError(trabajo, offline) || null : null);
    const jugar = () => void ejecutar(juego.id, () => g.jugar?.(juego));
    cuerpo = (
      <>
        <RejillaVirtual
          className="grid scroll"
          elementos={visibles}
          clave={(e) => e.id}
          dibujar={(e, i, fila) => (
            <Mosaico
              juego={e}
              posicion={i}
              fila={fila}
              elegido={e.id === juego.id}
              favorito={esFavorito.has(e.id)}
              desarrollador={biblioteca.esPropio(e.id)}
              actualizacion={!!(g.iniciarActualizacion && e.unavailable !== 'eliminado' && pendiente(e.id))}
              trabajo={trabajoDe(e.id)}
              alElegir={elegir}
              alMenu={abrirMenuJuego}
            />
          )}
        />
        <Detalle
          key={juego.id}
          juego={juego}
          instalado={inst}
          ejecutando={ejecutando}
          desarrollador={biblioteca.esPropio(juego.id)}
          actualizacion={actualizacion}
          error={mensaje}
          ganchos={g}
          otros={otrosInstalados(idsInstalados, catalogo, juego.id, opciones.tipo)}
          alMenu={abrirMenuJuego}
          alElegir={elegir}
          jugar={jugar}
          desinstalar={() => setDialogo({ tipo: 'desinstalar', juego })}
          quitar={() => void ejecutar(juego.id, () => instalacion.quitarDeBiblioteca(juego))}
          botonPrincipal={
            <BotonPrincipal
              accion={accion}
              juego={juego}
              plataforma={plataformaActual()}
              ganchos={g}
              hacer={{
                pausar: () => void ejecutar(juego.id, () => descargas.pause(juego.id)),
                reanudar: () => void ejecutar(juego.id, () => descargas.resume(juego.id)),
                jugar,
                actualizar: () => void ejecutar(juego.id, () => g.iniciarActualizacion?.(juego)),
                instalar: () => void ejecutar(juego.id, () => descargas.install(juego)),
              }}
            />
          }
        />
      </>
    );
  }

  if (!carga.lista && catalogo.length === 0) {
    if (!carga.error) return <CargandoBiblioteca />;
    return <ErrorBiblioteca mensaje={carga.error} reintentar={() => void catalogoJuegos.recargar().catch(() => {})} />;
  }

  const instDialogo = dialogo && instalados.find((i) => i.gameId === dialogo.juego.id);
  return (
    <div className="vista vista-biblioteca" data-vista-actual="biblioteca">
      <Cabecera
        opciones={opciones}
        cambiar={cambiarOpciones}
        conChips={todas.length > 0}
        favorito={juego ? favoritos.includes(juego.id) : null}
        alternarFavorito={() => juego && alternarFavorito(juego.id)}
        abrirOrden={abrirOrden}
      />
      <div className={juego ? 'columns' : 'columns lib-sin-juego'}>{cuerpo}</div>
      {menu && <MenuContextual {...menu} alCerrar={cerrarMenu} />}
      <Suspense fallback={null}>
        {verificando && <Dialogos.Verificacion titulo={tituloDe} />}
        {dialogo?.tipo === 'desinstalar' && instDialogo && (
          <Dialogos.Desinstalar
            juego={dialogo.juego}
            instalado={instDialogo}
            alCerrar={() => setDialogo(null)}
            ejecutar={(partidas) =>
              ejecutar(dialogo.juego.id, () => instalacion.desinstalar(dialogo.juego, instDialogo, partidas))
            }
          />
        )}
        {dialogo?.tipo === 'propiedades' && instDialogo && (
          <Dialogos.Propiedades juego={dialogo.juego} instalado={instDialogo} alCerrar={() => setDialogo(null)} />
        )}
      </Suspense>
    </div>
  );
}
