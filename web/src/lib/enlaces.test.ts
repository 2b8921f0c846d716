import { describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso } from './puente-falso';
import { enlacePermitido } from './enlaces';

describe('enlacePermitido', () => {
  it.each([
    ['https://tarvelan.com/descargar', true],
    ['HTTPS://EXAMPLE.ORG/x', true],
    ['mailto:soporte@tarvelan.com', true],
    ['MAILTO:Soporte@tarvelan.com', true],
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

describe('abrirExterno inside the shell', () => {
  async function conOpener(abrir: (a: unknown) => unknown) {
    window.__TARVELAN__ = crearPuenteFalso({ comandos: { 'marco:abridor|abrir_url': abrir } });
    vi.resetModules();
    const enlaces = await import('./enlaces');
    const avisos = await import('./avisos');
    return { ...enlaces, ...avisos, p: window.__TARVELAN__ as ReturnType<typeof crearPuenteFalso> };
  }

  it('hands the address to the opener as written and shows nothing when it opens', async () => {
    const { abrirExterno, avisos, p } = await conOpener(() => null);
    abrirExterno('HTTPS://EXAMPLE.ORG/x');
    await vi.waitFor(() => expect(p.llamadasDe('marco:abridor|abrir_url')).toEqual([{ url: 'HTTPS://EXAMPLE.ORG/x' }]));
    await new Promise((r) => setTimeout(r, 0));
    expect(avisos()).toEqual([]);
  });

  it('says so in the page when the opener refuses the address', async () => {
    const { abrirExterno, avisos } = await conOpener(() => {
      throw 'Solo se abren direcciones https y mailto';
    });
    abrirExterno('https://example.org/x');
    await vi.waitFor(() => expect(avisos().map((a) => a.texto)).toEqual(['No se pudo abrir https://example.org/x: Solo se abren direcciones https y mailto']));
  });
});
