import { beforeEach, describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso, type PuenteFalso } from '../puente-falso';
import { redetectarPuente } from '../puente';
import type { InstalledGame, ManifiestoJuego, TrabajoDescarga } from './tipos';

const manifiesto = vi.hoisted(() => ({ actual: null as unknown }));
const reparar = vi.hoisted(() => vi.fn());
vi.mock('./catalogo', () => ({ getManifest: async () => manifiesto.actual }));
vi.mock('./descargas', () => ({ reparar }));

import * as act from './actualizaciones';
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
