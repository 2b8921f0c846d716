import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function modulos() {
  vi.resetModules();
  const lib = await import('../../lib/notificaciones');
  const ajustes = await import('../../lib/ajustes');
  const { TarjetasAmigos } = await import('./TarjetasAmigos');
  const { ToastsLogro } = await import('./ToastsLogro');
  const navegar = vi.fn();
  lib.notificaciones.setNavegar(navegar);
  return { lib, ajustes, TarjetasAmigos, ToastsLogro, navegar };
}

const amigo = (id: string, usuario: string, avatar: unknown = null) => ({ id, usuario, avatar }) as never;

describe('friend activity cards', { timeout: 20_000 }, () => {
  it('avatar or initial, the chosen corner, and a click that closes the card and opens the chat', async () => {
    const { lib, ajustes, TarjetasAmigos, navegar } = await modulos();
    ajustes.update({ notifPosicion: 'abajo-izquierda' });
    const { container } = render(<TarjetasAmigos />);
    act(() => {
      lib.tarjetasAmigos.agregar('conexion', amigo('u1', 'ñandú'), 'ñandú inició sesión', null);
      lib.tarjetasAmigos.agregar('juego', amigo('u2', 'beto', { url: 'https://x/a.png', url64: 'https://x/a64.png' }), 'beto está jugando G', 'https://x/g.png');
    });
    expect(container.querySelector('.aa-pila')!.className).toBe('aa-pila aa-abajo-izquierda');
    expect(container.querySelector('.aa-letra')!.textContent).toBe('Ñ');
    expect(container.querySelector('img.aa-avatar')!.getAttribute('src')).toBe('https://x/a64.png');
    expect(container.querySelector('img.aa-portada')!.getAttribute('src')).toBe('https://x/g.png');
    fireEvent.click(screen.getByText('ñandú inició sesión'));
    expect(navegar).toHaveBeenCalledWith({ a: 'chat', usuario: 'u1' });
    expect(lib.tarjetasAmigos.tarjetas()).toHaveLength(1);
    fireEvent.click(screen.getByTitle('Cerrar'));
    expect(container.querySelector('.aa-pila')).toBeNull();
    expect(navegar).toHaveBeenCalledTimes(1);
  });

  it('passive over a game: no close buttons and clicks do nothing; a group card shows "+n"', async () => {
    vi.useFakeTimers();
    const { lib, TarjetasAmigos, navegar } = await modulos();
    const { container } = render(<TarjetasAmigos pasivo />);
    act(() => {
      for (const n of [1, 2, 3, 4]) lib.tarjetasAmigos.agregar('conexion', amigo(`u${n}`, `a${n}`), `a${n} inició sesión`, null);
    });
    expect(container.querySelector('.aa-pila')!.classList.contains('pasiva')).toBe(true);
    expect(container.querySelectorAll('button')).toHaveLength(0);
    expect(container.querySelector('[data-tipo="grupo"] .aa-letra')!.textContent).toBe('+2');
    fireEvent.click(screen.getByText('a1 inició sesión'));
    expect(navegar).not.toHaveBeenCalled();
    expect(lib.tarjetasAmigos.tarjetas()).toHaveLength(3);
  });
});

describe('achievement toasts', { timeout: 20_000 }, () => {
  it('rarity colour and label, trophy without an icon, English texts', async () => {
    const { lib, ajustes, ToastsLogro } = await modulos();
    ajustes.update({ language: 'en' });
    const { container } = render(<ToastsLogro />);
    act(() => lib.toastsLogro.recibido({ nombre: 'Sin frío', juego: 'Glaciar', rareza: 'poco_comun' }));
    const toast = container.querySelector<HTMLElement>('.logro-toast')!;
    expect(toast.style.getPropertyValue('--rareza')).toBe('#3fb950');
    expect(toast.querySelector('.lucide-trophy')).not.toBeNull();
    expect(toast.querySelector('.logro-titulo')!.textContent).toBe('Achievement unlocked!');
    expect(toast.querySelector('.logro-juego')!.textContent).toBe('Glaciar · Uncommon');
    expect(container.querySelector('.logro-pila')!.getAttribute('role')).toBe('status');
    fireEvent.click(screen.getByTitle('Close'));
    expect(container.querySelector('.logro-toast')).toBeNull();
  });
});
