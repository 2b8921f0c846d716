import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fijarPlataforma } from '../../lib/plataforma';
import VistaTienda from './VistaTienda';
import { juego } from './prueba';
import { claveFiltros } from './reglas';

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
  fijarPlataforma('linux-x64');
});

const nada = () => {};

// The same catalogue array on every mount, as the frame hands it while the catalogue does not change.
const catalogo = [
  juego('nieve', { title: 'Nieve', platforms: ['linux-x64'], releaseDate: '2024-01-01' }),
  juego('faro', { title: 'Faro', platforms: ['macos-arm64'], releaseDate: '2025-01-01' }),
  juego('duna', { title: 'Duna', platforms: ['linux-x64', 'macos-arm64'], releaseDate: '2023-01-01' }),
];

function tarjetas(): string[] {
  // jsdom lays nothing out: the scrolled area gets a height, so the windowed grid draws rows.
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(800);
  const { container, unmount } = render(
    <VistaTienda
      catalogo={catalogo}
      tipo="juego"
      ficha={null}
      ocultos={0}
      alTipo={nada}
      alAbrir={nada}
      alCerrar={nada}
      abrirEnBiblioteca={nada}
    />,
  );
  const ids = Array.from(container.querySelectorAll<HTMLElement>('.store-card'), (c) => c.dataset.juego!);
  unmount();
  return ids;
}

describe('the store list on each visit', () => {
  it('follows this computer, the stored filters and the order, also when drawn again from the same catalogue', () => {
    fijarPlataforma('linux-x64');
    expect(tarjetas()).toEqual(['nieve', 'duna']);
    fijarPlataforma('macos-arm64');
    expect(tarjetas()).toEqual(['faro', 'duna']);
    localStorage.setItem(claveFiltros('juego'), JSON.stringify({ orden: 'nombre' }));
    expect(tarjetas()).toEqual(['duna', 'faro']);
    localStorage.setItem(claveFiltros('juego'), JSON.stringify({ orden: 'nombre', texto: 'fa' }));
    expect(tarjetas()).toEqual(['faro']);
  });
});
