import { beforeEach, describe, expect, it, vi } from 'vitest';
import { estadoInicial, iguales, INICIO_COMUNIDAD, instalarAtajos, MAX_LUGARES, navegacion } from './navegacion';

beforeEach(() => navegacion.reiniciar({ v: 'biblioteca' }));

describe('navigation history', () => {
  it('starts on the library', () => {
    expect(estadoInicial()).toEqual({ lugares: [{ v: 'biblioteca' }], cursor: 0, ultimaComunidad: INICIO_COMUNIDAD });
  });

  it.each([
    [{ v: 'tienda', tipo: 'juego', ficha: null }, { v: 'tienda', tipo: 'juego' }, true],
    [{ v: 'tienda', tipo: 'juego', ficha: 'a' }, { ficha: 'a', tipo: 'juego', v: 'tienda' }, true],
    [{ v: 'comunidad', foro: { tipo: 'lista' } }, { v: 'comunidad', foro: { tipo: 'hilo', id: '1' } }, false],
    [{ v: 'biblioteca', perfil: 'u1' }, { v: 'biblioteca' }, false],
  ] as const)('%j equals %j: %s', (a, b, igual) => {
    expect(iguales(a, b)).toBe(igual);
  });

  it('pushing the same place twice leaves the history unchanged', () => {
    navegacion.ir({ v: 'ajustes' });
    const antes = navegacion.estado();
    navegacion.ir({ v: 'ajustes' });
    expect(navegacion.estado()).toBe(antes);
  });

  it('keeps 100 places after 101 pushes and back stops at the oldest kept', () => {
    for (let i = 0; i < 101; i++) navegacion.ir({ v: 'comunidad', noticia: `n${i}` });
    const e = navegacion.estado();
    expect(e.lugares).toHaveLength(MAX_LUGARES);
    expect(e.lugares[0].noticia).toBe('n1');
    for (let i = 0; i < 150; i++) navegacion.atras();
    expect(navegacion.actual().noticia).toBe('n1');
    expect(navegacion.puedeAtras()).toBe(false);
  });

  it('back, then a new push, drops the forward places', () => {
    navegacion.ir({ v: 'ajustes' });
    navegacion.ir({ v: 'tienda', tipo: 'juego' });
    navegacion.atras();
    expect(navegacion.puedeAdelante()).toBe(true);
    navegacion.ir({ v: 'comunidad' });
    expect(navegacion.puedeAdelante()).toBe(false);
    expect(navegacion.estado().lugares.map((l) => l.v)).toEqual(['biblioteca', 'ajustes', 'comunidad']);
  });

  it('closing a product page right after opening it moves back', () => {
    navegacion.tienda('juego');
    navegacion.tienda('juego', 'glaciar');
    const largo = navegacion.estado().lugares.length;
    navegacion.cerrarFicha();
    expect(navegacion.estado().lugares).toHaveLength(largo);
    expect(navegacion.actual()).toEqual({ v: 'tienda', tipo: 'juego', ficha: null });
    expect(navegacion.puedeAdelante()).toBe(true);
  });

  it('remembers the store type and the last community place', () => {
    navegacion.tienda('software');
    expect(localStorage.getItem('tarvelan.tienda.tipo')).toBe('"software"');
    navegacion.seccion('biblioteca');
    navegacion.seccion('tienda');
    expect(navegacion.actual().tipo).toBe('software');
    navegacion.pestana('foros');
    navegacion.abrirPerfil('u7');
    navegacion.seccion('biblioteca');
    navegacion.seccion('comunidad');
    expect(navegacion.actual()).toMatchObject({ v: 'comunidad', pestana: 'foros', noticia: null });
    expect(navegacion.actual().perfil ?? null).toBeNull();
  });

  it('reset makes the history exactly the given place', () => {
    navegacion.ir({ v: 'ajustes' });
    navegacion.reiniciar(INICIO_COMUNIDAD);
    expect(navegacion.estado().lugares).toEqual([INICIO_COMUNIDAD]);
    expect(navegacion.puedeAtras()).toBe(false);
  });

  // The frame resets before its first drawing and its start resets again: the second draws nothing.
  it.each([
    ['already exactly there', () => navegacion.reiniciar(INICIO_COMUNIDAD), 0],
    ['with history before it', () => (navegacion.ir({ v: 'ajustes' }), navegacion.ir(INICIO_COMUNIDAD)), 1],
    ['elsewhere', () => {}, 1],
  ] as const)('a reset to the start place when %s tells the listeners %i times', (_, antes, veces) => {
    antes();
    const oyente = vi.fn();
    const dejar = navegacion.subscribe(oyente);
    navegacion.reiniciar(INICIO_COMUNIDAD);
    dejar();
    expect(oyente).toHaveBeenCalledTimes(veces);
    expect(navegacion.estado().lugares).toEqual([INICIO_COMUNIDAD]);
  });
});

describe('keyboard and mouse shortcuts', () => {
  it.each([
    [{ key: 'ArrowLeft', altKey: true }, 'ajustes'],
    [{ key: 'ArrowLeft', altKey: true, shiftKey: true }, 'tienda'],
    [{ key: 'ArrowLeft', altKey: true, ctrlKey: true }, 'tienda'],
    [{ key: 'ArrowLeft' }, 'tienda'],
  ])('%j lands on %s', (tecla, vista) => {
    navegacion.ir({ v: 'ajustes' });
    navegacion.ir({ v: 'tienda', tipo: 'juego' });
    const quitar = instalarAtajos();
    const ev = new KeyboardEvent('keydown', { ...tecla, cancelable: true });
    window.dispatchEvent(ev);
    expect(navegacion.actual().v).toBe(vista);
    expect(ev.defaultPrevented).toBe(vista === 'ajustes');
    quitar();
  });

  it('mouse back and forward navigate on release, their press default is prevented', () => {
    navegacion.ir({ v: 'ajustes' });
    const quitar = instalarAtajos();
    const presion = new MouseEvent('mousedown', { button: 3, cancelable: true });
    window.dispatchEvent(presion);
    expect(presion.defaultPrevented).toBe(true);
    expect(navegacion.actual().v).toBe('ajustes');
    window.dispatchEvent(new MouseEvent('mouseup', { button: 3 }));
    expect(navegacion.actual().v).toBe('biblioteca');
    window.dispatchEvent(new MouseEvent('mouseup', { button: 4 }));
    expect(navegacion.actual().v).toBe('ajustes');
    quitar();
  });
});
