import { describe, expect, it } from 'vitest';
import type { Amigo } from '../../lib/comunidad';
import { secciones } from './Panel';

const amigo = (usuario: string, estado: string, extra: Partial<Amigo> = {}): Amigo => ({
  id: `u-${usuario}`,
  usuario,
  avatar: null,
  presencia: { estado, juego: null },
  noLeidos: 0,
  ...extra,
});

const nombres = (s: ReturnType<typeof secciones>) =>
  Object.fromEntries(Object.entries(s).map(([k, l]) => [k, l.map((a) => a.usuario)]));

describe('the friends list in sections', () => {
  it('follows each new list the community store makes, and gives the same list the same sections', () => {
    const lista = [amigo('bruno', 'desconectado'), amigo('Ana', 'conectado'), amigo('ciro', 'conectado', { presencia: { estado: 'conectado', juego: { slug: 'x', nombre: 'X' } } })];
    const s = secciones(lista);
    expect(nombres(s)).toEqual({ jugando: ['ciro'], conectados: ['Ana'], desconectados: ['bruno'] });
    expect(secciones(lista)).toBe(s);
    // A presence and an unread message arrive: the store answers a new array.
    const despues = lista.map((a) => (a.usuario === 'bruno' ? { ...a, presencia: { estado: 'ausente', juego: null }, noLeidos: 2 } : a));
    expect(nombres(secciones(despues))).toEqual({ jugando: ['ciro'], conectados: ['bruno', 'Ana'], desconectados: [] });
  });
});
