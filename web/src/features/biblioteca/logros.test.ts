// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { leerLogro } from './logros';

describe('achievement records from the server', () => {
  it.each([
    [{ icon64Url: 'https://x/64.png', iconUrl: 'https://x/i.png' }, 'https://x/64.png'],
    [{ icon64Url: 'javascript:alert(1)', iconUrl: 'https://x/i.png' }, 'https://x/i.png'],
    [{ iconUrl: 'data:image/svg+xml,<svg onload=alert(1)>' }, null],
    [{ iconUrl: '/relativo.png' }, null],
    [{ iconUrl: 42 }, null],
  ])('icon %j', (l, icono) => {
    expect(leerLogro(l as never, 0).icono).toBe(icono);
  });

  it('missing or odd fields read as a common, active, locked achievement', () => {
    expect(leerLogro({ percent: 'mucho', active: 'no', hidden: 1 } as never, 3)).toEqual({
      id: '3',
      nombre: '',
      descripcion: '',
      icono: null,
      oculto: false,
      desbloqueado: false,
      fecha: null,
      rareza: 'comun',
      porcentaje: null,
      activo: true,
    });
    expect(leerLogro({ id: 'a', active: false, unlocked: true, unlockedAt: '2025-06-02T10:00:00Z', rarity: 'epica', percent: 3.5 }, 0)).toMatchObject({
      activo: false,
      desbloqueado: true,
      fecha: '2025-06-02T10:00:00Z',
      rareza: 'epica',
      porcentaje: 3.5,
    });
  });
});
