import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as c from './conectividad';

// The probe's answer is switched per test; timers are fake so 30 s pass at once.
let responde = true;
const sondeos = vi.fn();

beforeEach(() => {
  vi.useFakeTimers();
  responde = true;
  sondeos.mockReset();
  vi.stubGlobal('fetch', async (url: string) => {
    sondeos(url);
    if (!responde) throw new TypeError('Failed to fetch');
    return new Response('{}', { status: 200 });
  });
  c.reiniciarParaPruebas();
});
afterEach(() => {
  c.reiniciarParaPruebas();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('connectivity', () => {
  it('a failed probe goes offline, re-probes every 30 s and comes back when the server answers', async () => {
    const idas = vi.fn();
    const vueltas = vi.fn();
    c.alIrse(idas);
    c.alVolver(vueltas);
    responde = false;
    expect(await c.comprobar()).toBe(false);
    expect(c.estaOffline()).toBe(true);
    expect(idas).toHaveBeenCalledTimes(1);
    expect(sondeos).toHaveBeenCalledTimes(1);
    expect(sondeos.mock.calls[0][0]).toMatch(/\/health$/);

    await vi.advanceTimersByTimeAsync(29_999);
    expect(sondeos).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sondeos).toHaveBeenCalledTimes(2);

    responde = true;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(c.estaOffline()).toBe(false);
    expect(vueltas).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(sondeos).toHaveBeenCalledTimes(3);
  });

  it('manual offline never re-probes until volver', async () => {
    c.pasarSinConexion();
    expect([c.estaOffline(), c.esManual()]).toEqual([true, true]);
    expect(await c.comprobar()).toBe(false);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(sondeos).not.toHaveBeenCalled();
    expect(await c.volver()).toBe(true);
    expect([c.estaOffline(), c.esManual()]).toEqual([false, false]);
    expect(sondeos).toHaveBeenCalledTimes(1);
  });

  it('going manual while already offline stops the re-probe and still notifies', async () => {
    responde = false;
    await c.comprobar();
    const avisos = vi.fn();
    c.subscribe(avisos);
    c.pasarSinConexion();
    expect(avisos).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(90_000);
    expect(sondeos).toHaveBeenCalledTimes(1);
  });

  it('concurrent callers share one probe; a failing back-online callback does not stop the others', async () => {
    responde = false;
    await c.comprobar();
    responde = true;
    const otro = vi.fn();
    const aviso = vi.spyOn(console, 'warn').mockImplementation(() => {});
    c.alVolver(() => {
      throw new Error('roto');
    });
    c.alVolver(otro);
    const [a, b] = await Promise.all([c.comprobar(), c.comprobar()]);
    expect([a, b]).toEqual([true, true]);
    expect(sondeos).toHaveBeenCalledTimes(2);
    expect(otro).toHaveBeenCalledTimes(1);
    expect(aviso).toHaveBeenCalledWith('[Tarvelan] al volver la conexión:', expect.any(Error));
  });

  it('caida probes only while online; setting the same state again does nothing', async () => {
    const avisos = vi.fn();
    c.subscribe(avisos);
    c.caida();
    await vi.advanceTimersByTimeAsync(0);
    expect(sondeos).toHaveBeenCalledTimes(1);
    expect(avisos).not.toHaveBeenCalled();
    responde = false;
    await c.comprobar();
    c.caida();
    await vi.advanceTimersByTimeAsync(0);
    expect(sondeos).toHaveBeenCalledTimes(2);
  });
});
