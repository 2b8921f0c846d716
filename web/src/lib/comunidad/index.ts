// The community store `comunidadEnVivo`: connection and presence here, friends and chat beside it.
import { avisarForo, manejarNotificacionSocket } from '../notificaciones';
import * as amigos from './amigos';
import { estado, subscribe } from './almacen';
import * as conexion from './conexion';

export type * from './tipos';
export { escucharComunidad, enviarComunidad, type MensajeComunidad } from './registro';
export { alConectar, TEXTO_APAGADA } from './conexion';
export { esperaApagada, esperaReconexion } from './tiempos';
export { partirEnlaces, enlaceSeguro, type Trozo } from './enlaces';
export { fijarSubidaAdjuntos, MAX_ABIERTOS, MAX_TEXTO, ESCRIBIENDO_MS, type ResultadoBusqueda, type SubidaAdjuntos } from './amigos';

export const comunidadEnVivo = {
  subscribe,
  estado,
  iniciar: conexion.iniciar,
  detener: conexion.detener,
  recargar: conexion.recargar,
  recargarYo: conexion.recargarYo,
  setEstado: conexion.setEstado,
  estadoManual: conexion.estadoManual,
  jugando: conexion.jugando,
  buscar: amigos.buscar,
  solicitar: amigos.solicitar,
  responder: amigos.responder,
  cancelar: amigos.cancelar,
  eliminarAmigo: amigos.eliminarAmigo,
  bloquear: amigos.bloquear,
  desbloquear: amigos.desbloquear,
  reportar: amigos.reportar,
  privacidad: amigos.privacidad,
  abrirChat: amigos.abrirChat,
  cerrarChat: amigos.cerrarChat,
  minimizar: amigos.minimizar,
  enfocar: amigos.enfocar,
  masViejos: amigos.masViejos,
  enviar: amigos.enviar,
  reintentar: amigos.reintentar,
  descartarFallido: amigos.descartarFallido,
  escribiendo: amigos.escribiendo,
  marcarLeido: amigos.marcarLeido,
  abrirPanel: amigos.abrirPanel,
  cerrarPanel: amigos.cerrarPanel,
  alternarPanel: amigos.alternarPanel,
};

// Bell notices and forum replies arrive on this socket; the notices module turns them into toasts.
conexion.manejar('notificacion', (m) => manejarNotificacionSocket(m as { notificacion?: unknown }));
conexion.manejar('foro', (m) => avisarForo(m as { hiloId?: unknown }));
