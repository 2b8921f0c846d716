import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { conAislados } from '../../prueba/aislado';
import { crearPuenteFalso } from '../puente-falso';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function modulos({ shell = false } = {}) {
  const p = crearPuenteFalso();
  if (shell) window.__TARVELAN__ = p;
  vi.resetModules();
  const l = await import('./logros');
  const c = await import('./compuertas');
  const s = await import('./sonidos');
  const ajustes = await import('../ajustes');
  const idioma = await import('../../i18n/idioma');
  c.fijarPaginaOverlayParaPruebas(false);
  const tonos: number[] = [];
  s.fijarContextoAudio(() => {
    tonos.push(1);
    throw new Error('sin audio');
  });
  return { ...l, c, p, tonos, ajustes, idioma };
}

const logro = (n: number, extra = {}) => ({ nombre: `Logro ${n}`, descripcion: 'd', juego: 'Glaciar', ...extra });

describe('achievement toasts', () => {
  it('a new one keeps the last two; each leaves 7 s after it came, with a chime', async () => {
    const { toastsLogro, tonos } = await modulos();
    for (const n of [1, 2, 3]) {
      toastsLogro.recibido(logro(n));
      vi.advanceTimersByTime(1000);
    }
    toastsLogro.recibido(logro(4, { rareza: 'epica', icono: 'https://x/i.png' }));
    expect(toastsLogro.toasts().map((t) => t.nombre)).toEqual(['Logro 2', 'Logro 3', 'Logro 4']);
    expect(toastsLogro.toasts()[0].rareza).toBe('comun');
    expect(toastsLogro.toasts()[2]).toMatchObject({ rareza: 'epica', icono: 'https://x/i.png' });
    expect(tonos).toHaveLength(4);
    vi.advanceTimersByTime(4999); // 7 s after the second
    expect(toastsLogro.toasts()).toHaveLength(3);
    vi.advanceTimersByTime(1);
    expect(toastsLogro.toasts().map((t) => t.nombre)).toEqual(['Logro 3', 'Logro 4']);
    vi.advanceTimersByTime(2000);
    expect(toastsLogro.toasts()).toEqual([]);
  });

  it('listeners hear every achievement, even the ones held back for the overlay', async () => {
    const { toastsLogro, c } = await modulos();
    const oyente = vi.fn();
    const quitar = toastsLogro.alCambiar(oyente);
    c.notifEscritorio.setJuegoConOverlay(true);
    toastsLogro.recibido(logro(1));
    expect(oyente).toHaveBeenCalledTimes(1);
    expect(toastsLogro.toasts()).toEqual([]);
    quitar();
    toastsLogro.recibido(logro(2));
    expect(oyente).toHaveBeenCalledTimes(1);
  });

  it('the overlay page shows it while the game runs', async () => {
    const { toastsLogro, c } = await modulos();
    c.fijarPaginaOverlayParaPruebas(true);
    c.notifEscritorio.setJuegoConOverlay(true);
    toastsLogro.recibido(logro(1));
    expect(toastsLogro.toasts()).toHaveLength(1);
  });

  it('with the window in the tray it becomes a desktop notification instead', async () => {
    const { toastsLogro, c, p, tonos } = await modulos({ shell: true });
    c.notifEscritorio.setVentanaOculta(true);
    toastsLogro.recibido(logro(1));
    expect(toastsLogro.toasts()).toEqual([]);
    expect(tonos).toEqual([]);
    expect(p.llamadasDe('notificar')).toEqual([{ titulo: '¡Logro desbloqueado!', texto: conAislados('‹Logro 1› — ‹Glaciar›'), accion: 'biblioteca' }]);
  });

  it('no chime when the sound setting is off', async () => {
    const { toastsLogro, ajustes, tonos } = await modulos();
    ajustes.update({ notifSonido: false });
    toastsLogro.recibido(logro(1));
    expect(toastsLogro.toasts()).toHaveLength(1);
    expect(tonos).toEqual([]);
  });

  it.each([
    ['comun', 'Común', 'Common', '#A9B9CA'],
    ['poco_comun', 'Poco común', 'Uncommon', '#3fb950'],
    ['rara', 'Rara', 'Rare', '#4aa8ff'],
    ['epica', 'Épica', 'Epic', '#b57bff'],
    ['legendaria', 'Legendaria', 'Legendary', '#f2c14e'],
    ['mitica', 'mitica', 'mitica', '#A9B9CA'],
    ['constructor', 'constructor', 'constructor', '#A9B9CA'],
  ])('rarity %s', async (clave, es, en, color) => {
    const { rareza, ajustes } = await modulos();
    expect(rareza(clave)).toEqual({ texto: es, color });
    ajustes.update({ language: 'en' });
    expect(rareza(clave)).toEqual({ texto: en, color });
  });
});
