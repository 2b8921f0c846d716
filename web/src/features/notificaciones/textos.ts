import { crearTablaPorPantalla } from '../../i18n/idioma';

export const TEXTOS_NOTIFICACIONES = {
  es: {
    titulo: 'Notificaciones',
    marcarTodas: 'Marcar todas como leídas',
    vacio: 'No hay notificaciones de los últimos 30 días.',
    cargando: 'Cargando…',
    hoy: 'Hoy',
    ayer: 'Ayer',
    borrar: 'Borrar',
    aceptar: 'Aceptar',
    rechazar: 'Rechazar',
    instalarReiniciar: 'Instalar y reiniciar',
    cerrar: 'Cerrar',
    logroDesbloqueado: '¡Logro desbloqueado!',
  },
  en: {
    titulo: 'Notifications',
    marcarTodas: 'Mark all as read',
    vacio: 'No notifications in the last 30 days.',
    cargando: 'Loading…',
    hoy: 'Today',
    ayer: 'Yesterday',
    borrar: 'Delete',
    aceptar: 'Accept',
    rechazar: 'Decline',
    instalarReiniciar: 'Install and restart',
    cerrar: 'Close',
    logroDesbloqueado: 'Achievement unlocked!',
  },
};

export const useTextosNotificaciones = crearTablaPorPantalla(TEXTOS_NOTIFICACIONES);
