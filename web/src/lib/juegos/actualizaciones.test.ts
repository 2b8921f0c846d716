import { beforeEach, describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso, type PuenteFalso } from '../puente-falso';
import { redetectarPuente } from '../puente';
import type { InstalledGame, ManifiestoJuego, TrabajoDescarga } from './tipos';

const manifiesto = vi.hoisted(() => ({ actual: null as unknown }));
const reparar = vi.hoisted(() => vi.fn());
vi.mock('./catalogo', () => ({ getManifest: async () => manifiesto.actual }));
const trabajos = vi.hoisted(() => new Map<string, unknown>());
vi.mock('./descargas', () => ({ reparar, get: (id: string) => trabajos.get(id) }));

import * as act from './actualizaciones';
import * as ajustes from '../ajustes';
import { avisos } from '../avisos';
import { notificaciones } from '../notificaciones/almacen';
import * as biblioteca from './biblioteca';
import * as ejecucion from './ejecucion';

const INSTALADO: InstalledGame = {
  gameId: 'glaciar-eterno',
  version: '1.0.0',
  installDir: '/juegos/glaciar-eterno',
  exePath: '/juegos/glaciar-eterno/bin/glaciar.sh',
  installedAt: '2026-01-01T00:00:00.000Z',
  launchArgs: [],
  savesDir: null,
};

const M: ManifiestoJuego & { obligatoria?: boolean } = {
  gameId: 'glaciar-eterno',
  version: ' 1.1.0 ',
  executable: 'bin/glaciar.sh',
  files: [
    { path: 'a.dat', size: 10, sha256: 'aa', storedSize: 4 },
    { path: 'b.dat', size: 20, sha256: 'bb' },
  ],
};

let p: PuenteFalso;
beforeEach(async () => {
  act.reiniciarParaPruebas();
  biblioteca.reiniciarParaPruebas();
  reparar.mockReset();
  trabajos.clear();
  // The automatic pass has its own tests below.
  ajustes.update({ autoActualizarJuegos: false });
  manifiesto.actual = M;
  p = crearPuenteFalso({
    comandos: {
      get_installed: () => [INSTALADO],
      cambios_instalacion: () => ({ rutas: ['a.dat'], bytes: 4 }),
    },
  });
  window.__TARVELAN__ = p;
  redetectarPuente();
  await biblioteca.refresh().catch(() => {});
});

describe('one game check', () => {
  it.each<[string, Partial<InstalledGame> | null, unknown]>([
    ['not installed', null, M],
    ['pinned version', { versionFija: '1.0.0' }, M],
    ['same version once trimmed', { version: '1.1.0' }, M],
    ['empty new version', {}, { ...M, version: '  ' }],
  ])('%s has no update', async (_, cambios, m) => {
    manifiesto.actual = m;
    expect(await act.comprobar(cambios ? { ...INSTALADO, ...cambios } : undefined)).toBeNull();
  });

  it('asks the shell which files differ, stored sizes falling back to sizes', async () => {
    expect(await act.comprobar(INSTALADO)).toEqual({
      gameId: 'glaciar-eterno',
      version: ' 1.1.0 ',
      bytes: 4,
      rutas: ['a.dat'],
      obligatoria: false,
    });
    expect(p.llamadasDe('cambios_instalacion')).toEqual([
      {
        dir: '/juegos/glaciar-eterno',
        archivos: [
          { path: 'a.dat', sha256: 'aa', size: 10, storedSize: 4 },
          { path: 'b.dat', sha256: 'bb', size: 20, storedSize: 20 },
        ],
      },
    ]);
  });
});

describe('update', () => {
  const trabajo = (phase: TrabajoDescarga['phase'], error?: string) => ({ gameId: 'glaciar-eterno', phase, error });

  it('fetches only the differing files as an update job and then forgets the pending update', async () => {
    await act.buscar();
    expect(act.de('glaciar-eterno')?.rutas).toEqual(['a.dat']);
    reparar.mockResolvedValue(trabajo('done'));
    await act.actualizar('glaciar-eterno');
    expect(reparar).toHaveBeenCalledWith(
      { id: 'glaciar-eterno', title: 'glaciar-eterno', version: ' 1.1.0 ' },
      '/juegos/glaciar-eterno',
      ['a.dat'],
      { motivo: 'actualizacion' },
    );
    expect(act.de('glaciar-eterno')).toBeNull();
  });

  it.each([
    ['a failed job fails with its error', trabajo('error', 'URL_VENCIDA: 403'), 'URL_VENCIDA: 403', true],
    ['a failed job without text', trabajo('error'), 'No se pudo actualizar.', true],
    ['a paused job keeps it pending', trabajo('paused'), null, true],
    ['a cancelled job keeps it pending', undefined, null, true],
  ])('%s', async (_, fin, error, sigue) => {
    await act.buscar();
    reparar.mockResolvedValue(fin);
    const r = act.actualizar('glaciar-eterno');
    if (error) await expect(r).rejects.toThrow(error);
    else await r;
    expect(act.de('glaciar-eterno') !== null).toBe(sigue);
  });

  it('nothing differs: the registry takes the new version without a download', async () => {
    p.comandos.cambios_instalacion = () => ({ rutas: [], bytes: 0 });
    await act.actualizar('glaciar-eterno');
    expect(reparar).not.toHaveBeenCalled();
    expect((p.llamadasDe('save_installed')[0] as { entry: InstalledGame }).entry.version).toBe(' 1.1.0 ');
  });

  it('a running game refuses', async () => {
    ejecucion.marcar('glaciar-eterno', 'Glaciar');
    await expect(act.actualizar('glaciar-eterno')).rejects.toThrow('Cerrá el juego antes de actualizarlo.');
    ejecucion.desmarcar('glaciar-eterno');
  });
});

it.each([
  [500, '1 KB'],
  [10 * 1024 * 1024, '10 MB'],
  [1.5 * 1024 * 1024, '1,5 MB'],
  [3 * 1024 ** 3, '3,0 GB'],
])('update size %d bytes reads %s', (bytes, texto) => {
  expect(act.textoTamanoActualizacion(bytes, 'es-AR')).toBe(texto);
});

describe('checks every 30 minutes and applies what it finds', () => {
  const OTRO: InstalledGame = { ...INSTALADO, gameId: 'brasas-del-sur', installDir: '/juegos/brasas-del-sur' };
  const TERCERO: InstalledGame = { ...INSTALADO, gameId: 'tormenta-pampa', installDir: '/juegos/tormenta-pampa' };
  const comprobaciones = () => p.llamadasDe('get_installed').length;
  const catalogo = () => [{ id: 'glaciar-eterno', title: 'Glaciar Eterno' }] as never;

  beforeEach(async () => {
    p.comandos.get_installed = () => [INSTALADO, OTRO, TERCERO];
    await biblioteca.refresh();
    p.llamadas.length = 0;
    reparar.mockImplementation(async (j: { id: string }) => ({ gameId: j.id, phase: 'done' }));
    manifiesto.actual = { ...M, version: '1.1.0' };
  });

  it('checks at start and every 1,800,000 ms, with one interval per page, and only while a frame runs', async () => {
    vi.useFakeTimers();
    try {
      const parar = act.iniciar(catalogo);
      await vi.advanceTimersByTimeAsync(0);
      expect(comprobaciones()).toBe(1);
      await vi.advanceTimersByTimeAsync(act.INTERVALO_MS - 1);
      expect(comprobaciones()).toBe(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(comprobaciones()).toBe(2);
      parar();
      // A new frame (sign-in again) does not add a second interval.
      const parar2 = act.iniciar(catalogo);
      await vi.advanceTimersByTimeAsync(act.INTERVALO_MS);
      expect(comprobaciones()).toBe(4);
      parar2();
      await vi.advanceTimersByTimeAsync(act.INTERVALO_MS * 3);
      expect(comprobaciones()).toBe(4);
    } finally {
      vi.useRealTimers();
    }
  });

  // The job, when there is one, is brasas-del-sur's.
  it.each<[string, boolean, string[], TrabajoDescarga['phase'] | null, string[]]>([
    ['applies every free game one at a time', true, [], null, ['glaciar-eterno', 'brasas-del-sur', 'tormenta-pampa']],
    ['skips a running game and one with a job', true, ['glaciar-eterno'], 'paused', ['tormenta-pampa']],
    // A finished install stays listed for a few seconds; it holds nothing back.
    ['a finished job still listed does not hold its game back', true, [], 'done', ['glaciar-eterno', 'brasas-del-sur', 'tormenta-pampa']],
    ['applies nothing when the user turned it off', false, [], null, []],
  ])('%s', async (_, auto, ocupados, fase, esperados) => {
    ajustes.update({ autoActualizarJuegos: auto });
    ejecucion.marcar(ocupados[0] ?? 'nada', 'x');
    if (fase) trabajos.set('brasas-del-sur', { gameId: 'brasas-del-sur', phase: fase });
    let enCurso = 0;
    let maximo = 0;
    reparar.mockImplementation(async (j: { id: string }) => {
      maximo = Math.max(maximo, ++enCurso);
      await new Promise((r) => setTimeout(r, 5));
      enCurso--;
      return { gameId: j.id, phase: 'done' };
    });
    await act.buscar();
    ejecucion.desmarcar(ocupados[0] ?? 'nada');
    expect(reparar.mock.calls.map((c) => c[0].id)).toEqual(esperados);
    for (const c of reparar.mock.calls) expect(c[3]).toEqual({ automatica: true, motivo: 'actualizacion' });
    expect(maximo).toBeLessThanOrEqual(1);
  });

  it('a running game is updated right after it exits', async () => {
    ajustes.update({ autoActualizarJuegos: true });
    p.comandos.get_installed = () => [INSTALADO];
    const parar = act.iniciar(catalogo);
    ejecucion.marcar('glaciar-eterno', 'Glaciar');
    await vi.waitFor(() => expect(p.llamadasDe('cambios_instalacion').length).toBeGreaterThan(0));
    await new Promise((r) => setTimeout(r, 10));
    expect(reparar).not.toHaveBeenCalled();
    ejecucion.desmarcar('glaciar-eterno');
    await vi.waitFor(() => expect(reparar).toHaveBeenCalledTimes(1));
    await vi.waitFor(() => expect(act.de('glaciar-eterno')).toBeNull());
    parar();
  });

  it('announces a version once per page by toast and to the phone; the bell keys it by game and version', async () => {
    const alCelular = vi.fn();
    const antes = avisos().length;
    const parar = act.iniciar(catalogo, { avisarActualizacion: alCelular });
    const toasts = () => avisos().slice(antes);
    await vi.waitFor(() => expect(toasts()).toHaveLength(1));
    expect(toasts()[0]).toMatchObject({ texto: 'Hay actualizaciones para 3 juegos', tipo: 'ok' });
    expect(alCelular.mock.calls).toEqual([
      ['glaciar-eterno', '1.1.0'],
      ['brasas-del-sur', '1.1.0'],
      ['tormenta-pampa', '1.1.0'],
    ]);
    const aviso = notificaciones.lista().find((n) => n.id === 'local:juego:glaciar-eterno:1.1.0');
    expect(aviso).toMatchObject({
      tipo: 'juego_actualizacion',
      texto: 'Glaciar Eterno 1.1.0 disponible',
      datos: { juego: 'glaciar-eterno', titulo: 'Glaciar Eterno', version: '1.1.0' },
    });
    expect(notificaciones.lista().find((n) => n.id === 'local:juego:brasas-del-sur:1.1.0')?.texto).toBe(
      'brasas-del-sur 1.1.0 disponible',
    );
    await act.buscar();
    expect(toasts()).toHaveLength(1);
    expect(alCelular).toHaveBeenCalledTimes(3);
    parar();
  });

  it('one update reads in the singular', async () => {
    p.comandos.get_installed = () => [INSTALADO];
    await act.buscar();
    expect(avisos().at(-1)?.texto).toBe('Hay actualizaciones para 1 juego');
    ajustes.update({ language: 'en' });
    act.reiniciarParaPruebas();
    ajustes.update({ autoActualizarJuegos: false });
    await act.buscar();
    expect(avisos().at(-1)?.texto).toBe('There is an update for 1 game');
    ajustes.update({ language: 'es' });
  });
});
