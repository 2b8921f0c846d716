import { describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso } from '../../lib/puente-falso';
import { NOTAS_VERSIONES, notasDe } from './notas';

async function preparar(version: string | (() => unknown), guardada?: string) {
  const puente = crearPuenteFalso({ comandos: { 'marco:app|version': typeof version === 'function' ? version : () => version } });
  window.__TARVELAN__ = puente;
  if (guardada !== undefined) localStorage.setItem('tarvelan.versionVista', guardada);
  vi.resetModules();
  return { puente, version: await import('../../lib/version'), novedades: await import('./novedades'), avisos: await import('../../lib/avisos') };
}

describe('version seen', () => {
  it.each([
    ['the very first start', '1.26.0', undefined, null],
    ['the same version again', '1.26.0', '"1.26.0"', null],
    ['the first start after 1.25.0', '1.26.0', '"1.25.0"', '1.26.0'],
    ['unreadable stored value', '1.26.0', '{roto', null],
    ['an empty stored value', '1.26.0', '""', null],
  ])('%s', async (_, actual, guardada, esperado) => {
    const c = await preparar(actual, guardada);
    expect(await c.version.versionNueva()).toBe(esperado);
    expect(localStorage.getItem('tarvelan.versionVista')).toBe(JSON.stringify(actual));
    // Told once: the next start finds the version stored.
    expect(await c.version.versionNueva()).toBeNull();
  });

  it('the version is asked once; a failing query falls back to the build constant', async () => {
    const c = await preparar(() => Promise.reject('no'));
    expect(await c.version.versionApp()).toBe('1.26.0');
    await c.version.versionApp();
    expect(c.puente.llamadasDe('marco:app|version')).toHaveLength(1);
  });

  it('after an update the toast offers the news, which opens the settings and scrolls to the about card', async () => {
    vi.useFakeTimers();
    const c = await preparar('1.26.0', '"1.25.0"');
    const acerca = document.createElement('div');
    acerca.id = 'acerca';
    acerca.scrollIntoView = vi.fn();
    document.body.append(acerca);
    const abrir = vi.fn();
    await c.novedades.avisarNovedades(abrir);
    const [aviso] = c.avisos.avisos();
    expect(aviso).toMatchObject({ tipo: 'ok', texto: 'Tarvelan se actualizó a la versión 1.26.0.', accion: { texto: 'Ver las novedades' } });
    aviso.accion!.hacer();
    expect(abrir).toHaveBeenCalledOnce();
    expect(acerca.scrollIntoView).not.toHaveBeenCalled();
    vi.advanceTimersByTime(80);
    expect(acerca.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth' });
    acerca.remove();
    vi.useRealTimers();
  });

  it('a settings view that draws late still gets scrolled to its about card', async () => {
    vi.useFakeTimers();
    const c = await preparar('1.26.0');
    c.novedades.irANovedades(() => {});
    vi.advanceTimersByTime(400);
    const acerca = document.createElement('div');
    acerca.id = 'acerca';
    acerca.scrollIntoView = vi.fn();
    document.body.append(acerca);
    vi.advanceTimersByTime(80);
    expect(acerca.scrollIntoView).toHaveBeenCalledOnce();
    vi.advanceTimersByTime(5000);
    expect(acerca.scrollIntoView).toHaveBeenCalledOnce();
    acerca.remove();
    vi.useRealTimers();
  });
});

describe('release notes', () => {
  it('39 versions, newest first, each dated, 1.26.0 with its own notes; lookup is exact', () => {
    expect(NOTAS_VERSIONES).toHaveLength(39);
    expect(new Set(NOTAS_VERSIONES.map((n) => n.version)).size).toBe(39);
    const fechas = NOTAS_VERSIONES.map((n) => n.fecha);
    expect([...fechas].sort().reverse()).toEqual(fechas);
    expect(notasDe('1.26.0')?.notas).toBe('Nuevo: juegos de código abierto con su desarrollador y licencia. Mejoras de estabilidad.');
    expect(notasDe('0.2.0')?.fecha).toBe('2026-11-07');
    expect(notasDe('1.26')).toBeUndefined();
  });
});
