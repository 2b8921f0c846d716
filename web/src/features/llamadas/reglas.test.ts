// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ESCALON_INICIAL, SIN_HABLA, cuadroNuevo, duracion, escalonPara, fase, leerCalidad, marcarHabla, remitenteValido, titulo, type Calidad } from './reglas';
import { nivelRms } from './servicio';

describe('quality ladder', () => {
  // Each row: readings in Mb/s (negative = CPU-limited, null = no reading) and the rung after each.
  it.each([
    { lecturas: [5, 8, 8], escalones: [1, 1, 0] },
    { lecturas: [3], escalones: [2] },
    { lecturas: [1, 1], escalones: [3, 3] },
    { lecturas: [8, 3, 8, 8], escalones: [1, 2, 2, 0] },
    // An equal reading between two better ones keeps the count.
    { lecturas: [8, 5, 8], escalones: [1, 1, 0] },
    { lecturas: [-50, -50, -50], escalones: [1, 1, 1] },
    { lecturas: [null, null, 8, 8], escalones: [1, 1, 1, 0] },
    { lecturas: [0.5, 4, 2.5], escalones: [3, 3, 2] },
  ] as { lecturas: (number | null)[]; escalones: number[] }[])('$lecturas Mb/s from 1080p30 -> rungs $escalones', ({ lecturas, escalones }) => {
    let c: Calidad = { escalon: ESCALON_INICIAL, mejores: 0 };
    const vistos = lecturas.map((l) => {
      c = leerCalidad(c, l === null ? null : Math.abs(l) * 1_000_000, l !== null && l < 0).calidad;
      return c.escalon;
    });
    expect(vistos).toEqual(escalones);
  });

  it.each([
    [7_000_000, false, 0],
    [6_999_999, false, 1],
    [4_000_000, false, 1],
    [2_000_000, false, 2],
    [1_999_999, false, 3],
    [0, false, 3],
    [90_000_000, true, 1],
  ])('%i b/s (cpu-limited %s) aims at rung %i', (bps, cpu, rung) => {
    expect(escalonPara(bps, cpu)).toBe(rung);
  });
});

describe('shell frames', () => {
  it.each([
    [0, 0, false],
    [0, 1, true],
    [12, 10, false],
    [12, 12, false],
    [2_000_000, 3, true],
    [999_999, 1, false],
  ])('after frame %i, frame %i drawn: %s', (ultimo, n, dibujar) => {
    expect(cuadroNuevo(ultimo, n)).toBe(dibujar);
  });
});

describe('call rules', () => {
  it.each([
    [5, '0:05'],
    [754, '12:34'],
    [3723, '1:02:03'],
    [-4, '0:00'],
  ])('%i s reads %s', (s, texto) => {
    expect(duracion(1_000_000, 1_000_000 + s * 1000)).toBe(texto);
  });

  const actual = { id: 'll-1', tipo: 'grupo' as const, participantes: ['u-a', 'u-b', 'u-c'], de: 'u-a', empezo: 0 };
  it.each([
    ['a participant', { llamada: 'll-1', de: 'u-b' }, true],
    ['oneself', { llamada: 'll-1', de: 'u-a' }, false],
    ['an outsider', { llamada: 'll-1', de: 'u-x' }, false],
    ['another call', { llamada: 'll-2', de: 'u-b' }, false],
    ['a non-text sender', { llamada: 'll-1', de: ['u-b'] }, false],
    ['no sender', { llamada: 'll-1' }, false],
  ])('a signal from %s counts: %s', (_, m, vale) => {
    expect(remitenteValido(actual, 'u-a', m)).toBe(vale);
    expect(remitenteValido(null, 'u-a', m)).toBe(false);
  });

  it('phases and titles', () => {
    const n = { yo: { id: 'u-a', usuario: 'ana' }, amigo: (id: string) => (id === 'u-b' ? 'beto' : undefined), miembro: () => undefined, grupo: () => 'Pilotos' };
    const t = { vos: 'Vos', grupo: 'Grupo' };
    const directa = { id: 'x', tipo: 'directa' as const, participantes: ['u-a'], de: 'u-a', deUsuario: 'ana', empezo: 0 };
    expect(fase(directa)).toBe('llamando');
    expect(fase({ ...directa, participantes: ['u-a', 'u-b'] })).toBe('en_curso');
    expect(fase({ ...directa, tipo: 'grupo' })).toBe('en_curso');
    expect(titulo({ ...directa, para: 'u-b' }, n, t)).toBe('beto');
    expect(titulo({ ...directa, participantes: ['u-a', 'u-z'] }, n, t)).toBe('…');
    expect(titulo({ ...directa, de: 'u-b', deUsuario: 'beto' }, n, t)).toBe('beto');
    expect(titulo({ ...directa, tipo: 'grupo', grupo: 'g1' }, n, t)).toBe('Pilotos');
    expect(titulo({ ...directa, tipo: 'grupo', grupo: 'g1' }, { ...n, grupo: () => undefined }, t)).toBe('Grupo');
  });

  it.each([
    ['a steady tone the processing squeezes around the threshold never blinks', [0.05, 0.035, 0.045, 0.03, 0.041, 0.025, 0.05], 'SSSSSSS'],
    ['speech with short pauses keeps the mark; a pause of three readings ends it', [0.1, 0.01, 0.0, 0.2, 0.0, 0.0, 0.0, 0.0], 'SSSSSS--'],
    ['under the threshold it never comes on', [0.04, 0.039, 0.0], '---'],
    ['noise between half and the threshold holds a mark but starts none', [0.03, 0.05, 0.03, 0.03], '-SSS'],
  ])('speaking mark: %s', (_, niveles, marcas) => {
    let m = SIN_HABLA;
    const r = niveles.map((n) => ((m = marcarHabla(m, n, 0.04)), m.habla ? 'S' : '-')).join('');
    expect(r).toBe(marcas);
  });

  it('speaking level is the RMS of the centred samples', () => {
    expect(nivelRms(new Uint8Array([128, 128]))).toBe(0);
    expect(nivelRms(new Uint8Array([0, 0]))).toBe(1);
    expect(nivelRms(new Uint8Array([128 + 32, 128 - 32]))).toBeCloseTo(0.25);
  });
});
