// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as c from './conectividad';

// The probe's answer is switched per test; timers are fake so 30 s pass at once.
// "lento": the server holds the probe until it is aborted.
let responde: boolean | 'lento' = true;
const sondeos = vi.fn();

beforeEach(() => {
  vi.useFakeTimers();
  responde = true;
  sondeos.mockReset();
  vi.stubGlobal('fetch', (url: string, init: RequestInit = {}) => {
    sondeos(url);
    if (responde === 'lento') {
      return new Promise((_, rechazar) => init.signal?.addEventListener('abort', () => rechazar(new DOMException('abortado', 'AbortError'))));
    }
    if (!responde) return Promise.reject(new TypeError('Failed to fetch'));
    return Promise.resolve(new Response('{}', { status: 200 }));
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

  // A busy server: the probe gets no answer within 5 s while the page's calls do.
  it.each([
    ['nothing else in between is an outage', [], true],
    ['a call answered meanwhile keeps the page online', [true], false],
    ['a call still waiting keeps the page online', ['espera'], false],
    ['a call that failed meanwhile does not count', [false], true],
  ] as const)('a slow probe: %s', async (_, llamadas, cae) => {
    responde = 'lento';
    const sondeo = c.comprobar();
    for (const l of llamadas) {
      const fin = c.pedidoEnCurso();
      if (l !== 'espera') fin(l);
    }
    await vi.advanceTimersByTimeAsync(4_999);
    expect(c.estaOffline()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await sondeo).toBe(!cae);
    expect(c.estaOffline()).toBe(cae);
  });

  it('a refused probe is an outage even with calls waiting', async () => {
    c.pedidoEnCurso();
    responde = false;
    expect(await c.comprobar()).toBe(false);
    expect(c.estaOffline()).toBe(true);
  });

  it('a 2xx answer brings the page back at once; a failed one, or one after the user went offline, does not', async () => {
    const vueltas = vi.fn();
    c.alVolver(vueltas);
    const tarde = c.pedidoEnCurso();
    const otra = c.pedidoEnCurso();
    responde = false;
    await c.comprobar();
    expect(c.estaOffline()).toBe(true);
    otra(false);
    expect(c.estaOffline()).toBe(true);
    tarde(true);
    tarde(true);
    expect(c.estaOffline()).toBe(false);
    expect(vueltas).toHaveBeenCalledTimes(1);
    // The re-probe stopped with the return.
    await vi.advanceTimersByTimeAsync(90_000);
    expect(sondeos).toHaveBeenCalledTimes(1);

    const manual = c.pedidoEnCurso();
    c.pasarSinConexion();
    manual(true);
    expect([c.estaOffline(), c.esManual()]).toEqual([true, true]);
  });
});

