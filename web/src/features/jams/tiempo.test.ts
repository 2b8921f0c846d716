// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { cuentaDeFase, fechasJam, ordenarJams, textoCuenta, ZONA_REFERENCIA } from './tiempo';

describe('countdown', () => {
  it.each([
    [90_061_000, '1 d 01:01:01'],
    [3_661_000, '1:01:01'],
    [59_999, '0:00:59'],
    [86_400_000, '1 d 00:00:00'],
    [0, '0:00:00'],
    [-5, '0:00:00'],
    [Number.NaN, '0:00:00'],
  ])('%i ms reads %s', (ms, texto) => expect(textoCuenta(ms)).toBe(texto));

  const fechas = {
    inicio: '2026-03-01T03:00:00Z',
    finEntregas: '2026-03-03T03:00:00Z',
    inicioVotacion: '2026-03-04T03:00:00Z',
    finVotacion: '2026-03-11T02:59:00Z',
  };
  it.each([
    ['borrador', null],
    ['proxima', ['Empieza en', fechas.inicio]],
    ['entregas', ['Las entregas cierran en', fechas.finEntregas]],
    ['espera', ['La votación empieza en', fechas.inicioVotacion]],
    ['votacion', ['La votación termina en', fechas.finVotacion]],
    ['cerrada', null],
    ['otra', null],
  ])('phase %s counts down to its own date', (fase, esperado) => {
    const c = cuentaDeFase({ fase, ...fechas }, 'es');
    expect(c && [c.texto, new Date(c.hasta).toISOString().replace('.000', '')]).toEqual(esperado);
  });

  it('a phase without its date has no countdown', () => {
    expect(cuentaDeFase({ fase: 'votacion' }, 'en')).toBeNull();
  });
});

describe('dates in the reference zone and the user zone', () => {
  // 02:30 UTC is still the previous evening in Buenos Aires (UTC-3).
  const jam = { fase: 'votacion', inicio: '2026-03-10T02:30:00Z', finVotacion: '2026-03-12T15:00:00Z' };

  it('a user in the reference zone sees only Argentina lines', () => {
    const r = fechasJam(jam, ZONA_REFERENCIA, 'es');
    expect(r.ambas).toBe(false);
    expect(r.filas.map((f) => f.campo)).toEqual(['inicio', 'finVotacion']);
    expect(r.filas[0].referencia).toMatch(/lun.*9.*mar.*2026.*(23|11):30/);
  });

  it('a user elsewhere sees both, the day moving across midnight', () => {
    const r = fechasJam(jam, 'Europe/Madrid', 'es');
    expect(r.ambas).toBe(true);
    expect(r.filas[0].usuario).toMatch(/mar.*10.*mar.*2026.*03:30/);
    expect(r.filas[1].usuario).toMatch(/(16|04):00/);
    expect(r.filas[1].referencia).toMatch(/12:00/);
  });

  it('a zone with the same offset on these dates counts as equal', () => {
    expect(fechasJam(jam, 'America/Sao_Paulo', 'en').ambas).toBe(false);
  });

  it('an unknown zone falls back to the reference', () => {
    expect(fechasJam(jam, 'Nada/Nunca', 'es').ambas).toBe(false);
  });
});

it('running jams come first, each group in the order received', () => {
  const fases = ['cerrada', 'votacion', 'borrador', 'proxima', 'entregas', 'cerrada'].map((fase, i) => ({ fase, i }));
  expect(ordenarJams(fases).map((j) => j.i)).toEqual([1, 3, 4, 0, 2, 5]);
});
