// The maker's web portal opened from the sidebar: a one-use code from the API, then the shell's
// portal window (or a browser tab outside the shell).
import { elegir } from '../../i18n/idioma';
import { avisar } from '../../lib/avisos';
import { PORTAL } from '../../lib/config';
import { aTexto, enShell, invoke } from '../../lib/puente';
import { pedir } from '../../lib/rest';

export type SeccionPortal = 'estadisticas' | 'jams';

export const tipoPortal = (rol: string | undefined): 'admin' | 'portal' | null =>
  rol === 'admin' ? 'admin' : rol === 'dev' ? 'portal' : null;

/** An administrator's panel opens the admin portal; a section opens the ordinary one unless forced. */
export const esAdmin = (tipo: 'admin' | 'portal', ir: SeccionPortal | null, forzarAdmin: boolean) =>
  tipo === 'admin' && (ir === null || forzarAdmin);

export function direccionPortal(codigo: string, admin: boolean, ir: SeccionPortal | null): string {
  const seccion = ir ? `&ir=${encodeURIComponent(ir)}` : '';
  return `${PORTAL}${admin ? '/portal/admin' : '/portal'}#panel=${encodeURIComponent(codigo)}${seccion}`;
}

export async function abrirPortal(rol: string | undefined, ir: SeccionPortal | null = null, forzarAdmin = false): Promise<void> {
  const tipo = tipoPortal(rol);
  if (!tipo) return;
  try {
    const r = await pedir<{ codigo?: unknown }>('/auth/panel/codigo', { method: 'POST', body: '{}' });
    const codigo = r?.codigo;
    if (typeof codigo !== 'string' || !codigo) throw new Error('');
    const admin = esAdmin(tipo, ir, forzarAdmin);
    if (enShell()) await invoke('panel_abrir', { codigo, admin, ir });
    else window.open(direccionPortal(codigo, admin, ir), '_blank', 'noopener,noreferrer');
  } catch (e) {
    const texto = aTexto(e);
    avisar(texto || elegir('No se pudo abrir el panel.', 'Could not open the panel.'), 'alerta');
  }
}
