// Groups and attachments ride on the community store: the group screens see friends, requests
// and the dock through this seam, and direct messages upload their files with the attachments'
// upload.
import { comunidadEnVivo, fijarSubidaAdjuntos, type Adjunto } from '../../lib/comunidad';
import { adjuntoLocal, subirAdjunto, tipoDe } from '../adjuntos';
import { fijarComunidad, type Comunidad } from '../grupos';

let hecho = false;

export function conectarGrupos(): void {
  if (hecho) return;
  hecho = true;
  const e = comunidadEnVivo.estado;
  const c: Comunidad = {
    subscribe: comunidadEnVivo.subscribe,
    yo: () => {
      const yo = e().yo;
      return yo ? { id: yo.id, usuario: yo.usuario } : null;
    },
    activo: () => e().activo,
    plegado: () => e().minimizado,
    abiertos: () => e().abiertos,
    abrir: (id) => comunidadEnVivo.abrirChat(id),
    cerrar: (id) => comunidadEnVivo.cerrarChat(id),
    amigos: () => e().amigos,
    enviadas: () => e().enviadas.map((s) => ({ id: s.id, usuarioId: s.usuario.id })),
    recibidas: () => e().recibidas.map((s) => ({ id: s.id, usuarioId: s.usuario.id })),
    solicitar: (id) => comunidadEnVivo.solicitar(id),
    aceptar: (id) => comunidadEnVivo.responder(id, true),
    maxMB: () => e().yo?.adjuntos?.maxMB ?? null,
  };
  fijarComunidad(c);
  // The groups list loads once the own profile is known (the seam asks on each hand-over).
  let conPerfil = false;
  comunidadEnVivo.subscribe(() => {
    const ahora = !!e().yo;
    if (ahora && !conPerfil) fijarComunidad(c);
    conPerfil = ahora;
  });
  fijarSubidaAdjuntos({
    subir: (destino, archivo) => subirAdjunto(destino, archivo),
    local: (archivo) => adjuntoLocal(archivo, tipoDe(archivo.type)) as unknown as Adjunto,
  });
}
