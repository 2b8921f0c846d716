// Public face of notifications: the store behind the bell, toasts, friend activity cards,
// achievement toasts, the desktop-notification gate, preferences and sounds.
import './depuracion';

export type { Amigo, Destino, Notificacion, Presencia } from './tipos';
export { notificaciones, podar, visibles, normalizar, CLAVE_LOCALES } from './almacen';
export { accionCampana, categoria, icono, insignia, textoCampana, type AccionCampana, type Icono } from './campana';
export {
  amigoSilenciado,
  esPaginaOverlay,
  estaJugando,
  notifEscritorio,
  pasaNoMolestar,
  setJugando,
  silenciarAmigo,
} from './compuertas';
export {
  avisarForo,
  avisarMensaje,
  avisarMensajeDirecto,
  avisarMensajeGrupo,
  avisarPresencia,
  avisarSolicitud,
  cortar,
  manejarNotificacionSocket,
  vistaPrevia,
  type MensajeVista,
} from './fuentes';
export { fijarGanchos, ganchos, subscribe as alCambiarGanchos, type Ganchos } from './ganchos';
export { rareza, toastsLogro, type DatosLogro, type ToastLogro } from './logros';
export { crearNavegador, type DependenciasNavegador, type NavegacionAvisos } from './navegador';
export { sonarLogro, sonarMensaje, sonarTarjeta } from './sonidos';
export { cambioPresencia, clasificarPresencia, tarjetasAmigos, type TarjetaAmigo, type TipoTarjeta } from './tarjetas';
export { avisar, avisos, quitar as cerrarAviso, setDuracionAvisos } from '../avisos';
