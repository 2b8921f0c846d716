import { describe, expect, it } from 'vitest';
import * as almacen from './almacen';
import { CLAVE_DISPOSITIVO, consultaPlataforma, idDispositivo, nombreDispositivo, plataformaDeAgente } from './plataforma';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';
const WIN = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';

describe('platform', () => {
  it.each([
    [LINUX, 'linux-x64', 'Launcher en Linux'],
    [MAC, 'macos-arm64', 'Launcher en Mac'],
    [WIN, 'windows', 'Launcher en Windows'],
  ])('%s', (ua, plataforma, nombre) => {
    expect(plataformaDeAgente(ua)).toBe(plataforma);
    expect(nombreDispositivo(ua)).toBe(nombre);
  });

  it('the platform query is empty only on windows', () => {
    expect(consultaPlataforma('windows')).toBe('');
    expect(consultaPlataforma('linux-x64')).toBe('?plataforma=linux-x64');
  });
});

describe('device id', () => {
  it.each([
    ['abcd_EF-12', true],
    ['a'.repeat(64), true],
    ['1234567', false], // 7 characters
    ['a'.repeat(65), false],
    ['con.punto1', false],
    [12345678, false],
  ])('stored %j kept: %s', (guardado, seQueda) => {
    almacen.set(CLAVE_DISPOSITIVO, guardado);
    const id = idDispositivo();
    if (seQueda) expect(id).toBe(guardado);
    else {
      expect(id).toMatch(/^[0-9a-f-]{36}$/);
      expect(almacen.get(CLAVE_DISPOSITIVO, null)).toBe(id);
      expect(idDispositivo()).toBe(id);
    }
  });

  it('a missing or unreadable value gets a fresh id', () => {
    localStorage.setItem(CLAVE_DISPOSITIVO, '{no es json');
    expect(idDispositivo()).toMatch(/^[0-9a-f-]{36}$/);
  });
});
