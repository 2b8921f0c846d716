import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { MenuContextual } from './MenuContextual';

afterEach(cleanup);

function abrir(x = 10, y = 10) {
  const alCerrar = vi.fn();
  const hecho = vi.fn();
  const r = render(
    <div>
      <button type="button" id="afuera">afuera</button>
      <MenuContextual
        x={x}
        y={y}
        titulo="Juego"
        alCerrar={alCerrar}
        items={[
          { texto: 'Uno', accion: hecho },
          { texto: 'Dos', accion: vi.fn(), deshabilitado: true },
          { texto: 'Tres', accion: vi.fn(), separador: true, peligro: true, marcado: true },
        ]}
      />
    </div>,
  );
  return { ...r, alCerrar, hecho };
}

describe('context menu', () => {
  it('lives in the document body, out of the container that opened it', () => {
    const { baseElement } = abrir();
    expect(baseElement.querySelector('.menu-ctx')!.parentElement).toBe(document.body);
  });

  it.each([
    ['a press outside', (c: HTMLElement) => fireEvent.mouseDown(c.querySelector('#afuera')!)],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['the window losing focus', () => fireEvent.blur(window)],
  ])('closes on %s', (_, hacer) => {
    const { baseElement, alCerrar } = abrir();
    hacer(baseElement);
    expect(alCerrar).toHaveBeenCalled();
  });

  it('a press inside does not close it; an item runs and closes it; a disabled one does nothing', () => {
    const { baseElement, alCerrar, hecho } = abrir();
    fireEvent.mouseDown(baseElement.querySelector('.menu-ctx')!);
    expect(alCerrar).not.toHaveBeenCalled();
    fireEvent.click(baseElement.querySelectorAll('.menu-ctx-item')[1]);
    expect(alCerrar).not.toHaveBeenCalled();
    fireEvent.click(baseElement.querySelectorAll('.menu-ctx-item')[0]);
    expect(hecho).toHaveBeenCalledOnce();
    expect(alCerrar).toHaveBeenCalledOnce();
  });

  it('marks, separators and danger; right-clicks on it are swallowed', () => {
    const { baseElement } = abrir();
    const tres = baseElement.querySelectorAll('.menu-ctx-item')[2];
    expect(tres.className).toContain('peligro');
    expect(tres.getAttribute('aria-checked')).toBe('true');
    expect(baseElement.querySelectorAll('.menu-ctx-sep')).toHaveLength(1);
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    baseElement.querySelector('.menu-ctx')!.dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(true);
  });

  it('stays at least 8 px inside the window', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: 220, height: 150 } as DOMRect);
    Object.assign(window, { innerWidth: 1000, innerHeight: 700 });
    const { baseElement } = abrir(950, 690);
    const menu = baseElement.querySelector<HTMLElement>('.menu-ctx')!;
    expect(menu.style.left).toBe('772px');
    expect(menu.style.top).toBe('542px');
    cleanup();
    const otro = abrir(-40, 3).baseElement.querySelector<HTMLElement>('.menu-ctx')!;
    expect([otro.style.left, otro.style.top]).toEqual(['8px', '8px']);
  });
});
