import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

// The viewer reads only these three hooks of the call store.
const estado = { pantallaDe: 'u-otro' as string | null };
let remota: HTMLCanvasElement | MediaStream | null = null;
vi.mock('./llamadas', () => ({
  llamadas: {},
  useLlamadas: () => estado,
  usePantallaRemota: () => remota,
}));

const { VisorPantalla } = await import('./Capa');

afterEach(() => {
  cleanup();
  remota = null;
});

describe('shared-screen viewer', () => {
  it('waits for the picture until the engine draws its first frame on the canvas', async () => {
    const lienzo = document.createElement('canvas');
    remota = lienzo;
    render(<VisorPantalla />);
    expect(screen.getByText('Esperando la imagen…')).toBeTruthy();
    expect(lienzo.parentElement?.hidden).toBe(true);
    await act(async () => {
      lienzo.dataset.cuadros = '1';
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.queryByText('Esperando la imagen…')).toBeNull();
    expect(lienzo.parentElement?.hidden).toBe(false);
  });

  it('waits for the picture while there is no stream at all', () => {
    render(<VisorPantalla />);
    expect(screen.getByText('Esperando la imagen…')).toBeTruthy();
  });
});
