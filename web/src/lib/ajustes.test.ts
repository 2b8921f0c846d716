import { describe, expect, it } from 'vitest';
import * as ajustes from './ajustes';
import { combinar, LECTURAS, type Ajustes } from './ajustes';

describe('settings defaults and merge', () => {
  it.each([
    ['nothing stored', undefined, { installDir: '', speedLimitMBs: 0, language: 'es', maxAge: 12 }],
    ['not an object', 'hola', { installDir: '', speedLimitMBs: 0, language: 'es', maxAge: 12 }],
    ['no parental', { language: 'en', speedLimitMBs: 5 }, { installDir: '', speedLimitMBs: 5, language: 'en', maxAge: 12 }],
    ['partial parental', { parental: { enabled: true } }, { installDir: '', speedLimitMBs: 0, language: 'es', maxAge: 12 }],
    ['full parental', { parental: { maxAge: 16 } }, { installDir: '', speedLimitMBs: 0, language: 'es', maxAge: 16 }],
  ])('%s', (_, guardado, esperado) => {
    const a = combinar(guardado);
    expect({ installDir: a.installDir, speedLimitMBs: a.speedLimitMBs, language: a.language, maxAge: a.parental.maxAge }).toEqual(
      esperado,
    );
    expect(a.parental).toEqual(Object.assign({ enabled: false, maxAge: 12, pinHash: '', salt: '' }, (guardado as Ajustes)?.parental));
  });

  const vacio = combinar({});
  it.each([
    ['alCerrar', {}, 'bandeja'],
    ['alCerrar', { alCerrar: 'salir' }, 'salir'],
    ['iniciarMinimizado', {}, true],
    ['iniciarMinimizado', { iniciarMinimizado: false }, false],
    ['iniciarMinimizado', { iniciarMinimizado: 0 }, true],
    ['clipsBuffer', {}, false],
    ['clipsBuffer', { clipsBuffer: 'true' }, false],
    ['clipsBuffer', { clipsBuffer: true }, true],
    ['notifDesconexion', {}, false],
    ['notifDesconexion', { notifDesconexion: true }, true],
    ['overlayAtajo', { overlayAtajo: '' }, 'Shift+F7'],
    ['overlayAtajo', { overlayAtajo: 'Alt+O' }, 'Alt+O'],
    ['capturaAtajo', {}, 'F12'],
    ['overlayPosicion', { overlayPosicion: 'centro' }, 'arriba-derecha'],
    ['notifPosicion', { notifPosicion: 'abajo-izquierda' }, 'abajo-izquierda'],
    ['instalacionesCelular', {}, 'sin_preguntar'],
    ['estadoManual', {}, 'conectado'],
    ['notifNoMolestarJugando', {}, 'no'],
    ['capturaVisibilidad', {}, 'publico'],
    ['notifSonido', {}, true],
    ['notifSonido', { sonidoChat: false }, false],
    ['notifSonido', { sonidoChat: false, notifSonido: true }, true],
    ['amigosSilenciados', {}, []],
    ['language', { language: 'fr' }, 'es'],
  ] as const)('%s reads %j as %j', (clave, guardado, esperado) => {
    expect(LECTURAS[clave]({ ...vacio, ...guardado } as Ajustes)).toEqual(esperado);
  });

  it('notice types are on unless stored false', () => {
    const leer = LECTURAS.notifTipos({ ...vacio, notifTipos: { foro: false } } as Ajustes);
    expect([leer('foro'), leer('amigos')]).toEqual([false, true]);
  });

  it('update replaces top-level keys, stores the whole object and never writes defaults back', () => {
    let avisos = 0;
    const quitar = ajustes.subscribe(() => avisos++);
    ajustes.update({ speedLimitMBs: 10 });
    const guardado = JSON.parse(localStorage.getItem('tarvelan.settings')!);
    expect(guardado.speedLimitMBs).toBe(10);
    expect(guardado).not.toHaveProperty('alCerrar');
    expect(avisos).toBe(1);
    quitar();
  });

  it('another window storing settings merges into this copy', () => {
    ajustes.update({ language: 'es', speedLimitMBs: 1 });
    window.dispatchEvent(new StorageEvent('storage', { key: 'tarvelan.settings', newValue: JSON.stringify({ language: 'en' }) }));
    expect(ajustes.get().language).toBe('en');
    expect(ajustes.get().speedLimitMBs).toBe(1);
    window.dispatchEvent(new StorageEvent('storage', { key: 'tarvelan.settings', newValue: '{roto' }));
    expect(ajustes.get().language).toBe('en');
    ajustes.update({ language: 'es' });
  });
});
