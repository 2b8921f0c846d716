// Groups and attachments ride on the community store: the groups store sees the dock through
// this, and direct messages upload their files with the attachments' upload.
import { comunidadEnVivo, fijarSubidaAdjuntos, type Adjunto } from '../../lib/comunidad';
import { tipoDe } from '../adjuntos/reglas';
import { subirAdjunto } from '../adjuntos/subida';
import { adjuntoLocal } from '../adjuntos/tipos';
import { conectarMuelle } from '../grupos/almacen';

let hecho = false;

export function conectarGrupos(): void {
  if (hecho) return;
  hecho = true;
  const e = comunidadEnVivo.estado;
  const muelle = {
    yo: () => {
      const yo = e().yo;
      return yo ? { id: yo.id, usuario: yo.usuario } : null;
    },
    activo: () => e().activo,
    plegado: () => e().minimizado,
    abiertos: () => e().abiertos,
    abrir: (id: string) => comunidadEnVivo.abrirChat(id),
    cerrar: (id: string) => comunidadEnVivo.cerrarChat(id),
  };
  conectarMuelle(muelle);
  // The groups list loads once the own profile is known.
  let conPerfil = false;
  comunidadEnVivo.subscribe(() => {
    const ahora = !!e().yo;
    if (ahora && !conPerfil) conectarMuelle(muelle);
    conPerfil = ahora;
  });
  fijarSubidaAdjuntos({
    subir: (destino, archivo) => subirAdjunto(destino, archivo),
    local: (archivo) => adjuntoLocal(archivo, tipoDe(archivo.type)) as unknown as Adjunto,
  });
}
