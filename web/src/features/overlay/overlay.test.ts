import { afterEach, describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso, type PuenteFalso } from '../../lib/puente-falso';
import { reloj, tiempoJugado } from './overlay';

async function preparar(ajustes: object = {}) {
  const puente: PuenteFalso = crearPuenteFalso({ etiqueta: 'overlay' });
  window.__TARVELAN__ = puente;
  localStorage.setItem('tarvelan.settings', JSON.stringify(ajustes));
  vi.resetModules();
  const ov = await import('./overlay');
  const avisos = await import('../../lib/avisos');
  const notif = await import('../../lib/notificaciones');
  const comunidad = { iniciar: vi.fn(), detener: vi.fn() };
  const fin = ov.iniciarOverlay({ comunidad });
  // Listeners are registered asynchronously.
  await new Promise((r) => setTimeout(r, 0));
  return { puente, ov, avisos, notif, comunidad, fin, avisosPedidos: () => puente.llamadasDe('overlay_aviso') };
}

const JUEGO = { gameId: 'glaciar-eterno', titulo: 'Glaciar Eterno', inicio: 1_000 };

afterEach(() => {
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('play time and clock', () => {
  it.each([
    [0, '0 min'],
    [59, '0 min'],
    [300, '5 min'],
    [3_599, '59 min'],
    [3_600, '1 h 00 min'],
    [3_900, '1 h 05 min'],
    [36_000 + 660, '10 h 11 min'],
    [-30, '0 min'],
  ])('%i s reads %s', (s, texto) => {
    expect(tiempoJugado(1_000_000, 1_000_000 + s * 1000)).toBe(texto);
  });

  it.each([
    ['es', '21:07'],
    ['en', '9:07 PM'],
  ] as const)('the clock is the language\'s time of day in %s', (idioma, texto) => {
    expect(reloj(new Date(2026, 0, 2, 21, 7).getTime(), idioma)).toBe(texto);
  });
});

describe('overlay page', () => {
  it('starts its own community connection, shortens toasts, and stops the connection on leaving', async () => {
    const c = await preparar();
    vi.useFakeTimers();
    expect(c.comunidad.iniciar).toHaveBeenCalledOnce();
    c.avisos.avisar('hola', 'ok');
    vi.advanceTimersByTime(3_999);
    expect(c.avisos.avisos()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(c.avisos.avisos()).toHaveLength(0);
    c.fin();
    expect(c.comunidad.detener).toHaveBeenCalledOnce();
  });

  it('follows the native events only; a null payload opens and keeps the previous game', async () => {
    const c = await preparar();
    c.puente.disparar('overlay-juego', JUEGO);
    expect(c.ov.estado()).toEqual({ abierto: false, juego: JUEGO });
    c.puente.disparar('overlay-cerrado');
    c.puente.disparar('overlay-abierto', null);
    expect(c.ov.estado()).toEqual({ abierto: true, juego: JUEGO });
    const otro = { gameId: 'brasas-del-sur', titulo: 'Brasas del Sur', inicio: 5 };
    c.puente.disparar('overlay-abierto', otro);
    expect(c.ov.estado().juego).toEqual(otro);
    c.puente.disparar('overlay-juego', { gameId: 'x' });
    expect(c.ov.estado().juego).toEqual(otro);
    c.puente.disparar('overlay-cerrado');
    expect(c.ov.estado().abierto).toBe(false);
  });

  it.each([
    ['nothing open', '', 1],
    ['a dialog open', 'modal-fondo', 0],
    ['a context menu open', 'menu-ctx', 0],
  ])('Escape with %s: close asked %i time(s)', async (_, clase, veces) => {
    const c = await preparar();
    if (clase) document.body.append(Object.assign(document.createElement('div'), { className: clase }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(c.puente.llamadasDe('overlay_cerrar')).toHaveLength(veces);
  });

  it('a toast while closed asks for the window 4.5 s; while open it does not', async () => {
    const c = await preparar();
    c.avisos.avisar('uno', 'ok');
    expect(c.avisosPedidos()).toEqual([{ ms: 4_500 }]);
    c.puente.disparar('overlay-abierto', JUEGO);
    c.avisos.avisar('dos', 'ok');
    expect(c.avisosPedidos()).toHaveLength(1);
    c.puente.disparar('overlay-cerrado');
    // Closing the last toast brings the count to zero: nothing to show.
    c.avisos.quitar(c.avisos.avisos()[0].id);
    c.avisos.quitar(c.avisos.avisos()[0].id);
    expect(c.avisosPedidos()).toHaveLength(2);
  });

  it('capture events become toasts: saved kinds and errors; the others nothing', async () => {
    const c = await preparar();
    c.puente.comandos.capturas_listar = () => [];
    c.puente.disparar('capturas', { tipo: 'captura', datos: null });
    c.puente.disparar('capturas', { tipo: 'error', datos: 'Las capturas funcionan en Windows.' });
    c.puente.disparar('capturas', { tipo: 'otra', datos: null });
    expect(c.avisos.avisos().map((a) => [a.tipo, a.texto])).toEqual([
      ['ok', 'Captura guardada'],
      ['alerta', 'Las capturas funcionan en Windows.'],
    ]);
  });

  it('with notices off, toasts and friend cards ask nothing while achievements still do, for 7.3 s', async () => {
    const c = await preparar({ overlayAvisos: false });
    c.avisos.avisar('uno', 'ok');
    c.notif.toastsLogro.recibido({ nombre: 'Primer paso', juego: 'Glaciar Eterno' });
    expect(c.avisosPedidos()).toEqual([{ ms: 7_300 }]);
  });

  it('a friend card while closed asks for 5.3 s', async () => {
    const c = await preparar();
    const amigo = { id: 'u-1', usuario: 'lucia', presencia: { estado: 'desconectado', juego: null } };
    await c.notif.avisarPresencia(amigo, amigo.presencia, { estado: 'conectado', juego: null });
    expect(c.avisosPedidos()).toContainEqual({ ms: 5_300 });
  });
});
