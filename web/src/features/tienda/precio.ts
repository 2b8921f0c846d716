import { locale } from '../../i18n/idioma';
import { formatoNumero } from '../../i18n/formatos';
import { t } from '../../i18n/tabla';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';

/** Coming soon, free, or the coin price as the balance shows amounts. */
export function textoPrecio(e: Pick<EntradaCatalogo, 'comingSoon' | 'priceCoins'>): string {
  if (e.comingSoon) return t().comingSoon;
  const n = Math.trunc(Number(e.priceCoins)) || 0;
  if (n <= 0) return t().free;
  return `${formatoNumero(locale()).format(n)} TVC`;
}
