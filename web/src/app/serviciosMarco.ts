// The real services behind the signed-in start; tests of the start pass fakes instead.
import * as avatares from '../features/avatares/servicio';
import * as comunidad from '../features/comunidad';
import { contar as contarForos } from '../lib/comunidad/area';
import { refreshMe } from '../features/cuenta/servicio';
import { avisarNovedades } from '../features/autoactualizacion/novedades';
import { integracionEscritorio } from '../features/escritorio/integracion';
import * as pedidosCelular from '../features/remoto/pedidos';
import { idiomaActual } from '../i18n/idioma';
import * as conectividad from '../lib/conectividad';
import {
  escucharCanal,
  escucharPedidos,
  escucharSalidas,
  fijarAlDesbloquearAvatares,
  registrarJugar,
  sincronizarYAvisar,
} from '../lib/juego';
import * as actualizaciones from '../lib/juegos/actualizaciones';
import * as biblioteca from '../lib/juegos/biblioteca';
import * as catalogo from '../lib/juegos/catalogo';
import { retomarTrasRecarga } from '../lib/juegos/descargas';
import * as monedas from '../lib/juegos/monedas';
import * as seleccion from '../lib/juegos/seleccion';
import type { EntradaCatalogo } from '../lib/juegos/tipos';
import { comunidadEnVivo } from '../lib/comunidad';
import { enlaceJuego, fijarDestinoCompartir } from '../lib/marco';
import { crearNavegador, fijarGanchos, notificaciones } from '../lib/notificaciones';
import { preguntarPlataforma } from '../lib/plataforma';
import * as capturas from '../lib/capturas/almacen';
import { AVISO_EN_VENTANA, avisoDeEvento, textoVer } from '../lib/capturas/avisos';
import { avisar } from '../lib/avisos';
import { t } from '../i18n/tabla';
import type { Servicios } from './inicio';
import { INICIO_COMUNIDAD, instalarAtajos, navegacion, type Lugar } from '../lib/navegacion';

/** The game the share button points at, by the view in front. */
export function juegoACompartir(lugar: Lugar, lista: EntradaCatalogo[], elegido: string | null, propios: string[]) {
  if (lugar.v === 'tienda') return lugar.ficha ? lista.find((e) => e.id === lugar.ficha) : undefined;
  if (lugar.v !== 'biblioteca') return undefined;
  if (elegido) return lista.find((e) => e.id === elegido);
  return lista.find((e) => propios.includes(e.id) && !e.comingSoon);
}

function alLlegarCatalogo(cb: () => void): () => void {
  let llego = false;
  const dejar = catalogo.subscribe(() => {
    if (llego) return;
    llego = true;
    cb();
  });
  return dejar;
}

export function serviciosDelMarco(): Servicios {
  return {
    navegacion,
    inicioComunidad: INICIO_COMUNIDAD,
    preguntarPlataforma,
    catalogo: {
      iniciarRefresco: () => {
        catalogo.recargar().catch((e) => console.warn('[Tarvelan] catálogo:', e));
        return catalogo.iniciarRefrescoCatalogo();
      },
      lista: catalogo.catalogo,
      alLlegar: alLlegarCatalogo,
    },
    biblioteca,
    descargas: { retomar: retomarTrasRecarga },
    comunidad: comunidadEnVivo,
    refreshMe,
    monedas,
    avatares: {
      registrar: () => {
        const quitarGanchos = fijarGanchos({ avatares: avatares.abrir, revisarAvatares: avatares.revisarDesbloqueos });
        const quitarSesiones = fijarAlDesbloquearAvatares(avatares.desbloqueadosEnSesion);
        return () => {
          quitarSesiones();
          quitarGanchos();
        };
      },
      revisar: avatares.revisarDesbloqueos,
    },
    conectividad,
    instalarAtajos: () => instalarAtajos(),
    registrarNavegador: () => {
      notificaciones.setNavegar(
        crearNavegador({ navegacion, seleccionar: seleccion.set, catalogo: catalogo.catalogo }),
      );
      const quitarPortadas = fijarGanchos({ portadas: catalogo.portadas });
      return () => {
        quitarPortadas();
        notificaciones.setNavegar(null);
      };
    },
    registrarCompartir: () =>
      fijarDestinoCompartir(() => {
        const juego = juegoACompartir(navegacion.actual(), catalogo.catalogo(), seleccion.get(), biblioteca.owned());
        return juego && !juego.unavailable ? enlaceJuego(juego, idiomaActual()) : null;
      }),
    notificaciones,
    capturas: {
      cargar: capturas.recargar,
      escuchar: (ver) =>
        capturas.escucharEventos((e) => {
          const a = AVISO_EN_VENTANA(e) ? avisoDeEvento(e) : null;
          if (a) avisar(a.texto, a.tipo, { texto: textoVer(), hacer: ver });
        }),
    },
    foros: { iniciar: () => comunidad.iniciar(navegacion), contar: contarForos },
    escritorio: {
      iniciar: (g) =>
        integracionEscritorio.iniciar({
          ...g,
          comunidad: comunidadEnVivo,
          abrirPanelAmigos: (pestana) => comunidadEnVivo.abrirPanel(pestana),
        }),
    },
    novedades: () => avisarNovedades(() => navegacion.seccion('ajustes')),
    juego: {
      recuperarRevision: () => import('../features/revision/almacen').then((m) => m.recuperar()),
      sincronizarCola: () => sincronizarYAvisar(() => t().offlineSynced),
      seleccionar: seleccion.set,
      iniciar: (seleccionar) => {
        escucharSalidas();
        escucharCanal();
        escucharPedidos(seleccionar);
        return registrarJugar();
      },
    },
    iniciarConCatalogo: (lista) => {
      // Phone requests for a jam version go through the jams part, loaded apart from the first
      // screen; requests wait until it is in, so an early one is not told there is no jam version.
      void import('../features/jams/version')
        .then(
          (m) => pedidosCelular.fijarJam({ version: (j) => m.versionJamDe(j), instalar: (j) => m.instalarVersionJam(j) }),
          (e) => console.warn('[Tarvelan] jams:', e),
        )
        .then(() => pedidosCelular.iniciar(lista));
      return actualizaciones.iniciar(lista, { avisarActualizacion: pedidosCelular.avisarActualizacion });
    },
  };
}
