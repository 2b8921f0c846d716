import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { Suspense, useState } from 'react';
import { perezoso } from './perezoso';

afterEach(cleanup);

function Vista({ texto }: { texto: string }) {
  const [veces, setVeces] = useState(0);
  return (
    <button type="button" onClick={() => setVeces((v) => v + 1)}>
      {texto} {veces}
    </button>
  );
}

const dibujar = (C: React.ComponentType<{ texto: string }>) =>
  render(
    <Suspense fallback={<p>cargando</p>}>
      <C texto="vista" />
    </Suspense>,
  );

describe('a component whose module comes apart', () => {
  it('fetched ahead, it is drawn in the first commit, without its fallback', async () => {
    const cargar = vi.fn(async () => ({ default: Vista }));
    const C = perezoso(cargar);
    await C.precargar();
    await C.precargar();
    dibujar(C);
    expect(screen.getByRole('button').textContent).toBe('vista 0');
    expect(screen.queryByText('cargando')).toBeNull();
    expect(cargar).toHaveBeenCalledTimes(1);
  });

  it('not fetched yet, it shows the fallback, then the module, which keeps its state afterwards', async () => {
    let soltar!: () => void;
    const C = perezoso(() => new Promise<{ default: typeof Vista }>((ok) => (soltar = () => ok({ default: Vista }))));
    const r = dibujar(C);
    expect(screen.getByText('cargando')).toBeTruthy();
    await act(async () => soltar());
    expect(await screen.findByRole('button')).toBeTruthy();
    act(() => screen.getByRole('button').click());
    r.rerender(
      <Suspense fallback={<p>cargando</p>}>
        <C texto="vista" />
      </Suspense>,
    );
    expect(screen.getByRole('button').textContent).toBe('vista 1');
  });

  it('a fetch that failed (offline) is tried again on the next ask', async () => {
    const cargar = vi
      .fn<() => Promise<{ default: typeof Vista }>>()
      .mockRejectedValueOnce(new Error('sin conexión'))
      .mockResolvedValue({ default: Vista });
    const C = perezoso(cargar);
    await expect(C.precargar()).rejects.toThrow('sin conexión');
    await C.precargar();
    dibujar(C);
    expect(screen.getByRole('button').textContent).toBe('vista 0');
    expect(cargar).toHaveBeenCalledTimes(2);
  });

  it("a named one marks the page's timeline when its code is asked for and when it is in, once per fetch", async () => {
    performance.clearMarks();
    const cargar = vi
      .fn<() => Promise<{ default: typeof Vista }>>()
      .mockRejectedValueOnce(new Error('sin conexión'))
      .mockResolvedValue({ default: Vista });
    const C = perezoso(cargar, 'vista');
    await expect(C.precargar()).rejects.toThrow();
    await C.precargar();
    await C.precargar();
    expect(performance.getEntriesByType('mark').map((m) => m.name)).toEqual([
      'tarvelan:codigo-pedido:vista',
      'tarvelan:codigo-pedido:vista',
      'tarvelan:codigo:vista',
    ]);
  });
});
