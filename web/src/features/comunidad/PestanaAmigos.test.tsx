import { act, cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as almacen from '../../lib/comunidad/almacen';
import type { EstadoComunidad, Yo } from '../../lib/comunidad';
import PestanaAmigos, { codigoLegible } from './PestanaAmigos';

afterEach(() => {
  cleanup();
  almacen.reiniciar();
  vi.restoreAllMocks();
});

const yo = (cambio: Partial<Yo> = {}): Yo => ({
  id: 'u-yo',
  usuario: 'demo',
  avatar: null,
  codigoAmigo: 'ABCDEFGH',
  emailVerificado: true,
  suspension: null,
  privacidad: { solicitudes: 'todos', mostrarJugando: true },
  ...cambio,
});

// The view's scrolled body, which the long list is windowed by; jsdom lays nothing out, so it
// is given a height for the first rows to be drawn.
function Cuerpo() {
  const cuerpo = useRef<HTMLDivElement>(null);
  return (
    <div ref={cuerpo}>
      <PestanaAmigos desplazable={cuerpo} />
    </div>
  );
}

function mostrar(estado: Partial<EstadoComunidad>) {
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(600);
  act(() => almacen.fijar({ conexion: 'conectado', ...estado }));
  return render(<Cuerpo />).container;
}

describe('friends tab', () => {
  it('writes the friend code as its first four characters, a dash and the rest', () => {
    expect(codigoLegible('ABCDEFGH')).toBe('ABCD-EFGH');
    const c = mostrar({ yo: yo() });
    expect(c.querySelector('.comunidad-codigo')!.textContent).toBe('Tu código: ABCD-EFGH');
  });

  it.each([
    ['verified and not suspended', {}, true, null],
    ['email not confirmed', { emailVerificado: false }, false, '.ci-cuenta'],
    ['suspended', { suspension: { hasta: null, motivo: 'spam' } }, false, '.ci-suspendida'],
  ] as const)('search and its suggestions only for a user who may chat: %s', (_, cambio, busca, aviso) => {
    const c = mostrar({ yo: yo(cambio) });
    const agregar = c.querySelector('.comunidad-agregar')!;
    expect(agregar.querySelector('.ci-busqueda') !== null).toBe(busca);
    if (aviso) expect(agregar.querySelector(aviso)).not.toBeNull();
    // The code line is there either way.
    expect(agregar.querySelector('.comunidad-codigo code')!.textContent).toBe('ABCD-EFGH');
  });

  it('shows the blocked card only while someone is blocked', () => {
    const c = mostrar({ yo: yo() });
    expect(c.querySelector('.comunidad-bloqueados')).toBeNull();
    act(() => almacen.fijar({ bloqueados: [{ id: 'u-x', usuario: 'troll' }] }));
    expect(c.querySelector('.comunidad-bloqueados .comunidad-tarjeta-titulo')!.textContent).toBe('Bloqueados 1');
    expect(c.querySelector('[data-bloqueado="u-x"]')!.textContent).toBe('trollDesbloquear');
  });

  it('lists friends and requests beside each other, with their empty texts', () => {
    const c = mostrar({ yo: yo() });
    expect(c.querySelector('.comunidad-amigos-lista')!.textContent).toContain('Todavía no tenés amigos.');
    expect(c.querySelector('.comunidad-solicitudes')!.textContent).toContain('No hay solicitudes.');
    act(() =>
      almacen.fijar({
        amigos: [{ id: 'u-a', usuario: 'ana', avatar: null, presencia: { estado: 'conectado', juego: null }, noLeidos: 0 }],
        recibidas: [{ id: 's1', usuario: { id: 'u-b', usuario: 'beto', avatar: null, nivel: 3 } }],
      }),
    );
    expect(c.querySelector('.comunidad-amigos-lista [data-amigo="u-a"]')).not.toBeNull();
    expect(c.querySelector('.comunidad-solicitudes [data-solicitud="s1"]')).not.toBeNull();
    expect(c.querySelector('.comunidad-solicitudes .ci-insignia')!.textContent).toBe('1');
  });

  it.each([
    ['connecting', { conexion: 'conectando' }, 'Conectando…'],
    ['switched off', { conexion: 'no_disponible' }, 'El chat no está disponible en este momento'],
    ['failed', { conexion: 'reconectando', error: 'Sin conexión' }, 'Sin conexión'],
  ] as const)('before the profile loads, the connection state stands in place: %s', (_, estado, texto) => {
    const c = mostrar(estado);
    expect(c.querySelector('.comunidad-amigos')).toBeNull();
    expect(c.querySelector('.comunidad-amigos-vacia')!.textContent).toContain(texto);
  });

  it('a community switched off with a profile keeps the lists and hides the search', () => {
    const c = mostrar({ yo: yo(), conexion: 'no_disponible' });
    expect(c.querySelector('.comunidad-agregar .ci-apagada')).not.toBeNull();
    expect(c.querySelector('.comunidad-agregar .ci-busqueda')).toBeNull();
    expect(c.querySelector('.comunidad-amigos-lista')).not.toBeNull();
  });
});
