// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { BLOQUEADAS, comprobar, extension, limiteEfectivo, medidaMiniatura, MIB, nombrePegado, tamanoAdjunto, tipoDe } from './reglas';
import * as ajustes from '../../lib/ajustes';

const archivo = (name: string, size: number, type = '') => ({ name, size, type });

describe('attachment check', () => {
  it('blocks exactly the forty program and script extensions', () => {
    expect(BLOQUEADAS).toHaveLength(40);
    expect(new Set(BLOQUEADAS).size).toBe(40);
  });

  it.each([
    ['SETUP.EXE', 10, 'application/octet-stream', 'Por seguridad no se pueden mandar programas ni scripts.'],
    ['instalar.sh', 10, '', 'Por seguridad no se pueden mandar programas ni scripts.'],
    ['foto.tar.Deb', 10, '', 'Por seguridad no se pueden mandar programas ni scripts.'],
    ['notas.txt', 10, 'text/plain', null],
    ['sin-extension', 10, '', null],
    ['exe', 10, '', null],
    // A picture type is a picture whatever its name says.
    ['raro.exe', 10, 'image/png', null],
    ['vacio.txt', 0, 'text/plain', 'El archivo está vacío.'],
    ['justo.bin', 8 * MIB, '', null],
    ['pasado.bin', 8 * MIB + 1, '', 'Un archivo puede pesar hasta 8 MB.'],
    ['grande.exe', 9 * MIB, '', 'Por seguridad no se pueden mandar programas ni scripts.'],
  ])('%s (%d bytes, %s) -> %s', (nombre, bytes, tipo, texto) => {
    expect(comprobar(archivo(nombre, bytes, tipo), 8)).toBe(texto);
  });

  it.each([
    [25, false, 25],
    [100, false, 100],
    [100, true, 60],
    [25, true, 25],
  ])('server limit %d MB (inside the shell: %s) allows %d MB', (maxMB, shell, efectivo) => {
    expect(limiteEfectivo(maxMB, shell)).toBe(efectivo);
  });

  it('inside the shell a file over 60 MiB is refused before any upload', () => {
    const max = limiteEfectivo(100, true);
    expect(comprobar(archivo('video.mp4', 60 * MIB, 'video/mp4'), max)).toBeNull();
    expect(comprobar(archivo('video.mp4', 60 * MIB + 1, 'video/mp4'), max)).toBe('Un archivo puede pesar hasta 60 MB.');
  });

  it.each([
    ['image/gif', 'imagen'],
    ['image/webp', 'imagen'],
    ['image/svg+xml', 'archivo'],
    ['video/quicktime', 'video'],
    ['video/x-matroska', 'archivo'],
    ['', 'archivo'],
  ])('%s is kind %s', (mime, tipo) => expect(tipoDe(mime)).toBe(tipo));

  it('extension is what follows the last dot', () => {
    expect(extension('a.b.C')).toBe('c');
    expect(extension('.bashrc')).toBe('bashrc');
    expect(extension('nada')).toBe('');
  });
});

describe('attachment texts and measures', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1_048_575, '1024 KB'],
    [MIB, '1,0 MB'],
    [15.75 * MIB, '15,8 MB'],
  ])('%d bytes read %s', (b, t) => expect(tamanoAdjunto(b)).toBe(t));

  it('English sizes take the decimal point', () => {
    ajustes.update({ language: 'en' });
    try {
      expect(tamanoAdjunto(15.75 * MIB)).toBe('15.8 MB');
    } finally {
      ajustes.update({ language: 'es' });
    }
  });

  it.each([
    [4000, 3000, 480, 360],
    [3000, 4000, 360, 480],
    [300, 200, 300, 200],
    [10_000, 10, 480, 1],
  ])('%dx%d gets a %dx%d thumbnail', (w, h, tw, th) => expect(medidaMiniatura(w, h)).toEqual({ ancho: tw, alto: th }));

  const ahora = new Date(2026, 2, 7, 9, 5, 3);
  it.each([
    ['image.png', 'image/png', 'captura-20260307-090503.png'],
    ['', 'image/jpeg', 'captura-20260307-090503.jpg'],
    ['', '', 'captura-20260307-090503.png'],
    ['', 'image/webp', 'captura-20260307-090503.webp'],
    ['mi-foto.png', 'image/png', 'mi-foto.png'],
  ])('pasted "%s" (%s) is named %s', (nombre, mime, esperado) => expect(nombrePegado(nombre, mime, ahora)).toBe(esperado));
});
