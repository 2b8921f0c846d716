import { afterEach, describe, expect, it } from 'vitest';
import * as ajustes from '../lib/ajustes';
import { hora as horaChat } from '../componentes/ListaChat';
import { fechaCompilacion } from '../features/ajustes/logica';
import { fechaEnZona } from '../features/jams/tiempo';
import { reloj } from '../features/overlay/overlay';
import { fechaHora, fechaInstalacion, hora, tamano, velocidad } from './formatos';

const KiB = 1024;
const MiB = 1024 ** 2;
const GiB = 1024 ** 3;

afterEach(() => ajustes.update({ language: 'es' }));

describe('sizes', () => {
  it.each([
    [0, '—'],
    [undefined, '—'],
    [null, '—'],
    [NaN, '—'],
    [1, '0 KB'],
    [1536, '2 KB'],
    [MiB - 1, '1.024 KB'],
    [MiB, '1 MB'],
    [1.25 * MiB, '1,3 MB'],
    [500 * MiB, '500 MB'],
    [GiB - MiB, '1.023 MB'],
    [GiB, '1 GB'],
    [1.25 * GiB, '1,25 GB'],
    [1.5 * GiB, '1,5 GB'],
    [9.999 * GiB, '10 GB'],
    [10 * GiB, '10 GB'],
    [10.5 * GiB, '10,5 GB'],
    [1234.56 * GiB, '1.234,6 GB'],
  ])('%s bytes -> %s', (bytes, texto) => {
    expect(tamano(bytes as number)).toBe(texto);
  });

  it('keep the Spanish number format in English', () => {
    ajustes.update({ language: 'en' });
    expect(tamano(1.25 * GiB)).toBe('1,25 GB');
    expect(velocidad(2.5 * MiB)).toBe('2,5 MB/s');
  });
});

describe('speed', () => {
  it.each([
    [0, '0 MB/s'],
    [6_291_456, '6 MB/s'],
    [1.26 * MiB, '1,3 MB/s'],
    [512 * KiB, '0,5 MB/s'],
  ])('%s B/s -> %s', (bps, texto) => {
    expect(velocidad(bps)).toBe(texto);
  });
});

describe('installed on', () => {
  it('two-digit day and month, full year, and the time of day of the language', () => {
    const iso = new Date(2025, 2, 4, 17, 6).toISOString();
    expect(fechaInstalacion(iso)).toBe('04/03/2025, 17:06');
    expect(fechaInstalacion(new Date(2025, 11, 31, 0, 5).toISOString())).toBe('31/12/2025, 00:05');
    ajustes.update({ language: 'en' });
    expect(fechaInstalacion(iso)).toBe('03/04/2025, 5:06 PM');
  });

  it.each([[undefined], [''], ['no es una fecha']])('%j -> dash', (v) => {
    expect(fechaInstalacion(v)).toBe('—');
  });
});

describe('time of day', () => {
  // Every screen that writes a time: one way per language, whatever the screen.
  it.each([
    ['es', /(^|\D)(02:05|14:07)(\D|$)/],
    ['en', /(^|\D)(2:05 AM|2:07 PM)(\D|$)/],
  ] as const)('one format in %s on every screen', (idioma, forma) => {
    ajustes.update({ language: idioma });
    const tag = idioma === 'en' ? 'en-US' : 'es-AR';
    for (const [h, m] of [[2, 5], [14, 7]]) {
      const d = new Date(2026, 4, 6, h, m);
      const iso = d.toISOString();
      const textos = {
        fechaHora: fechaHora(iso),
        hora: hora(iso),
        instalado: fechaInstalacion(iso),
        chat: horaChat(iso),
        reloj: reloj(d.getTime(), idioma),
        compilado: fechaCompilacion(iso, tag),
        jam: fechaEnZona(iso, Intl.DateTimeFormat().resolvedOptions().timeZone, idioma),
      };
      for (const [donde, texto] of Object.entries(textos)) expect(texto, donde).toMatch(forma);
    }
  });
});
