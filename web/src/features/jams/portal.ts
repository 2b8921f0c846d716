// The maker's portal window for jam teams: a one-use code from the server, then the shell opens it.
import { abrirExterno } from '../../lib/enlaces';
import { PORTAL } from '../../lib/config';
import { enShell, invoke } from '../../lib/puente';
import { json, pedir } from '../../lib/rest';

export async function abrirPortal(rol: string | undefined, ir: 'jams' | null): Promise<void> {
  try {
    if (!enShell()) {
      abrirExterno(`${PORTAL}/${ir ?? ''}`);
      return;
    }
    const { codigo } = await pedir<{ codigo: string }>('/auth/panel/codigo', { method: 'POST', body: json({}) });
    await invoke('panel_abrir', { codigo, admin: rol === 'admin', ...(ir ? { ir } : {}) });
  } catch (e) {
    console.warn('[Tarvelan] portal:', e);
  }
}
