import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { arrancar } from './arranque';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A session load that ends after ms milliseconds. */
const cargaDe = (ms: number, falla = false) =>
  vi.fn(() => new Promise<void>((ok, mal) => setTimeout(() => (falla ? mal(new Error('x')) : ok()), ms)));

function vistas() {
  const v = { app: vi.fn(), llavero: vi.fn(), reintentar: () => {} };
  v.llavero.mockImplementation((_esperando: boolean, r: () => void) => {
    v.reintentar = r;
  });
  return v;
}

describe('keyring wait at page start', () => {
  it('a store answering within 5 s never shows the keyring screen', async () => {
    const v = vistas();
    arrancar(cargaDe(4_900), v);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(v.llavero).not.toHaveBeenCalled();
    expect(v.app).toHaveBeenCalledTimes(1);
  });

  it('one answering after 8 s shows the retry form at 5 s, then the app without a press', async () => {
    const v = vistas();
    arrancar(cargaDe(8_000), v);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(v.llavero).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(v.llavero).toHaveBeenLastCalledWith(false, expect.any(Function));
    await vi.advanceTimersByTimeAsync(3_000);
    expect(v.app).toHaveBeenCalledTimes(1);
  });

  it('a failed load counts as ended', async () => {
    const v = vistas();
    arrancar(cargaDe(100, true), v);
    await vi.advanceTimersByTimeAsync(100);
    expect(v.app).toHaveBeenCalledTimes(1);
  });

  it('each Reintentar shows the waiting form and starts one more load; the app renders once', async () => {
    const v = vistas();
    const carga = vi
      .fn<() => Promise<void>>()
      .mockImplementationOnce(() => new Promise(() => {})) // the keyring never answers this one
      .mockImplementationOnce(() => new Promise(() => {}))
      .mockImplementation(() => new Promise((ok) => setTimeout(ok, 1_000)));
    arrancar(carga, v);
    await vi.advanceTimersByTimeAsync(5_000);
    v.reintentar();
    expect(v.llavero).toHaveBeenLastCalledWith(true, expect.any(Function));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(v.llavero).toHaveBeenLastCalledWith(false, expect.any(Function));
    v.reintentar();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(carga).toHaveBeenCalledTimes(3);
    expect(v.app).toHaveBeenCalledTimes(1);
    v.reintentar();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(v.app).toHaveBeenCalledTimes(1);
  });
});
