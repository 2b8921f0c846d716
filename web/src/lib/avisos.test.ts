// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function avisos() {
  vi.resetModules();
  return import('./avisos');
}

describe('toast helper', () => {
  it.each([
    ['main page', undefined, 15_000],
    ['overlay page', 4_000, 4_000],
  ])('%s: a toast leaves after %s ms', async (_, vida, ms) => {
    const a = await avisos();
    if (vida) a.setDuracionAvisos(vida);
    const id = a.avisar('hola');
    expect(a.avisos()).toEqual([{ id, texto: 'hola', tipo: 'alerta', accion: undefined }]);
    vi.advanceTimersByTime(ms - 1);
    expect(a.avisos()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(a.avisos()).toEqual([]);
  });

  it('ids count from 1; closing one leaves the others and a second close changes nothing', async () => {
    const a = await avisos();
    const uno = a.avisar('uno', 'ok');
    const dos = a.avisar('dos');
    expect([uno, dos]).toEqual([1, 2]);
    const cambios = vi.fn();
    a.subscribe(cambios);
    a.quitar(uno);
    a.quitar(uno);
    expect(a.avisos().map((x) => x.id)).toEqual([2]);
    expect(cambios).toHaveBeenCalledTimes(1);
  });
});
