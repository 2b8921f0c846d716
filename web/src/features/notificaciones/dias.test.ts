// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import type { Notificacion } from '../../lib/notificaciones';
import { agruparPorDia } from './dias';

const TZ = process.env.TZ;
afterEach(() => {
  process.env.TZ = TZ;
});

const n = (id: string, fecha: string): Notificacion => ({ id, tipo: 'x', texto: '', datos: {}, cantidad: 1, leida: false, fecha });

describe('bell day groups', () => {
  it('today, yesterday and older days in list order, by the local calendar', () => {
    process.env.TZ = 'America/Argentina/Buenos_Aires';
    const ahora = Date.parse('2026-12-10T02:00:00-03:00');
    const grupos = agruparPorDia(
      [
        n('a', '2026-12-10T01:00:00-03:00'),
        n('b', '2026-12-10T00:00:00-03:00'),
        // 23:59 local of the day before, though already the 10th in UTC
        n('c', '2026-12-09T23:59:00-03:00'),
        n('d', '2026-12-08T12:00:00-03:00'),
        n('e', '2026-12-08T09:00:00-03:00'),
      ],
      ahora,
    );
    expect(grupos.map((g) => [g.cual, g.items.map((i) => i.id)])).toEqual([
      ['hoy', ['a', 'b']],
      ['ayer', ['c']],
      ['otro', ['d', 'e']],
    ]);
  });

  it('an unreadable date gets a group of its own, not today', () => {
    const grupos = agruparPorDia([n('a', 'mañana'), n('b', '')], Date.now());
    expect(grupos).toHaveLength(1);
    expect(grupos[0].cual).toBe('otro');
  });

  it('empty list, no groups', () => {
    expect(agruparPorDia([], Date.now())).toEqual([]);
  });
});
