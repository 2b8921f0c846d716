// The review screen's own texts that the main table does not hold.
import { crearTablaPorPantalla } from '../../i18n/idioma';

export const TEXTOS_REVISION = {
  es: {
    loadError: 'No se pudo cargar la lista de revisión:',
    empty: 'No hay builds en revisión.',
    installTest: 'Instalar para probar',
    playTest: 'Probar',
    uninstallTest: 'Desinstalar prueba',
    sealApproved: 'APROBADO',
    sealBlocked: 'BLOQUEADO',
    sealUnderReview: 'EN REVISIÓN',
    scan: 'Escaneo',
    savesInGame: 'Las partidas de la prueba quedan en su propia carpeta.',
    riskTitle: 'Antes de instalar',
    installAnyway: 'Entiendo el riesgo: instalar',
    doneTitle: 'Pruebas que ya no están en revisión',
    doneHint: 'El envío ya se resolvió: podés borrar la prueba.',
    stAprobado: 'Aprobado',
    stPublicado: 'Publicado',
    stRechazado: 'Rechazado',
    stOtro: 'Ya no está en revisión',
    deleteTest: 'Borrar prueba',
    loading: 'Cargando builds…',
    scanLimpio: 'Limpio',
    scanPendiente: 'Pendiente',
    scanInfectado: 'Malware detectado',
    scanSinEscanear: 'Sin escanear',
    scanDeshabilitado: 'Deshabilitado',
  },
  en: {
    loadError: 'Could not load the review list:',
    empty: 'There are no builds under review.',
    installTest: 'Install to test',
    playTest: 'Test',
    uninstallTest: 'Uninstall test',
    sealApproved: 'APPROVED',
    sealBlocked: 'BLOCKED',
    sealUnderReview: 'UNDER REVIEW',
    scan: 'Scan',
    savesInGame: 'The test saves stay in its own folder.',
    riskTitle: 'Before installing',
    installAnyway: 'I understand the risk: install',
    doneTitle: 'Tests no longer under review',
    doneHint: 'The submission was resolved: you can delete the test.',
    stAprobado: 'Approved',
    stPublicado: 'Published',
    stRechazado: 'Rejected',
    stOtro: 'No longer under review',
    deleteTest: 'Delete test',
    loading: 'Loading builds…',
    scanLimpio: 'Clean',
    scanPendiente: 'Pending',
    scanInfectado: 'Malware detected',
    scanSinEscanear: 'Not scanned',
    scanDeshabilitado: 'Disabled',
  },
};

export const useTextosRevision = crearTablaPorPantalla(TEXTOS_REVISION);

export const COLORES_ESCANEO: Record<string, string> = {
  limpio: '#22C55E',
  pendiente: '#7FD3FF',
  infectado: '#ff6b6b',
  sin_escanear: '#F2C14E',
  deshabilitado: '#A9B9CA',
};

const CLAVES_ESCANEO = {
  limpio: 'scanLimpio',
  pendiente: 'scanPendiente',
  infectado: 'scanInfectado',
  sin_escanear: 'scanSinEscanear',
  deshabilitado: 'scanDeshabilitado',
} as const;

type Tabla = (typeof TEXTOS_REVISION)['es'];

/** Label of a scan state; one outside the five shows as it came, in the neutral colour. */
export function etiquetaEscaneo(escaneo: string, t: Tabla): { texto: string; color: string } {
  const clave = Object.hasOwn(CLAVES_ESCANEO, escaneo) ? CLAVES_ESCANEO[escaneo as keyof typeof CLAVES_ESCANEO] : null;
  return clave ? { texto: t[clave], color: COLORES_ESCANEO[escaneo] } : { texto: escaneo || '—', color: '#A9B9CA' };
}

/** Seal of a resolved submission, upper-cased. */
export function selloResuelto(estado: string, t: Tabla): string {
  const texto =
    estado === 'aprobado' ? t.stAprobado : estado === 'publicado' ? t.stPublicado : estado === 'rechazado' ? t.stRechazado : t.stOtro;
  return texto.toUpperCase();
}
