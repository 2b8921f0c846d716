import { describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso } from '../puente-falso';

async function modulos({ shell = false, overlay = false, notificarFalla = false } = {}) {
  const p = crearPuenteFalso({
    comandos: {
      notificar: () => {
        if (notificarFalla) throw 'no se pudo preparar la notificación';
        return null;
      },
    },
  });
  if (shell) window.__TARVELAN__ = p;
  vi.resetModules();
  const c = await import('./compuertas');
  c.fijarPaginaOverlayParaPruebas(overlay);
  const ajustes = await import('../ajustes');
  return { p, c, ajustes };
}

describe('do-not-disturb gate', () => {
  const casos: [string, boolean, boolean, 'no' | 'solo_mensajes' | 'nada' | undefined, boolean, boolean][] = [
    // name, playing, overlay page, setting, message passes, friend passes
    ['not playing, "nada"', false, false, 'nada', true, true],
    ['playing, unset', true, false, undefined, true, true],
    ['playing, "no"', true, false, 'no', true, true],
    ['playing, "solo_mensajes"', true, false, 'solo_mensajes', true, false],
    ['playing, "nada"', true, false, 'nada', false, false],
    ['overlay page, not playing, "solo_mensajes"', false, true, 'solo_mensajes', true, false],
    ['overlay page, "nada"', false, true, 'nada', false, false],
  ];
  it.each(casos)('%s', async (_, jugando, overlay, modo, mensaje, amigo) => {
    const { c, ajustes } = await modulos({ overlay });
    c.setJugando(jugando);
    if (modo) ajustes.update({ notifNoMolestarJugando: modo });
    expect(c.pasaNoMolestar('mensaje')).toBe(mensaje);
    expect(c.pasaNoMolestar('amigo')).toBe(amigo);
  });
});

describe('desktop-notification gate', () => {
  const casos: [string, { shell: boolean; overlay: boolean; oculta: boolean; juego: boolean }, boolean][] = [
    ['in the shell, window hidden', { shell: true, overlay: false, oculta: true, juego: false }, true],
    ['outside the shell', { shell: false, overlay: false, oculta: true, juego: false }, false],
    ['on the overlay page', { shell: true, overlay: true, oculta: true, juego: false }, false],
    ['window shown', { shell: true, overlay: false, oculta: false, juego: false }, false],
    ['a game with the overlay runs', { shell: true, overlay: false, oculta: true, juego: true }, false],
  ];
  it.each(casos)('%s', async (_, caso, nativa) => {
    const { p, c } = await modulos(caso);
    c.notifEscritorio.setVentanaOculta(caso.oculta);
    c.notifEscritorio.setJuegoConOverlay(caso.juego);
    expect(c.notifEscritorio.nativa('Tarvelan', 'ana inició sesión', 'chat:u1')).toBe(nativa);
    expect(p.llamadasDe('notificar')).toEqual(nativa ? [{ titulo: 'Tarvelan', texto: 'ana inició sesión', accion: 'chat:u1' }] : []);
  });

  it('a notification the shell cannot prepare still answers true and throws nothing', async () => {
    const { p, c } = await modulos({ shell: true, notificarFalla: true });
    c.notifEscritorio.setVentanaOculta(true);
    expect(c.notifEscritorio.nativa('t', 'x', 'biblioteca')).toBe(true);
    await vi.waitFor(() => expect(p.llamadasDe('notificar')).toHaveLength(1));
  });
});

describe('muting', () => {
  it('adds and removes the id once in the settings', async () => {
    const { c, ajustes } = await modulos();
    c.silenciarAmigo('u1', true);
    c.silenciarAmigo('u1', true);
    c.silenciarAmigo('u2', true);
    expect(ajustes.get().amigosSilenciados).toEqual(['u1', 'u2']);
    expect(c.amigoSilenciado('u1')).toBe(true);
    c.silenciarAmigo('u1', false);
    expect(c.amigoSilenciado('u1')).toBe(false);
    expect(JSON.parse(localStorage.getItem('tarvelan.settings')!).amigosSilenciados).toEqual(['u2']);
  });
});
