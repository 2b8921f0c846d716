import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { avisos } from '../../lib/avisos';
import { BotonCompartir, BotonLlamar } from './Botones';
import { agregarFuente } from './directorio';

let permisos: { llamadas: boolean; pantalla: boolean } | null = null;
agregarFuente({ permisos: () => permisos });

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function montar(p: typeof permisos, webrtc: boolean) {
  permisos = p;
  if (webrtc) vi.stubGlobal('RTCPeerConnection', class {});
  render(
    <>
      <BotonLlamar destino={{ para: 'u-a' }} />
      <BotonLlamar destino={{ grupo: 'g1' }} />
      <BotonCompartir destino={{ para: 'u-a' }} />
    </>,
  );
}

const AVISO = 'Las llamadas y compartir pantalla no funcionan en esta versión para Linux: el visor web del sistema no trae WebRTC.';

describe('chat-header call buttons', () => {
  it('without WebRTC every button is shown unavailable and a press tells why', () => {
    montar({ llamadas: true, pantalla: true }, false);
    const botones = screen.getAllByRole('button');
    expect(botones.map((b) => [b.title, b.getAttribute('aria-disabled')])).toEqual([
      [AVISO, 'true'],
      [AVISO, 'true'],
      [AVISO, 'true'],
    ]);
    act(() => fireEvent.click(botones[0]));
    expect(avisos().map((a) => a.texto)).toEqual([AVISO]);
  });

  it.each([
    [{ llamadas: true, pantalla: true }, ['Llamar', 'Llamada de voz con el grupo', 'Compartir pantalla']],
    [{ llamadas: true, pantalla: false }, ['Llamar', 'Llamada de voz con el grupo']],
    [{ llamadas: false, pantalla: false }, []],
    [null, []],
  ])('with the community record %j the buttons are %j', (p, titulos) => {
    montar(p, true);
    expect(screen.queryAllByRole('button').map((b) => b.title)).toEqual(titulos);
  });
});
