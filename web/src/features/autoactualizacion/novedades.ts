// The "updated" toast of the first start after an update.
import { rellenar } from '../../i18n/idioma';
import { t } from '../../i18n/tabla';
import { avisar } from '../../lib/avisos';
import { versionNueva } from '../../lib/version';

export const ESPERA_DESPLAZAR_MS = 80;
// The settings view loads lazily: on its first opening the card may come later than 80 ms.
const INTENTOS_DESPLAZAR = 40;

/** Opens the settings and, once they are drawn, scrolls to the about card. */
export function irANovedades(abrirAjustes: () => void): void {
  abrirAjustes();
  let intentos = 0;
  const desplazar = () => {
    const tarjeta = document.getElementById('acerca');
    if (tarjeta) tarjeta.scrollIntoView({ behavior: 'smooth' });
    else if (++intentos < INTENTOS_DESPLAZAR) setTimeout(desplazar, ESPERA_DESPLAZAR_MS);
  };
  setTimeout(desplazar, ESPERA_DESPLAZAR_MS);
}

export async function avisarNovedades(abrirAjustes: () => void): Promise<void> {
  const v = await versionNueva();
  if (!v) return;
  const textos = t();
  avisar(rellenar(textos.updatedTo, { v }), 'ok', { texto: textos.seeWhatsNew, hacer: () => irANovedades(abrirAjustes) });
}
