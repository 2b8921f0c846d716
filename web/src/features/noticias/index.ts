// What the news feature gives the community area: its view, loaded lazily.
import { perezoso } from '../../lib/perezoso';

export const VistaNoticias = perezoso(() => import('./VistaNoticias'), 'noticias');
