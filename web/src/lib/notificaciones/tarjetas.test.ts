// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clasificarPresencia, REGRESO_RAPIDO_MS } from './tarjetas';
import type { Presencia } from './tipos';

const fuera: Presencia = { estado: 'desconectado', juego: null };
const dentro: Presencia = { estado: 'conectado', juego: null };
const ausente: Presencia = { estado: 'ausente', juego: null };
const jugando = (slug: string): Presencia => ({ estado: 'conectado', juego: { slug, nombre: slug.toUpperCase() } });

describe('presence classification', () => {
  const AHORA = 10_000_000;
  const casos: [string, Presencia | null, Presencia, number | undefined, string | null][] = [
    ['signs in, never seen leaving', fuera, dentro, undefined, 'conexion'],
    ['signs in straight into a game', fuera, jugando('glaciar'), undefined, 'juego'],
    ['back 4:59 after leaving', fuera, dentro, AHORA - REGRESO_RAPIDO_MS + 1000, null],
    ['back exactly 5 minutes after leaving', fuera, dentro, AHORA - REGRESO_RAPIDO_MS, 'conexion'],
    ['back into a game within 5 minutes', fuera, jugando('glaciar'), AHORA - 1000, null],
    ['signs out', dentro, fuera, undefined, 'desconexion'],
    ['signs out from a game', jugando('glaciar'), fuera, undefined, 'desconexion'],
    ['starts a game', dentro, jugando('glaciar'), undefined, 'juego'],
    ['switches game', jugando('glaciar'), jugando('faro'), undefined, 'juego'],
    ['same game, goes away', jugando('glaciar'), { ...jugando('glaciar'), estado: 'ausente' }, undefined, null],
    ['stops playing', jugando('glaciar'), dentro, undefined, null],
    ['goes away', dentro, ausente, undefined, null],
    ['stays offline', fuera, fuera, undefined, null],
    ['no previous presence, playing', null, jugando('glaciar'), undefined, 'juego'],
  ];
  it.each(casos)('%s', (_, antes, despues, salida, tipo) => {
    expect(clasificarPresencia(antes, despues, salida, AHORA)).toBe(tipo);
  });
});

describe('friend activity cards', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-01T12:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  async function modulos() {
    vi.resetModules();
    const t = await import('./tarjetas');
    const s = await import('./sonidos');
    const tonos: string[] = [];
    s.fijarContextoAudio(() => {
      tonos.push('tono');
      throw new Error('sin audio en la prueba');
    });
    return { ...t, tonos };
  }
  const amigo = (n: number) => ({ id: `u${n}`, usuario: `amigo${n}` });

  it('three sign-ins within 2.5 s, then a fourth and a fifth: the newest card counts 2, then 3, silently', async () => {
    const { tarjetasAmigos, tonos } = await modulos();
    for (const n of [1, 2, 3]) {
      tarjetasAmigos.agregar('conexion', amigo(n), `amigo${n} inició sesión`, null);
      vi.advanceTimersByTime(500);
    }
    expect(tonos).toHaveLength(3);
    tarjetasAmigos.agregar('conexion', amigo(4), 'amigo4 inició sesión', null);
    let l = tarjetasAmigos.tarjetas();
    expect(l.map((t) => t.tipo)).toEqual(['conexion', 'conexion', 'grupo']);
    expect(l[2]).toMatchObject({ id: 3, amigo: null, portada: null, cuantos: 2, texto: '2 amigos se conectaron' });
    tarjetasAmigos.agregar('conexion', amigo(5), 'amigo5 inició sesión', null);
    l = tarjetasAmigos.tarjetas();
    expect(l[2]).toMatchObject({ id: 3, cuantos: 3, texto: '3 amigos se conectaron' });
    expect(tonos).toHaveLength(3);
  });

  it('a fourth sign-in 3 s after the third card adds a card and drops the oldest', async () => {
    const { tarjetasAmigos, tonos } = await modulos();
    for (const n of [1, 2, 3]) tarjetasAmigos.agregar('conexion', amigo(n), `t${n}`, null);
    vi.advanceTimersByTime(3000);
    tarjetasAmigos.agregar('conexion', amigo(4), 't4', null);
    expect(tarjetasAmigos.tarjetas().map((t) => t.id)).toEqual([2, 3, 4]);
    expect(tonos).toHaveLength(4);
  });

  it('a merged card lives 5 s from its last update; the others leave on their own time', async () => {
    const { tarjetasAmigos } = await modulos();
    for (const n of [1, 2, 3]) tarjetasAmigos.agregar('conexion', amigo(n), `t${n}`, null);
    vi.advanceTimersByTime(2000);
    tarjetasAmigos.agregar('conexion', amigo(4), 't4', null);
    vi.advanceTimersByTime(3000);
    expect(tarjetasAmigos.tarjetas().map((t) => t.id)).toEqual([3]);
    vi.advanceTimersByTime(1999);
    expect(tarjetasAmigos.tarjetas()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(tarjetasAmigos.tarjetas()).toEqual([]);
  });

  it('fewer than three cards, or a game card, never merge', async () => {
    const { tarjetasAmigos } = await modulos();
    tarjetasAmigos.agregar('conexion', amigo(1), 't1', null);
    tarjetasAmigos.agregar('conexion', amigo(2), 't2', null);
    tarjetasAmigos.agregar('juego', amigo(3), 't3', 'https://x/portada.png');
    tarjetasAmigos.agregar('juego', amigo(4), 't4', null);
    expect(tarjetasAmigos.tarjetas().map((t) => t.tipo)).toEqual(['conexion', 'juego', 'juego']);
    expect(tarjetasAmigos.tarjetas()[1].portada).toBe('https://x/portada.png');
  });

  it('closing a card removes it and its timer', async () => {
    const { tarjetasAmigos } = await modulos();
    tarjetasAmigos.agregar('desconexion', amigo(1), 't1', null);
    const cambios = vi.fn();
    tarjetasAmigos.subscribe(cambios);
    tarjetasAmigos.cerrar(1);
    tarjetasAmigos.cerrar(1);
    expect(tarjetasAmigos.tarjetas()).toEqual([]);
    expect(cambios).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(5000);
    expect(cambios).toHaveBeenCalledTimes(1);
  });
});
