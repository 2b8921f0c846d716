// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { haceComentario, haceForo } from './fechas';

const AHORA = Date.parse('2026-03-10T12:00:00Z');
const antes = (s: number) => new Date(AHORA - s * 1000).toISOString();

describe('relative times', () => {
  it.each([
    [59, 'recién', 'just now'],
    [60, 'hace 1 min', '1 min ago'],
    [3599, 'hace 59 min', '59 min ago'],
    [3600, 'hace 1 h', '1 h ago'],
    [86_399, 'hace 23 h', '23 h ago'],
    [86_400, 'ayer', 'yesterday'],
    [172_800, '8 de mar de 2026', 'Mar 8, 2026'],
    [-30, 'recién', 'just now'],
  ])('forum, %i s ago', (s, es, en) => {
    expect(haceForo(antes(s), 'es', AHORA).replace('.', '')).toBe(es);
    expect(haceForo(antes(s), 'en', AHORA)).toBe(en);
  });

  it.each([
    [29, 'recién'],
    [30, 'hace 1 min'],
    [59 * 60 + 29, 'hace 59 min'],
    [59 * 60 + 30, 'hace 1 h'],
    [23.5 * 3600, '9 de mar de 2026'],
  ])('news comment, %i s ago', (s, es) => {
    expect(haceComentario(antes(s), 'es', AHORA).replace('.', '')).toBe(es);
  });
});
