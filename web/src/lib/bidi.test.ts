// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { aislar, nombreArchivoVisible, partesAisladas } from './bidi';

const FSI = '\u2068';
const PDI = '\u2069';
const RLI = '\u2067';
const RLO = '\u202E';

describe('isolating what others wrote', () => {
  it.each([
    ['plain', 'ana', `${FSI}ana${PDI}`],
    ['right-to-left ending in digits', '\u05D0\u05D1\u05D2 123', `${FSI}\u05D0\u05D1\u05D2 123${PDI}`],
    ['empty', '', `${FSI}${PDI}`],
    // A closing mark of its own would end the isolate early and let the rest loose in the sentence.
    ['a stray closing mark', `x${PDI}${RLO}y`, `${FSI}x${RLO}y${PDI}`],
    ['isolates left open are closed', `${RLI}${RLI}a`, `${FSI}${RLI}${RLI}a${PDI}${PDI}${PDI}`],
    ['its own balanced isolates stay', `a${RLI}b${PDI}c`, `${FSI}a${RLI}b${PDI}c${PDI}`],
  ])('%s', (_, nombre, esperado) => {
    expect(aislar(nombre)).toBe(esperado);
  });

  it.each([
    ['plain text', 'hola', [{ texto: 'hola', aislado: false }]],
    [
      'names in a sentence',
      `${aislar('ana')} respondió en «${aislar('Mods')}»`,
      [
        { texto: 'ana', aislado: true },
        { texto: ' respondió en «', aislado: false },
        { texto: 'Mods', aislado: true },
        { texto: '»', aislado: false },
      ],
    ],
    [
      'a name holding isolates of its own stays one part',
      `${aislar(`a${RLI}b${PDI}${PDI}c`)}: x`,
      [
        { texto: `a${RLI}b${PDI}c`, aislado: true },
        { texto: ': x', aislado: false },
      ],
    ],
    ['an isolate left open runs to the end', `a ${FSI}b`, [{ texto: 'a ', aislado: false }, { texto: 'b', aislado: true }]],
  ])('cut into parts: %s', (_, texto, partes) => {
    expect(partesAisladas(texto)).toEqual(partes);
  });

  it.each([
    ['foto\u202Egnp.txt', 'foto\uFFFDgnp.txt'],
    [`a${FSI}b${PDI}\u200F.exe`, 'a\uFFFDb\uFFFD\uFFFD.exe'],
    ['normal.png', 'normal.png'],
  ])('file name %s shows its controls neutralised', (nombre, visible) => {
    expect(nombreArchivoVisible(nombre)).toBe(visible);
  });
});
