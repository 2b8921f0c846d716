// Build values; the native build passes the same ones it compiles in (CMake cache values).
function sinBarraFinal(s: string): string {
  return s.endsWith('/') ? s.slice(0, -1) : s;
}

export const API_BASE = sinBarraFinal(import.meta.env.VITE_API_BASE || 'https://api.tarvelan.com');
export const PORTAL_HOST = import.meta.env.VITE_PORTAL_HOST || 'panel.tarvelan.com';
export const VERSION = import.meta.env.VITE_VERSION || '1.26.0';
export const SOPORTE = 'soporte@tarvelan.com';

// A loopback portal (stand-in mode) has no certificate.
const portalLocal = /^(127\.0\.0\.1|localhost)(:\d+)?$/.test(PORTAL_HOST);
export const PORTAL = `${portalLocal ? 'http' : 'https'}://${PORTAL_HOST}`;
