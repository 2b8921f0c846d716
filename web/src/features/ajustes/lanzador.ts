// The program's own facts the about card shows, and its update check, from the self-updater.
import * as autoactualizacion from '../autoactualizacion';
import { integracionEscritorio } from '../escritorio';

export { INSTANTE_COMPILACION, versionApp } from '../../lib/version';
export type { ResultadoBusqueda } from '../autoactualizacion';

export const notasDe = (version: string): string | null => autoactualizacion.notasDe(version)?.notas || null;

/** A manual check; the card tells its outcome itself (an update also shows the update notice). */
export const buscarActualizacion = () => autoactualizacion.buscar(true);

export const descripcionSistema = () => integracionEscritorio.descripcionSistema();

export const enviarAjustesNativos = () => integracionEscritorio.enviarAjustesNativos();
