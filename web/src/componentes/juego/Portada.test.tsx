import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render } from '@testing-library/react';
import { Portada } from './Portada';

const juego = {
  id: 'glaciar',
  title: 'Glaciar',
  subtitle: 'Frío',
  theme: 'ice' as const,
  coverUrl: 'https://x/cover.png',
  bannerUrl: 'https://x/banner.png',
};

function cargar(img: HTMLImageElement, ancho: number, alto: number) {
  Object.defineProperty(img, 'naturalWidth', { value: ancho });
  Object.defineProperty(img, 'naturalHeight', { value: alto });
  fireEvent.load(img);
}

describe('cover', () => {
  it('a vertical picture wider than high gives way to the generated art and the title', () => {
    const medida = vi.fn();
    const { container } = render(<Portada juego={juego} alCargar={medida} />);
    cargar(container.querySelector('img')!, 1200, 800);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.cover-art')).not.toBeNull();
    expect(container.querySelector('.cover-title')?.textContent).toBe('GlaciarFrío');
    expect(medida).not.toHaveBeenCalled();
  });

  it('a filling picture reports its natural size', () => {
    const medida = vi.fn();
    const { container } = render(<Portada juego={juego} forma="banner" alCargar={medida} />);
    cargar(container.querySelector('img')!, 1920, 620);
    expect(medida).toHaveBeenCalledWith(1920, 620);
    expect(container.querySelector('.cover-art')).toBeNull();
  });

  it('a whole picture sits over a blurred copy; a broken one falls back to the art', () => {
    const { container } = render(<Portada juego={{ ...juego, bannerUrl: undefined }} forma="horizontal" />);
    expect(container.querySelector('.cover-entera .cover-fondo')).not.toBeNull();
    fireEvent.error(container.querySelector('.cover-frente')!);
    expect(container.querySelector('.cover-art')).not.toBeNull();
  });

  it('gradient ids carry theme and seed; without a title block when told', () => {
    const { container } = render(<Portada juego={{ ...juego, coverUrl: undefined, theme: 'storm' }} semilla={42} conTitulo={false} />);
    const ids = [...container.querySelectorAll('[id]')].map((e) => e.id);
    expect(ids.length).toBeGreaterThan(0);
    expect(ids.every((id) => id.endsWith('storm-42'))).toBe(true);
    expect(container.querySelector('.cover-title')).toBeNull();
  });
});
