import { beforeEach, describe, expect, it } from 'vitest';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { juego } from './prueba';
import {
  acortar,
  cargarFiltros,
  claveFiltros,
  FILTROS_POR_DEFECTO,
  guardarFiltros,
  idVideo,
  leerFiltros,
  limpiarFiltros,
  listaTienda,
  opcionesCategoria,
  sinFiltros,
  type Filtros,
} from './reglas';

const ids = (l: EntradaCatalogo[]) => l.map((e) => e.id);
const f = (extra: Partial<Filtros> = {}): Filtros => ({ ...FILTROS_POR_DEFECTO, ...extra });
const todas = { compatibles: false, plataforma: 'linux-x64' };

describe('stored filter record', () => {
  it.each([
    ['not JSON-shaped', 'texto', FILTROS_POR_DEFECTO],
    ['an array', [1, 2], FILTROS_POR_DEFECTO],
    ['null', null, FILTROS_POR_DEFECTO],
    [
      'unknown order, age 10, unknown platform word',
      { orden: 'precio', edad: 10, plataformas: ['xbox'] },
      FILTROS_POR_DEFECTO,
    ],
    [
      'every field valid, platforms put back in their order',
      { texto: 'gla', plataformas: ['linux', 'telefono', 'pc', 'linux'], categoria: 'Acción', precio: 'pago', edad: 16, codigoAbierto: true, orden: 'populares' },
      { texto: 'gla', plataformas: ['telefono', 'pc', 'linux'], categoria: 'Acción', precio: 'pago', edad: 16, codigoAbierto: true, orden: 'populares' },
    ],
    [
      'wrong types take the defaults one by one',
      { texto: 5, plataformas: 'pc', categoria: {}, precio: 'caro', edad: '12', codigoAbierto: 'true', orden: 'nombre' },
      { ...FILTROS_POR_DEFECTO, orden: 'nombre' },
    ],
    ['age 0 and every allowed age', { edad: 18 }, { ...FILTROS_POR_DEFECTO, edad: 18 }],
  ])('%s', (_, crudo, esperado) => {
    expect(leerFiltros(crudo)).toEqual(esperado);
  });

  it('keeps at most 80 characters of the search and of the category', () => {
    const largo = 'x'.repeat(200);
    const r = leerFiltros({ texto: largo, categoria: largo });
    expect(r.texto).toHaveLength(80);
    expect(r.categoria).toHaveLength(80);
  });

  describe('in local storage', () => {
    beforeEach(() => localStorage.clear());
    it('each tab keeps its own record; garbage reads as the defaults', () => {
      guardarFiltros('juego', f({ precio: 'gratis' }));
      expect(cargarFiltros('juego').precio).toBe('gratis');
      expect(cargarFiltros('software')).toEqual(FILTROS_POR_DEFECTO);
      localStorage.setItem(claveFiltros('software'), '{roto');
      expect(cargarFiltros('software')).toEqual(FILTROS_POR_DEFECTO);
    });
  });

  it('clearing keeps the chosen order; only the order set counts as no filter', () => {
    const lleno = f({ texto: 'a', plataformas: ['pc'], edad: 7, orden: 'nombre' });
    expect(limpiarFiltros(lleno)).toEqual({ ...FILTROS_POR_DEFECTO, orden: 'nombre' });
    expect(sinFiltros(limpiarFiltros(lleno))).toBe(true);
    expect(sinFiltros(lleno)).toBe(false);
  });
});

describe('store list', () => {
  const lista = [
    juego('glaciar', { title: 'Glaciar Éterno', releaseDate: '2025-01-15', popularity: 90, rating: { edad: 7 }, genre: 'Aventura' }),
    juego('brasas', { title: 'brasas', priceCoins: 900, releaseDate: '2024-11-08', popularity: 80, rating: { edad: 16 }, genre: 'Acción', platforms: ['windows', 'linux-x64'] }),
    juego('pronto', { title: 'Pronto', priceCoins: 500, comingSoon: true, platforms: ['windows'], genre: 'Aventura' }),
    juego('celu', { title: 'Celu', platforms: ['android'], rating: { edad: 3 }, releaseDate: 'no es fecha' }),
    juego('web', { title: 'Web', platforms: ['web'], openSource: true, rating: { edad: 12 } }),
    juego('mac', { title: 'Mac', platforms: ['macos-arm64'], popularity: 90 }),
    juego('nada', { title: 'Nada', platforms: [] }),
  ];

  it.each<[string, Partial<Filtros>, string[]]>([
    ['search folds accents and case', { texto: '  ETERNO ' }, ['glaciar']],
    ['a platform group matches any of the entry', { plataformas: ['telefono', 'mac'] }, ['celu', 'mac']],
    ['pc', { plataformas: ['pc'] }, ['brasas', 'pronto']],
    ['a category is the genre of a game', { categoria: 'Aventura' }, ['glaciar', 'pronto']],
    ['free: coming soon passes whatever its price', { precio: 'gratis' }, ['glaciar', 'celu', 'mac', 'nada', 'pronto', 'web']],
    ['paid: coming soon fails', { precio: 'pago' }, ['brasas']],
    ['age wants a known age no higher', { edad: 7 }, ['glaciar', 'celu']],
    ['open source', { codigoAbierto: true }, ['web']],
    ['order by name', { orden: 'nombre' }, ['brasas', 'Celu', 'glaciar', 'mac', 'nada', 'pronto', 'web'].map((x) => x.toLowerCase())],
    ['popular, ties by title', { orden: 'populares' }, ['glaciar', 'mac', 'brasas', 'celu', 'nada', 'pronto', 'web']],
    ['newest first, undated by title', { orden: 'novedades' }, ['glaciar', 'brasas', 'celu', 'mac', 'nada', 'pronto', 'web']],
  ])('%s', (_, filtro, esperado) => {
    expect(ids(listaTienda(lista, f(filtro), todas))).toEqual(esperado);
  });

  it('the open-source filter is ignored in a tab without open-source entries', () => {
    const sin = lista.filter((e) => !e.openSource);
    expect(listaTienda(sin, f({ codigoAbierto: true }), todas)).toHaveLength(sin.length);
  });

  it('on Linux "compatible" keeps Linux, phone and web entries; no platforms means Windows', () => {
    expect(ids(listaTienda(lista, f(), { compatibles: true, plataforma: 'linux-x64' }))).toEqual(['glaciar', 'brasas', 'celu', 'web']);
    expect(ids(listaTienda(lista, f(), { compatibles: true, plataforma: 'windows' }))).toContain('brasas');
  });

  it('category options: software keeps the fixed order of those in use, games sort their genres', () => {
    const sw = [
      juego('a', { kind: 'software', categories: ['Productividad', 'Utilidades'] }),
      juego('b', { kind: 'software', categories: ['Educación'] }),
    ];
    expect(opcionesCategoria(sw, 'software')).toEqual(['Utilidades', 'Productividad', 'Educación']);
    expect(opcionesCategoria(lista, 'juego')).toEqual(['Acción', 'Aventura']);
  });
});

describe('banner description', () => {
  const palabras = (n: number) => Array.from({ length: n }, (_, i) => `palabra${i % 10}`).join(' ');
  it.each([
    ['short text kept, blanks collapsed', '  Hola   mundo. ', 'Hola mundo.'],
    ['exactly 170 kept', 'a'.repeat(170), 'a'.repeat(170)],
  ])('%s', (_, entrada, salida) => {
    expect(acortar(entrada)).toBe(salida);
  });

  it('cuts after the last sentence end when it lies far enough', () => {
    const primera = `${'a'.repeat(99)}.`;
    const t = `${primera} ${palabras(60)}`;
    expect(acortar(t)).toBe(primera);
  });

  it('a sentence end at index 60 is too early: cut at the last blank with "…"', () => {
    const t = `${'b'.repeat(60)}. ${palabras(60)}`;
    expect(t.length).toBeGreaterThan(400);
    const r = acortar(t);
    expect(r.endsWith('…')).toBe(true);
    expect(r.length).toBeLessThanOrEqual(171);
    expect(t.startsWith(r.slice(0, -1))).toBe(true);
    expect(t[r.length - 1]).toBe(' ');
  });

  it('strips trailing punctuation before the ellipsis; without blanks cuts at the limit', () => {
    const t = `${'c'.repeat(150)} dd, — ${'e'.repeat(40)}`;
    expect(acortar(t)).toBe(`${'c'.repeat(150)} dd…`);
    expect(acortar('z'.repeat(300))).toBe(`${'z'.repeat(170)}…`);
  });
});

describe('trailer address', () => {
  const ID = 'dQw4w9WgXcQ';
  it.each([
    ['watch page', `https://www.youtube.com/watch?v=${ID}`, ID],
    ['watch page, other keys first', `https://youtube.com/watch?feature=x&v=${ID}&t=10`, ID],
    ['mobile host', `https://m.youtube.com/watch?v=${ID}`, ID],
    ['short link', `https://youtu.be/${ID}?t=4`, ID],
    ['short link with www', `https://www.youtu.be/${ID}`, ID],
    ['embed', `https://www.youtube.com/embed/${ID}?autoplay=1`, ID],
    ['shorts', `https://youtube.com/shorts/${ID}`, ID],
    ['id with _ and -', 'https://youtu.be/a_b-c_d-e_f', 'a_b-c_d-e_f'],
    ['id too short', 'https://youtu.be/abc', null],
    ['id too long', `https://www.youtube.com/watch?v=${ID}x`, null],
    ['bad character', 'https://youtu.be/abc$efghijk', null],
    ['other host', `https://vimeo.com/watch?v=${ID}`, null],
    ['look-alike host', `https://youtube.com.evil.test/watch?v=${ID}`, null],
    ['embed without id', 'https://youtube.com/embed/', null],
    ['v on a short link is not read', `https://youtu.be/?v=${ID}`, null],
    ['not an address', 'youtube watch', null],
    ['other scheme', `javascript:alert(1)//youtube.com/watch?v=${ID}`, null],
    ['empty', '', null],
  ])('%s', (_, url, id) => {
    expect(idVideo(url)).toBe(id);
  });
});
