import { describe, expect, it } from 'vitest';
import * as ajustes from '../lib/ajustes';
import { TEXTOS } from './textos';
import { elegir, locale, rellenar } from './idioma';
import { numero } from './formatos';
import { TEXTOS_SEGURIDAD } from '../features/cuenta/textosSeguridad';

describe('texts', () => {
  it.each([
    ['main table', TEXTOS],
    ['security card', TEXTOS_SEGURIDAD],
  ])('%s: both languages hold the same keys in the same order, none empty', (_, tabla) => {
    expect(Object.keys(tabla.en)).toEqual(Object.keys(tabla.es));
    for (const idioma of ['es', 'en'] as const) {
      for (const [k, v] of Object.entries(tabla[idioma])) expect(v, `${idioma}.${k}`).toBeTruthy();
    }
  });

  it('fills placeholders once, in order', () => {
    expect(rellenar(TEXTOS.es.updateFromTo, { actual: '1.26.0', nueva: '1.27.0' })).toBe('Versión 1.26.0 → 1.27.0');
    expect(rellenar(TEXTOS.en.updateFromTo, { actual: '1.26.0', nueva: '1.27.0' })).toBe('Version 1.26.0 → 1.27.0');
    expect(rellenar('{n} y {n}', { n: 3 })).toBe('3 y {n}');
    expect(rellenar('{n}', { n: '$&' })).toBe('$&');
  });

  it.each([
    ['es', 'es', 'es-AR'],
    ['en', 'en', 'en-US'],
    ['fr', 'es', 'es-AR'],
    [undefined, 'es', 'es-AR'],
  ])('stored language %j shows %s', (guardado, idioma, tag) => {
    ajustes.update({ language: guardado as string });
    expect(elegir('es', 'en')).toBe(idioma);
    expect(locale()).toBe(tag);
  });

  it('a text built while Spanish is current stays Spanish after a switch', () => {
    ajustes.update({ language: 'es' });
    const texto = elegir('Hola', 'Hello');
    ajustes.update({ language: 'en' });
    expect(texto).toBe('Hola');
    ajustes.update({ language: 'es' });
  });

  it('numbers follow the locale: grouping and decimal marks', () => {
    expect(numero(1234567.25, 'es-AR')).toBe('1.234.567,3');
    expect(numero(1234567.25, 'en-US')).toBe('1,234,567.3');
  });
});
