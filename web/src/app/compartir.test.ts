// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { enlaceJuego } from '../lib/marco';
import type { EntradaCatalogo } from '../lib/juegos/tipos';
import { juegoACompartir } from './serviciosMarco';
import type { Lugar } from '../lib/navegacion';

const juego = (id: string, extra: Partial<EntradaCatalogo> = {}) => ({ id, kind: 'juego', comingSoon: false, ...extra }) as EntradaCatalogo;
const LISTA = [juego('pronto', { comingSoon: true }), juego('ajeno'), juego('propio'), juego('editor', { kind: 'software' })];

describe('share target', () => {
  it.each<[string, Lugar, string | null, string | undefined]>([
    ['store with a product page open', { v: 'tienda', tipo: 'juego', ficha: 'ajeno' }, 'propio', 'ajeno'],
    ['store list', { v: 'tienda', tipo: 'juego', ficha: null }, 'propio', undefined],
    ['library with a selection', { v: 'biblioteca' }, 'editor', 'editor'],
    ['library without one: first owned that is out', { v: 'biblioteca' }, null, 'propio'],
    ['settings', { v: 'ajustes' }, 'propio', undefined],
  ])('%s', (_, lugar, elegido, esperado) => {
    expect(juegoACompartir(lugar, LISTA, elegido, ['pronto', 'propio', 'editor'])?.id).toBe(esperado);
  });

  it.each([
    [juego('glaciar-eterno'), 'es', '/juegos/glaciar-eterno'],
    [juego('editor', { kind: 'software' }), 'en', '/en/software/editor'],
    [juego('a b/c'), 'es', '/juegos/a%20b%2Fc'],
  ] as const)('page address of %o in %s', (j, idioma, ruta) => {
    expect(enlaceJuego(j, idioma).endsWith(ruta)).toBe(true);
  });
});
