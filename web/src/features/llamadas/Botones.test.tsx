import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

// Fresh module graphs per test are slow to import on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function montar(permisos: { llamadas: boolean; pantalla: boolean } | null, webrtc: boolean) {
  vi.resetModules();
  if (webrtc) vi.stubGlobal('RTCPeerConnection', class {});
  const { agregarFuente } = await import('./directorio');
  const { BotonCompartir, BotonLlamar } = await import('./Botones');
  const avisos = await import('../../lib/avisos');
  agregarFuente({ permisos: () => permisos });
  render(
    <>
      <BotonLlamar destino={{ para: 'u-a' }} />
      <BotonLlamar destino={{ grupo: 'g1' }} />
      <BotonCompartir destino={{ para: 'u-a' }} />
    </>,
  );
  return avisos;
}

const AVISO = 'Las llamadas y compartir pantalla no funcionan en esta versión para Linux: el visor web del sistema no trae WebRTC.';

describe('chat-header call buttons', () => {
  it('without WebRTC every button is shown unavailable and a press tells why', async () => {
    const avisos = await montar({ llamadas: true, pantalla: true }, false);
    const botones = screen.getAllByRole('button');
    expect(botones.map((b) => [b.title, b.getAttribute('aria-disabled')])).toEqual([
      [AVISO, 'true'],
      [AVISO, 'true'],
      [AVISO, 'true'],
    ]);
    act(() => fireEvent.click(botones[0]));
    expect(avisos.avisos().map((a) => a.texto)).toEqual([AVISO]);
  });

  it.each([
    [{ llamadas: true, pantalla: true }, ['Llamar', 'Llamada de voz con el grupo', 'Compartir pantalla']],
    [{ llamadas: true, pantalla: false }, ['Llamar', 'Llamada de voz con el grupo']],
    [{ llamadas: false, pantalla: false }, []],
    [null, []],
  ])('with the community record %j the buttons are %j', async (permisos, titulos) => {
    await montar(permisos, true);
    expect(screen.queryAllByRole('button').map((b) => b.title)).toEqual(titulos);
  });
});
