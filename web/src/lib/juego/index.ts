// Public face of play: the play-session service, the offline event queue, the local channel's
// answers and play requests.
import * as ejecucion from '../juegos/ejecucion';
import * as cola from './cola';
import * as sesiones from './sesiones';

export const sesionesJuego = {
  subscribe: ejecucion.subscribe,
  running: ejecucion.running,
  titulos: ejecucion.titulosCorriendo,
  play: sesiones.play,
};

export const colaSinConexion = {
  pendientes: cola.pendientes,
  logro: cola.logro,
  sesion: cola.sesion,
  sincronizar: cola.sincronizar,
};

export { escucharCanal, escucharPedidos } from './canal';
export { escucharSalidas, fijarAlDesbloquearAvatares, registrarJugar, sincronizarYAvisar } from './sesiones';
