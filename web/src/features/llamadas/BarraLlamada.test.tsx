import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EstadoLlamada } from './tipos';

// The bar reads the call store, the names and the share menu; the test drives the store.
const vacio = { actual: null, remotos: {}, silenciado: false, hablandoYo: false } as unknown as EstadoLlamada;
let estado = vacio;
const oyentes = new Set<() => void>();
const nombres = { subscribe: () => () => {}, permisos: () => null, amigo: () => 'martin.p', miembro: () => undefined, grupo: () => undefined };
vi.mock('./llamadas', async () => {
  const { useSyncExternalStore } = await import('react');
  return {
    llamadas: {},
    useLlamadas: () =>
      useSyncExternalStore(
        (o: () => void) => (oyentes.add(o), () => oyentes.delete(o)),
        () => estado,
      ),
    useDirectorio: () => nombres,
  };
});
vi.mock('./directorio', () => ({ directorio: () => nombres }));
vi.mock('./Compartir', () => ({ useMenuCompartir: () => ({ abrir: () => {}, elementos: null }) }));

const { BarraLlamada } = await import('./BarraLlamada');
const ajustes = await import('../../lib/ajustes');

const cambiar = (parcial: Partial<EstadoLlamada>) =>
  act(() => {
    estado = { ...estado, ...parcial };
    oyentes.forEach((o) => o());
  });
const fijar = (actual: Partial<EstadoLlamada['actual']> | null) =>
  cambiar({ actual: actual && { id: 'll-1', tipo: 'directa', de: 'u-demo', participantes: ['u-demo'], titulo: 'martin.p', ...actual } } as Partial<EstadoLlamada>);
const texto = () => screen.getByRole('region').querySelector('.ll-estado span')?.textContent;

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  estado = vacio;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('call bar timer', () => {
  it('the first count after the answer is read now, then steps by one on each whole second of the call', async () => {
    render(<BarraLlamada />);
    // The bar was there long before the call: nothing of that moment may show.
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    fijar({ fase: 'llamando', empezo: Date.now() });
    expect(texto()).toBe('Llamando…');
    await act(() => vi.advanceTimersByTimeAsync(9_700));
    // Answered: the record counts from the answer, or from an earlier start a server gives.
    fijar({ fase: 'en_curso', participantes: ['u-demo', 'u-martin'], empezo: Date.now() - 12_300 });
    const vistos = [texto()];
    for (let i = 0; i < 5; i++) {
      await act(() => vi.advanceTimersByTimeAsync(1_000));
      vistos.push(texto());
    }
    expect(vistos).toEqual(['En llamada · 0:12', 'En llamada · 0:13', 'En llamada · 0:14', 'En llamada · 0:15', 'En llamada · 0:16', 'En llamada · 0:17']);
  });
});

describe('signals lost mid-call', () => {
  afterEach(() => ajustes.update({ language: 'es' }));
  const aviso = () => {
    const a = screen.queryByRole('status');
    return a && [a.textContent, a.getAttribute('title')];
  };

  it.each([
    ['es', 'Sin servidor · reintentando…', 'Se perdió la conexión con el servidor. La llamada sigue mientras se reintenta.', 'En llamada · 0:03'],
    ['en', 'No server · retrying…', 'Lost the connection to the server. The call goes on while it retries.', 'In call · 0:03'],
  ] as const)('the bar says so in place and keeps the call as it was (%s)', (idioma, corto, largo, enCurso) => {
    ajustes.update({ language: idioma });
    render(<BarraLlamada enCabecera />);
    // Without a call there is nothing to tell, whatever the connection.
    cambiar({ sinSenal: true });
    expect(screen.queryByRole('region')).toBeNull();
    fijar({ fase: 'en_curso', participantes: ['u-demo', 'u-martin'], empezo: Date.now() - 3_000 });
    expect([aviso(), texto()]).toEqual([[corto, largo], enCurso]);
    expect(screen.getByRole('region').querySelector('[data-accion="colgar"]')).not.toBeNull();
    cambiar({ sinSenal: false });
    expect([aviso(), texto()]).toEqual([null, enCurso]);
  });
});
