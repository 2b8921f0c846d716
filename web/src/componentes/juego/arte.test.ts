// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import * as ajustes from '../../lib/ajustes';
import { colorInsignia, elegirPortada, estrellas, etiquetaInsignia } from './arte';

describe('stars of the generated art', () => {
  it('the same seed draws the same 26 stars; another seed moves them', () => {
    expect(estrellas(7)).toEqual(estrellas(7));
    expect(estrellas(7)).toHaveLength(26);
    expect(estrellas(8)).not.toEqual(estrellas(7));
  });

  it.each([
    // seed, star, x, y, r
    [0, 0, 276.5071169, 265.0069852, 0.6518327],
    [0, 25, 148.5971872, 162.2283236, 0.8672677],
    [99, 0, 76.8637271, 59.3782234, 0.793487],
    [99, 25, 119.5275961, 295.0476558, 1.7889772],
    // sin() is negative here: the fractional part still lands inside the picture
    [0, 7, 98.73329, undefined, 1.3037768],
  ])('seed %d star %d', (semilla, n, x, y, r) => {
    const s = estrellas(semilla)[n];
    expect(s.x).toBeCloseTo(x, 5);
    if (y !== undefined) expect(s.y).toBeCloseTo(y, 5);
    expect(s.r).toBeCloseTo(r, 5);
  });

  it('every star of many seeds lies inside the 300-unit box', () => {
    for (let semilla = -20; semilla < 80; semilla++) {
      for (const s of estrellas(semilla)) {
        expect(s.x).toBeGreaterThanOrEqual(0);
        expect(s.x).toBeLessThan(300);
        expect(s.y).toBeGreaterThanOrEqual(0);
        expect(s.y).toBeLessThan(300);
        expect(s.r).toBeGreaterThanOrEqual(0.6);
        expect(s.r).toBeLessThan(2.2);
      }
    }
  });
});

describe('picture choice by shape', () => {
  const C = 'https://x/c.png';
  const K = 'https://x/k.png';
  const B = 'https://x/b.png';
  it.each([
    ['vertical', { coverUrl: C, capsuleUrl: K, bannerUrl: B }, { url: C, entera: false }],
    ['vertical', { capsuleUrl: K, bannerUrl: B }, null],
    ['horizontal', { coverUrl: C, capsuleUrl: K, bannerUrl: B }, { url: K, entera: false }],
    ['horizontal', { coverUrl: C, bannerUrl: B }, { url: B, entera: true }],
    ['horizontal', { coverUrl: C }, { url: C, entera: true }],
    ['horizontal', {}, null],
    ['banner', { coverUrl: C, capsuleUrl: K, bannerUrl: B }, { url: B, entera: false }],
    ['banner', { coverUrl: C, capsuleUrl: K }, { url: K, entera: false }],
    ['banner', { coverUrl: C }, { url: C, entera: true }],
    ['banner', {}, null],
    ['cuadrada', { coverUrl: C, capsuleUrl: K, bannerUrl: B }, { url: B, entera: true }],
    ['cuadrada', { coverUrl: C, capsuleUrl: K }, { url: K, entera: true }],
    ['cuadrada', { coverUrl: C }, { url: C, entera: true }],
    ['cuadrada', {}, null],
  ])('%s %j', (forma, dirs, esperado) => {
    expect(elegirPortada(dirs, forma)).toEqual(esperado);
  });
});

describe('rating badge', () => {
  afterEach(() => ajustes.update({ language: 'es' }));

  it.each([
    [{ edad: 3 as const, etiqueta: 'ATP' }, 'Clasificación Tarvelan: apto para todo público', 'Tarvelan Rating: suitable for all ages', '#3fb950'],
    [{ edad: 12 as const }, 'Clasificación Tarvelan: 12 años o más', 'Tarvelan Rating: ages 12 and up', '#f2c14e'],
    [{ edad: 18 as const }, 'Clasificación Tarvelan: 18 años o más', 'Tarvelan Rating: ages 18 and up', '#e5484d'],
    [{}, 'Sin clasificar', 'Not rated', '#5b6b78'],
    [null, 'Sin clasificar', 'Not rated', '#5b6b78'],
  ])('%j', (r, es, en, color) => {
    expect(etiquetaInsignia(r)).toBe(es);
    expect(colorInsignia(r)).toBe(color);
    ajustes.update({ language: 'en' });
    expect(etiquetaInsignia(r)).toBe(en);
  });
});
