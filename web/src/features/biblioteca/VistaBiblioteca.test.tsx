import { act, cleanup, render } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as biblioteca from '../../lib/juegos/biblioteca';
import * as ganchos from '../../lib/juegos/ganchos';
import { PanelesJam } from '../jams';
import { juego } from '../tienda/prueba';
import { CLAVE_FAVORITOS, CLAVE_OPCIONES, CLAVE_ULTIMO_USO } from './usos';
import VistaBiblioteca from './VistaBiblioteca';

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
});

// The same catalogue array on every mount, as the frame hands it while the catalogue does not change.
const catalogo = [juego('nieve', { title: 'Nieve' }), juego('faro', { title: 'Faro' }), juego('duna', { title: 'Duna' })];

const instalado = (gameId: string) => ({ gameId, version: '1', installDir: `/j/${gameId}`, exePath: 'x', installedAt: '', launchArgs: [], savesDir: null });

function mosaicos(): string[] {
  // jsdom lays nothing out: the grid gets a height, so the windowed grid draws rows.
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(800);
  const { container, unmount } = render(<VistaBiblioteca catalogo={catalogo} irATienda={() => {}} />);
  const ids = Array.from(container.querySelectorAll<HTMLElement>('.tile'), (c) => c.dataset.juego!);
  unmount();
  return ids;
}

describe('the library list on each visit', () => {
  it('follows the favourites, the last uses, the order and what is installed, also when drawn again from the same catalogue', async () => {
    // Signed out, the library is what is installed here.
    localStorage.setItem('tarvelan.installed', JSON.stringify(['nieve', 'faro', 'duna'].map(instalado)));
    await act(() => biblioteca.refresh());
    expect(mosaicos()).toEqual(['duna', 'faro', 'nieve']);
    localStorage.setItem(CLAVE_FAVORITOS, JSON.stringify(['nieve']));
    expect(mosaicos()).toEqual(['nieve', 'duna', 'faro']);
    localStorage.setItem(CLAVE_OPCIONES, JSON.stringify({ orden: 'recientes' }));
    localStorage.setItem(CLAVE_ULTIMO_USO, JSON.stringify({ faro: 2, duna: 1 }));
    expect(mosaicos()).toEqual(['nieve', 'faro', 'duna']);
    localStorage.setItem(CLAVE_ULTIMO_USO, JSON.stringify({ faro: 1, duna: 2 }));
    expect(mosaicos()).toEqual(['nieve', 'duna', 'faro']);
    localStorage.setItem('tarvelan.installed', JSON.stringify(['nieve', 'faro'].map(instalado)));
    await act(() => biblioteca.refresh());
    expect(mosaicos()).toEqual(['nieve', 'faro']);
  });
});

describe('a selected game of a jam', () => {
  it('is drawn with the rest of the library while the jam panels\' code is still on its way', async () => {
    localStorage.setItem('tarvelan.installed', JSON.stringify([instalado('brasa')]));
    await act(() => biblioteca.refresh());
    const quitar = ganchos.registrar({ PanelesJam });
    vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(800);
    const conJam = [juego('brasa', { title: 'Brasa', jam: { slug: 'jam-1', nombre: 'Jam' } })];
    // The frame's boundary around the view: the view must not give way to it.
    const { container } = render(
      <Suspense fallback={<p className="cargando-vista" />}>
        <VistaBiblioteca catalogo={conJam} irATienda={() => {}} />
      </Suspense>,
    );
    expect(container.querySelector('.cargando-vista')).toBeNull();
    expect(Array.from(container.querySelectorAll<HTMLElement>('.tile'), (c) => c.dataset.juego)).toEqual(['brasa']);
    expect(container.querySelector('.detail')?.getAttribute('data-juego')).toBe('brasa');
    quitar();
  });
});
