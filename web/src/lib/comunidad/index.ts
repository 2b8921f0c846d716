// The community store `comunidadEnVivo`: connection and presence here, friends and chat beside it.
import { avisarForo, manejarNotificacionSocket } from '../notificaciones';
import { estado, subscribe } from './almacen';
import * as conexion from './conexion';

export type * from './tipos';
export { escucharComunidad, enviarComunidad, type MensajeComunidad } from './registro';
export { alConectar, TEXTO_APAGADA } from './conexion';
export { esperaApagada, esperaReconexion } from './tiempos';

export const comunidadEnVivo = {
  subscribe,
  estado,
  iniciar: conexion.iniciar,
  detener: conexion.detener,
  recargar: conexion.recargar,
  setEstado: conexion.setEstado,
  estadoManual: conexion.estadoManual,
  jugando: conexion.jugando,
};

// Bell notices and forum replies arrive on this socket; the notices module turns them into toasts.
conexion.manejar('notificacion', (m) => manejarNotificacionSocket(m as { notificacion?: unknown }));
conexion.manejar('foro', (m) => avisarForo(m as { hiloId?: unknown }));
