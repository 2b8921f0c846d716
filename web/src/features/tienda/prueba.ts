// A catalogue entry for tests, with only what the case changes given.
import type { EntradaCatalogo } from '../../lib/juegos/tipos';

export function juego(id: string, extra: Partial<EntradaCatalogo> = {}): EntradaCatalogo {
  return {
    id,
    uuid: `u-${id}`,
    title: id,
    subtitle: '',
    genre: '',
    description: '',
    theme: 'ice',
    tag: '',
    sizeBytes: 1000,
    version: '1.0.0',
    price: '',
    featured: false,
    comingSoon: false,
    achievements: { unlocked: 0, total: 0 },
    news: [],
    rating: null,
    studio: '',
    openSource: false,
    priceCoins: 0,
    platforms: ['linux-x64'],
    requiresConnection: false,
    kind: 'juego',
    categories: [],
    googleVerified: false,
    popularity: 0,
    jam: null,
    ...extra,
  };
}
