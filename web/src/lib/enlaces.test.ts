import { describe, expect, it } from 'vitest';
import { enlacePermitido } from './enlaces';

describe('enlacePermitido', () => {
  it.each([
    ['https://tarvelan.com/descargar', true],
    ['mailto:soporte@tarvelan.com', true],
    ['mailto:soporte@tarvelan.com?subject=Hola&body=Detalle%20de%20la%20falla', true],
    ['mailto:soporte@tarvelan.com?attach=/etc/passwd', false],
    ['mailto:soporte@tarvelan.com?subject=x&%61ttach=/etc/passwd', false],
    ['mailto:soporte@tarvelan.com?subject=x&CC=otro@example.com', false],
    ['mailto:soporte@tarvelan.com,otro@example.com', false],
    ['mailto:soporte@tarvelan.com.evil.example', false],
    ['mailto:soporte@tarvelan.com#x', false],
    ['mailto:otro@example.com', false],
    ['http://tarvelan.com', false],
    ['javascript:alert(1)', false],
  ])('%s → %s', (url, permitido) => {
    expect(enlacePermitido(url)).toBe(permitido);
  });
});
