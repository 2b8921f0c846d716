import { describe, expect, it } from 'vitest';
import * as ajustes from '../lib/ajustes';
import { TEXTOS } from './textos';
import { numero } from './formatos';
import { elegir, locale, rellenar, tablasDeTextos } from './idioma';

// Every module that makes a text table, found by its source, so a new table is covered by itself.
const fuentes = import.meta.glob<string>(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!./idioma.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
});
const modulos = import.meta.glob(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!./idioma.ts']);
const conTablas = Object.entries(fuentes).filter(([, texto]) => texto.includes('crearTablaPorPantalla('));
const cuantas = conTablas.reduce((n, [, texto]) => n + texto.split('crearTablaPorPantalla(').length - 1, 0);

describe('texts', () => {
  it('every table: both languages hold the same keys in the same order, none empty', async () => {
    for (const [ruta] of conTablas) await modulos[ruta]();
    const tablas = tablasDeTextos();
    // The main table, the screens' tables and the security card's at least.
    expect(conTablas.length).toBeGreaterThanOrEqual(15);
    expect(tablas).toHaveLength(cuantas);
    expect(tablas).toContain(TEXTOS);
    for (const tabla of tablas) {
      const es = tabla.es as Record<string, unknown>;
      const en = tabla.en as Record<string, unknown>;
      expect(Object.keys(en)).toEqual(Object.keys(es));
      for (const [idioma, t] of [['es', es], ['en', en]] as const) {
        for (const [k, v] of Object.entries(t)) expect(v, `${idioma}.${k}`).toBeTruthy();
      }
    }
  });

  it('the review screen and the overlay take their texts from the main table, under their own keys', () => {
    const claves = ['riskNotScanned', 'riskPending', 'ovThisSession', 'ovOpenLauncher', 'ovBackToGame', 'ovAchievements', 'reviewLoadError', 'sealUnderReview', 'stOtro'];
    for (const k of claves) expect(Object.keys(TEXTOS.es), k).toContain(k);
    expect(TEXTOS.en.riskPending).toBe('This build has not finished scanning yet.');
    expect(TEXTOS.es.ovBackToGame).toBe('Volver al juego');
  });

  it('fills placeholders once, in order', () => {
    expect(rellenar(TEXTOS.es.updateFromTo, { actual: '1.26.0', nueva: '1.27.0' })).toBe('Versión 1.26.0 → 1.27.0');
    expect(rellenar(TEXTOS.en.updateFromTo, { actual: '1.26.0', nueva: '1.27.0' })).toBe('Version 1.26.0 → 1.27.0');
    expect(rellenar('{n} y {n}', { n: 3 })).toBe('3 y {n}');
    expect(rellenar('{n}', { n: '$&' })).toBe('$&');
  });

  it.each([
    ['es', 'es', 'es-AR'],
    ['en', 'en', 'en-US'],
    ['fr', 'es', 'es-AR'],
    [undefined, 'es', 'es-AR'],
  ])('stored language %j shows %s', (guardado, idioma, tag) => {
    ajustes.update({ language: guardado as string });
    expect(elegir('es', 'en')).toBe(idioma);
    expect(locale()).toBe(tag);
  });

  it('a text built while Spanish is current stays Spanish after a switch', () => {
    ajustes.update({ language: 'es' });
    const texto = elegir('Hola', 'Hello');
    ajustes.update({ language: 'en' });
    expect(texto).toBe('Hola');
    ajustes.update({ language: 'es' });
  });

  it('numbers follow the locale: grouping and decimal marks', () => {
    expect(numero(1234567.25, 'es-AR')).toBe('1.234.567,3');
    expect(numero(1234567.25, 'en-US')).toBe('1,234,567.3');
  });

  it('texts that name Windows are only the ones that are true here: a feature that works only there, a platform name', () => {
    // Every quoted text of the page's sources (comments aside) that names the other system.
    const citas = new Set<string>();
    for (const texto of Object.values(fuentes)) {
      const sinComentarios = texto.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"`])\/\/.*$/gm, '$1');
      for (const m of sinComentarios.matchAll(/(['"`])((?:\\.|(?!\1).)*?Windows(?:\\.|(?!\1).)*?)\1/g)) citas.add(m[2]);
    }
    expect([...citas].sort()).toEqual(
      [
        // Platform names and the device name, which say Linux on this system.
        'Windows',
        "Launcher en ${p === 'macos-arm64' ? 'Mac' : p === 'linux-x64' ? 'Linux' : 'Windows'}",
        // The fallback of the system description: the shell here always answers "linux".
        'Windows (no se pudo leer la versión)',
        'Windows (version could not be read)',
        // Features that work only there, as the shell answers them.
        'Exportar en vertical funciona en Windows.',
        'Exporting vertical works on Windows.',
        'Las capturas funcionan en Windows',
        'Los clips funcionan en Windows',
        'Exportar en vertical funciona en Windows',
        // The in-game card, shown only on Windows.
        'En pantalla completa exclusiva Windows no deja mostrar nada encima del juego: usá \\"Pantalla completa sin bordes\\" en las opciones de video del juego.',
        'In exclusive fullscreen Windows does not let anything show over the game: use \\"Borderless fullscreen\\" in the game\'s video options.',
        // Games built for Windows played through a compatibility layer.
        'Linux: funciona con Proton/Wine usando el build de Windows, según el desarrollador. No verificado por Tarvelan.',
        'Linux: works with Proton/Wine using the Windows build, according to the developer. Not verified by Tarvelan.',
      ].sort(),
    );
    expect([TEXTOS.es.startWithWindows, TEXTOS.en.startWithWindows]).toEqual([
      'Iniciar Tarvelan al iniciar sesión en la computadora',
      'Start Tarvelan when I sign in to the computer',
    ]);
  });
});
