import { afterEach, describe, expect, it } from 'vitest';
import * as ajustes from '../lib/ajustes';
import { fechaInstalacion, tamano, velocidad } from './formatos';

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
  it('two-digit day, month, hour and minute, full year, 24-hour clock, in both languages', () => {
    const iso = new Date(2025, 2, 4, 17, 6).toISOString();
    expect(fechaInstalacion(iso)).toBe('04/03/2025, 17:06');
    ajustes.update({ language: 'en' });
    expect(fechaInstalacion(iso)).toBe('04/03/2025, 17:06');
    expect(fechaInstalacion(new Date(2025, 11, 31, 0, 5).toISOString())).toBe('31/12/2025, 00:05');
  });

  it.each([[undefined], [''], ['no es una fecha']])('%j -> dash', (v) => {
    expect(fechaInstalacion(v)).toBe('—');
  });
});
