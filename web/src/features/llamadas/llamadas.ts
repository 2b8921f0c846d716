// The page's one call store, on the real browser, socket, REST client and shell.
import { useSyncExternalStore } from 'react';
import { escucharComunidad, enviarComunidad } from '../../lib/comunidad/registro';
import { esPaginaOverlay, notifEscritorio } from '../../lib/notificaciones';
import { avisar } from '../../lib/avisos';
import * as puente from '../../lib/puente';
import { pedir } from '../../lib/rest';
import * as sesion from '../../lib/sesion';
import * as conectividad from '../../lib/conectividad';
import { comunidadEnVivo } from '../../lib/comunidad';
import { gruposChat } from '../grupos';
import { agregarFuente, directorio } from './directorio';
import { crearServicioLlamadas } from './servicio';
import type { Medios } from './tipos';

/** Debian's web view is built without WebRTC: there calls go through the shell's engine. */
export const hayWebrtc = () => typeof RTCPeerConnection === 'function';

let contexto: AudioContext | null = null;
function audio(): AudioContext | null {
  if (!contexto) {
    try {
      contexto = new AudioContext();
    } catch {
      return null;
    }
  }
  if (contexto.state === 'suspended') contexto.resume().catch(() => {});
  return contexto;
}

export const llamadas = crearServicioLlamadas({
  yo: () => {
    const u = sesion.get()?.user;
    return u ? { id: u.id, usuario: u.username } : null;
  },
  nombres: {
    amigo: (id) => directorio().amigo(id),
    miembro: (id) => directorio().miembro(id),
    grupo: (id) => directorio().grupo(id),
  },
  pedir: (ruta, opciones) => pedir(ruta, opciones),
  enviar: enviarComunidad,
  escuchar: escucharComunidad,
  medios: () => (navigator.mediaDevices as Medios | undefined) ?? null,
  webrtc: hayWebrtc,
  crearConexion: (config) => (hayWebrtc() ? new RTCPeerConnection(config) : null),
  crearAudio: () => new Audio(),
  audio,
  sinServidor: () => conectividad.estaOffline() && !conectividad.esManual(),
  senal: {
    activa: () => comunidadEnVivo.estado().conexion === 'conectado',
    subscribe: comunidadEnVivo.subscribe,
  },
  avisar: (texto, tipo = 'alerta') => void avisar(texto, tipo),
  notificar: (titulo, texto, accion) => notifEscritorio.nativa(titulo, texto, accion),
  shell: {
    en: puente.enShell,
    overlay: esPaginaOverlay,
    invoke: (cmd, args) => puente.invoke(cmd, args),
    canal: puente.canal,
    listen: (evento, h) => puente.listen(evento, h),
    emit: puente.emit,
  },
});

export function useLlamadas() {
  return useSyncExternalStore(llamadas.subscribe, llamadas.estado);
}

/** Calls work here: the browser's WebRTC or the shell's call engine (known once its probe answers). */
export function useDisponible() {
  return useSyncExternalStore(llamadas.alCambiarDisponible, llamadas.disponible);
}

export function usePantallaRemota() {
  return useSyncExternalStore(llamadas.alCambiarPantalla, llamadas.pantallaRemota);
}

export function useDirectorio() {
  const d = directorio();
  useSyncExternalStore(d.subscribe, () => JSON.stringify(d.permisos()));
  return d;
}

// Group names and members' names come from the groups store.
agregarFuente({
  grupo: (id) => {
    const e = gruposChat.estado();
    return e.grupos.find((g) => g.id === id)?.nombre ?? e.detalles[id]?.nombre;
  },
  miembro: (id) => {
    for (const d of Object.values(gruposChat.estado().detalles)) {
      const m = d.miembros.find((x) => x.id === id);
      if (m) return m.usuario;
    }
    return undefined;
  },
  subscribe: gruposChat.subscribe,
});

// Friends' names and the own record's call features come from the community store.
agregarFuente({
  amigo: (id) => comunidadEnVivo.estado().amigos.find((a) => a.id === id)?.usuario,
  permisos: () => {
    const yo = comunidadEnVivo.estado().yo;
    return yo ? { llamadas: yo.llamadas === true, pantalla: yo.pantalla === true } : null;
  },
  subscribe: comunidadEnVivo.subscribe,
});
