import { afterEach, describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso } from './puente-falso';

async function conShell(maximizada = false) {
  const p = crearPuenteFalso({ comandos: { 'marco:ventana|maximizada': () => maximizada } });
  window.__TARVELAN__ = p;
  vi.resetModules();
  const { instalarBordes, BORDES } = await import('./bordes');
  return { p, quitar: instalarBordes(), BORDES };
}

afterEach(() => {
  delete (window as { __TARVELAN__?: unknown }).__TARVELAN__;
  document.body.innerHTML = '';
});

describe('window resize handles', () => {
  it('an edge or corner pressed with the main button asks the shell to resize from it', async () => {
    const { p, quitar, BORDES } = await conShell(false);
    const bordes = [...document.querySelectorAll<HTMLElement>('.bordes-ventana .borde-ventana')];
    expect(bordes.map((b) => b.dataset.borde)).toEqual(BORDES);
    for (const b of bordes) b.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true }));
    bordes[0].dispatchEvent(new MouseEvent('mousedown', { button: 2, bubbles: true }));
    expect(p.llamadasDe('marco:ventana|redimensionar')).toEqual(BORDES.map((borde) => ({ borde })));
    quitar();
    expect(document.querySelector('.bordes-ventana')).toBeNull();
  });

  it('a maximised window is marked so that its handles hide, and unmarked when restored', async () => {
    let max = true;
    const p = crearPuenteFalso({ comandos: { 'marco:ventana|maximizada': () => max } });
    window.__TARVELAN__ = p;
    vi.resetModules();
    const { instalarBordes } = await import('./bordes');
    const quitar = instalarBordes();
    await vi.waitFor(() => expect(document.documentElement.classList.contains('ventana-maximizada')).toBe(true));
    max = false;
    window.dispatchEvent(new Event('resize'));
    await vi.waitFor(() => expect(document.documentElement.classList.contains('ventana-maximizada')).toBe(false));
    quitar();
  });

  it('outside the shell there are none', async () => {
    vi.resetModules();
    const { instalarBordes } = await import('./bordes');
    instalarBordes();
    expect(document.querySelector('.bordes-ventana')).toBeNull();
  });
});
