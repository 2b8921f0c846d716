import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as ajustes from '../../lib/ajustes';
import * as ganchos from '../../lib/juegos/ganchos';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { juego } from '../tienda/prueba';
import {
  activar,
  cambiarEdad,
  desactivar,
  filtrar,
  hashPin,
  igualesConstante,
  ocultos,
  permite,
  reiniciarParaPruebas,
  verificar,
} from './control';
import { instalarFiltroParental } from './filtro';

// Computed apart from the page, with Python's
// hashlib.pbkdf2_hmac('sha256', pin.encode(), salt.encode(), 150000, 32).hex()
const VECTORES: [string, string, string][] = [
  ['1234', '00112233445566778899aabbccddeeff', '24fabd7ff45963ca57d33fbb62eea892987a4b92d32cf18eddf96d0dcc95c19b'],
  ['987654', '0f1e2d3c4b5a69788796a5b4c3d2e1f0', '9652bbcbbdc24d5b1df06aba8ca9a037a37e2b4a038b265488caf4f90032711f'],
  ['0000', 'ffffffffffffffffffffffffffffffff', '764c6a42d8eab3082a51b8b10dc46fb3f2839a63a2d4d8c7d39230005dd2afb8'],
];

const parental = () => ajustes.get().parental;

beforeEach(() => {
  localStorage.clear();
  ajustes.recargarDesdeAlmacen();
  reiniciarParaPruebas();
});

describe('PIN hash', () => {
  it.each(VECTORES)('PIN %s with salt %s', async (pin, sal, esperado) => {
    expect(await hashPin(pin, sal)).toBe(esperado);
  });

  it('compares equal lengths only', () => {
    expect(igualesConstante('abcd', 'abcd')).toBe(true);
    expect(igualesConstante('abcd', 'abce')).toBe(false);
    expect(igualesConstante('abc', 'abcd')).toBe(false);
  });
});

describe('age rule', () => {
  const on = { enabled: true, maxAge: 12, pinHash: 'x', salt: 'y' };
  const off = { ...on, enabled: false };
  it.each<[string, EntradaCatalogo['rating'], boolean, boolean]>([
    ['rated 12', { edad: 12 }, true, true],
    ['rated 3', { edad: 3 }, true, true],
    ['rated 16', { edad: 16 }, false, true],
    ['rated 18', { edad: 18 }, false, true],
    ['no rating', null, false, true],
    ['rating without age', { etiqueta: 'ATP' }, false, true],
  ])('%s: on at 12 → %s, off → %s', (_, rating, conFiltro, sinFiltro) => {
    expect(permite({ rating }, on)).toBe(conFiltro);
    expect(permite({ rating }, off)).toBe(sinFiltro);
  });

  it('counts the entries of a tab the filter took out, never the unavailable ones', () => {
    const todo = [
      juego('a', { rating: { edad: 7 } }),
      juego('b', { rating: { edad: 18 } }),
      juego('c'),
      juego('d', { rating: { edad: 18 }, unavailable: 'oculto' }),
      juego('s', { kind: 'software' }),
    ];
    const vis = filtrar(todo, on);
    expect(vis.map((e) => e.id)).toEqual(['a']);
    expect(ocultos(todo, vis, 'juego')).toBe(2);
    expect(ocultos(todo, vis, 'software')).toBe(1);
    expect(ocultos(todo, filtrar(todo, off), 'juego')).toBe(0);
  });

  it('the frame hook follows the setting', async () => {
    const quitar = instalarFiltroParental();
    let avisos = 0;
    const dejar = ganchos.subscribe(() => avisos++);
    const lista = [juego('a', { rating: { edad: 7 } }), juego('b', { rating: { edad: 16 } })];
    expect(ganchos.filtrarParental(lista)).toHaveLength(2);
    await activar(7, '1234', '1234');
    expect(avisos).toBe(1);
    expect(ganchos.filtrarParental(lista).map((e) => e.id)).toEqual(['a']);
    ajustes.update({ language: 'en' });
    expect(avisos).toBe(1);
    dejar();
    quitar();
    expect(ganchos.filtrarParental(lista)).toHaveLength(2);
  });

  it("the visible catalogue's filter mark moves with the filter, not with the other hooks", async () => {
    // The catalogue the views get (and the library's and store's sorted lists) is made again when it moves.
    const marcas = [ganchos.filtro()];
    const marca = () => marcas.push(ganchos.filtro());
    const quitar = instalarFiltroParental();
    marca();
    const quitarOtro = ganchos.registrar({ actualizacionPendiente: () => null });
    marca();
    await activar(7, '1234', '1234');
    marca();
    ajustes.update({ language: 'en' });
    quitarOtro();
    marca();
    quitar();
    marca();
    expect(marcas.map((m, i) => (i === 0 ? 'inicio' : m === marcas[i - 1] ? 'igual' : 'otra'))).toEqual([
      'inicio',
      'otra', // the filter installed
      'igual', // another hook came
      'otra', // the age limit set
      'igual', // the language changed and the other hook left
      'otra', // the filter taken out
    ]);
  });
});

describe('enabling', { timeout: 60_000 }, () => {
  it.each([
    ['3 digits', '123', '123'],
    ['7 digits', '1234567', '1234567'],
    ['a letter', '12a4', '12a4'],
    ['blank inside', '12 34', '12 34'],
  ])('refuses %s', async (_, pin, otra) => {
    await expect(activar(12, pin, otra)).rejects.toThrow('El PIN tiene que tener de 4 a 6 números.');
    expect(parental().enabled).toBe(false);
  });

  it('refuses two different PINs, in Spanish also in English', async () => {
    ajustes.update({ language: 'en' });
    await expect(activar(12, '1234', '1235')).rejects.toThrow('Los dos PIN no coinciden.');
    await expect(activar(12, '123', '123')).rejects.toThrow('The PIN must have 4 to 6 digits.');
  });

  it.each(['1234', '123456'])('accepts %s and stores only a salted hash', async (pin) => {
    await activar(16, pin, pin);
    const p = parental();
    expect(p).toMatchObject({ enabled: true, maxAge: 16 });
    expect(p.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(p.pinHash).toBe(await hashPin(pin, p.salt));
    expect(JSON.stringify(localStorage)).not.toContain(`"${pin}"`);
  });

  it('the same PIN twice gives two salts and two hashes; disabling keeps the age', async () => {
    await activar(7, '4321', '4321');
    const primero = parental();
    await desactivar('4321');
    expect(parental()).toEqual({ enabled: false, maxAge: 7, pinHash: '', salt: '' });
    await activar(7, '4321', '4321');
    expect(parental().salt).not.toBe(primero.salt);
    expect(parental().pinHash).not.toBe(primero.pinHash);
  });

  it('changing the age needs the PIN and keeps the rest', async () => {
    await activar(12, '1111', '1111');
    const antes = parental();
    await expect(cambiarEdad(18, '2222')).rejects.toThrow('PIN incorrecto (4 intentos más).');
    expect(parental()).toEqual(antes);
    await cambiarEdad(18, '1111');
    expect(parental()).toEqual({ ...antes, maxAge: 18 });
  });
});

// Each guess costs a full derivation; a loaded machine needs more than the default time.
describe('wrong PINs', { timeout: 60_000 }, () => {
  let ahora = 1_000_000;
  beforeEach(async () => {
    ahora = 1_000_000;
    await activar(12, '2468', '2468');
    reiniciarParaPruebas(() => ahora);
  });
  afterEach(() => reiniciarParaPruebas());

  it('count down 4, 3, 2, 1 and the fifth locks for a minute; the lock ends after 60 s', async () => {
    const mensajes: string[] = [];
    for (let i = 0; i < 5; i++) mensajes.push(await verificar('0000').then(() => 'ok', (e: Error) => e.message));
    expect(mensajes).toEqual([
      'PIN incorrecto (4 intentos más).',
      'PIN incorrecto (3 intentos más).',
      'PIN incorrecto (2 intentos más).',
      'PIN incorrecto (1 intento más).',
      'PIN incorrecto. Control parental bloqueado por 1 minuto.',
    ]);
    // Even the right PIN fails while locked, and is not counted.
    ahora += 800;
    await expect(verificar('2468')).rejects.toThrow('Demasiados intentos. Probá de nuevo en 60 s.');
    ahora += 30_000;
    await expect(desactivar('2468')).rejects.toThrow('Probá de nuevo en 30 s.');
    expect(parental().enabled).toBe(true);
    ahora += 29_200;
    await expect(verificar('2468')).resolves.toBeUndefined();
    // Counting started over with the lock.
    await expect(verificar('0000')).rejects.toThrow('(4 intentos más)');
  });

  it('a right PIN before the fifth resets the count', async () => {
    for (let i = 0; i < 4; i++) await verificar('1357').catch(() => {});
    await verificar('2468');
    await expect(verificar('1357')).rejects.toThrow('PIN incorrecto (4 intentos más).');
  });

  it('the lock message follows the language; the wrong-PIN ones stay Spanish', async () => {
    ajustes.update({ language: 'en' });
    await expect(verificar('0000')).rejects.toThrow('PIN incorrecto (4 intentos más).');
    for (let i = 0; i < 4; i++) await verificar('0000').catch(() => {});
    ahora += 59_001;
    await expect(verificar('2468')).rejects.toThrow('Too many attempts. Try again in 1 s.');
  });
});
