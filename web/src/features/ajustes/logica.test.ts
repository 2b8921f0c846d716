import { describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso, type Manejador } from '../../lib/puente-falso';
import { aceleradorDeTecla, fechaCompilacion, textoSoporte, type Tecla } from './logica';
import { TEXTOS_AJUSTES } from './textos';

const tecla = (code: string, mods = ''): Tecla => ({
  code,
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
  metaKey: mods.includes('m'),
});

describe('accelerator of a key press', () => {
  // Modifiers: c = Control, a = Alt, s = Shift, m = Super.
  it.each<[string, string, string]>([
    ['F9', '', 'F9'],
    ['F1', '', 'F1'],
    ['F24', '', 'F24'],
    ['F7', 's', 'Shift+F7'],
    ['Digit1', 'cs', 'Control+Shift+1'],
    ['KeyK', 'msac', 'Control+Alt+Shift+Super+K'],
    ['KeyZ', 'm', 'Super+Z'],
    ['Digit0', 'a', 'Alt+0'],
    ['Tab', 'a', 'Alt+Tab'],
    ...['Backquote', 'Insert', 'Home', 'End', 'PageUp', 'PageDown', 'Pause', 'ScrollLock'].map(
      (c): [string, string, string] => [c, 'c', `Control+${c}`],
    ),
  ])('%s with "%s" gives %s', (code, mods, texto) => {
    expect(aceleradorDeTecla(tecla(code, mods))).toBe(texto);
  });

  it.each([
    // Without a modifier only a function key counts.
    ['KeyA', ''],
    ['Digit5', ''],
    ['Tab', ''],
    ['Home', ''],
    // Keys that can never be one, whatever is held.
    ['F25', 'c'],
    ['F0', 'c'],
    ['F01', 'c'],
    ['Enter', 'c'],
    ['Space', 'cs'],
    ['ArrowUp', 'a'],
    ['Numpad1', 'c'],
    ['Minus', 'c'],
    ['Escape', 'c'],
    ['ControlLeft', 'c'],
    ['ShiftRight', 's'],
    ['KeyAB', 'c'],
    ['keya', 'c'],
    ['', 'c'],
  ])('%s with "%s" gives nothing', (code, mods) => {
    expect(aceleradorDeTecla(tecla(code, mods))).toBeNull();
  });
});

describe('about card texts', () => {
  it.each([
    ['es-AR', '05/03/2026, 21:07'],
    ['en-US', '03/05/2026, 9:07 PM'],
  ])('the build instant in %s is two-digit day and month with the language\'s time of day', (tag, texto) => {
    expect(fechaCompilacion(new Date(2026, 2, 5, 21, 7).toISOString(), tag)).toBe(texto);
  });

  it('the support text is version, system and games folder on three lines', () => {
    expect(textoSoporte('1.26.0', '05/03/2026, 21:07', 'Ubuntu 24.04 (x86_64)', 'Carpeta de juegos', '/home/ana/Juegos Tarvelan')).toBe(
      'Tarvelan Launcher 1.26.0 (compilado 05/03/2026, 21:07)\nUbuntu 24.04 (x86_64)\nCarpeta de juegos: /home/ana/Juegos Tarvelan',
    );
  });
});

const OCUPADO = '«Control+K» ya lo usa otro programa. Elegí otro.';

/** Fresh settings and modules; `shell` false runs outside the desktop app. */
async function preparar(guardado: object, shell = true) {
  localStorage.setItem('tarvelan.settings', JSON.stringify(guardado));
  const probar: Manejador = (a) => {
    if ((a as { atajo: string }).atajo === 'Control+K') throw OCUPADO;
    return null;
  };
  const puente = crearPuenteFalso({ comandos: { overlay_probar_atajo: probar, overlay_configurar: () => null, capturas_configurar: () => null } });
  if (shell) window.__TARVELAN__ = puente;
  vi.resetModules();
  const logica = await import('./logica');
  const ajustes = await import('../../lib/ajustes');
  return { puente, logica, ajustes };
}

describe('saving the capture shortcut', () => {
  const es = TEXTOS_AJUSTES.es;
  const textos = { guardado: es.atajoGuardado, ninguno: es.sinAtajo, choca: es.atajoChoca };

  it.each([
    // [stored settings, asked, confirmation, tested with the shell]
    [{}, 'F9', 'Atajo guardado: F9', true],
    [{ capturaAtajo: 'F9' }, '', 'Sin atajo', false],
    // The default overlay shortcut is free once the overlay has another.
    [{ overlayAtajo: 'Control+O' }, 'Shift+F7', 'Atajo guardado: Shift+F7', true],
    // Whatever the overlay holds, "none" never clashes with it.
    [{ overlayAtajo: '' }, '', 'Sin atajo', false],
  ])('with %j, %j is stored and sent: %s', async (guardado, atajo, confirmacion, probado) => {
    const { puente, logica, ajustes } = await preparar(guardado);
    await expect(logica.guardarAtajoCaptura(atajo, textos)).resolves.toBe(confirmacion);
    expect(ajustes.get().capturaAtajo).toBe(atajo);
    expect(puente.llamadasDe('overlay_probar_atajo')).toEqual(probado ? [{ atajo }] : []);
    expect(puente.llamadasDe('capturas_configurar')).toEqual([{ atajo, buffer: false }]);
  });

  it.each([
    // Refused without asking the shell: the unset overlay shortcut reads as Shift+F7.
    [{}, 'Shift+F7', es.atajoChoca, false],
    [{ overlayAtajo: 'Control+O', capturaAtajo: 'F8' }, 'Control+O', es.atajoChoca, false],
    // The shell's own refusal, as it words it.
    [{ capturaAtajo: 'F8' }, 'Control+K', OCUPADO, true],
  ])('with %j, %j is refused with the reason and nothing changes', async (guardado, atajo, razon, probado) => {
    const { puente, logica, ajustes } = await preparar(guardado);
    const antes = ajustes.get().capturaAtajo;
    await expect(logica.guardarAtajoCaptura(atajo, textos)).rejects.toSatisfy((e) => String(e instanceof Error ? e.message : e) === razon);
    expect(ajustes.get().capturaAtajo).toBe(antes);
    expect(puente.llamadasDe('overlay_probar_atajo')).toHaveLength(probado ? 1 : 0);
    expect(puente.llamadasDe('capturas_configurar')).toEqual([]);
  });

  it('outside the desktop app stores it without a test', async () => {
    // The shell would refuse Control+K; the browser has no shell to ask.
    const { logica, ajustes } = await preparar({}, false);
    await expect(logica.guardarAtajoCaptura('Control+K', textos)).resolves.toBe('Atajo guardado: Control+K');
    expect(ajustes.get().capturaAtajo).toBe('Control+K');
  });

  it('answers in English with the English texts', async () => {
    const en = TEXTOS_AJUSTES.en;
    const { logica } = await preparar({});
    const textosEn = { guardado: en.atajoGuardado, ninguno: en.sinAtajo, choca: en.atajoChoca };
    await expect(logica.guardarAtajoCaptura('F9', textosEn)).resolves.toBe('Shortcut saved: F9');
    await expect(logica.guardarAtajoCaptura('', textosEn)).resolves.toBe('No shortcut');
    await expect(logica.guardarAtajoCaptura('Shift+F7', textosEn)).rejects.toThrow('That shortcut already opens the overlay.');
  });
});

describe('saving the overlay shortcut', () => {
  it('an accepted shortcut is stored and registered', async () => {
    const { puente, logica, ajustes } = await preparar({});
    await logica.guardarAtajoOverlay('Control+Alt+O');
    expect(puente.llamadasDe('overlay_probar_atajo')).toEqual([{ atajo: 'Control+Alt+O' }]);
    expect(ajustes.leer('overlayAtajo')).toBe('Control+Alt+O');
    expect(puente.llamadasDe('overlay_configurar')).toEqual([{ habilitado: true, atajo: 'Control+Alt+O' }]);
  });

  it('a refused one keeps the old shortcut and registers nothing new', async () => {
    const { puente, logica, ajustes } = await preparar({ overlayAtajo: 'Control+O' });
    await expect(logica.guardarAtajoOverlay('Control+K')).rejects.toBe(OCUPADO);
    expect(ajustes.leer('overlayAtajo')).toBe('Control+O');
    expect(puente.llamadasDe('overlay_configurar')).toEqual([]);
  });
});
