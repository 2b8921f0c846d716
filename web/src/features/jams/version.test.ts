import { beforeEach, describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso, type PuenteFalso } from '../../lib/puente-falso';
import { redetectarPuente } from '../../lib/puente';
import type { EntradaCatalogo, InstalledGame, ManifiestoJuego } from '../../lib/juegos/tipos';

const manifiesto = vi.hoisted(() => ({ actual: null as unknown, pedidos: [] as unknown[] }));
const descargas = vi.hoisted(() => ({ reparar: vi.fn(), install: vi.fn() }));
const buscar = vi.hoisted(() => vi.fn(async () => {}));
vi.mock('../../lib/juegos/catalogo', () => ({
  getManifest: async (...a: unknown[]) => (manifiesto.pedidos.push(a), manifiesto.actual),
}));
vi.mock('../../lib/juegos/descargas', () => descargas);
vi.mock('../../lib/juegos/actualizaciones', () => ({ buscar, actualizar: vi.fn() }));
const pedidos = vi.hoisted(() => [] as unknown[]);
vi.mock('../../lib/rest', () => ({ pedir: async (...a: unknown[]) => void pedidos.push(a), json: JSON.stringify }));

import * as biblioteca from '../../lib/juegos/biblioteca';
import * as ejecucion from '../../lib/juegos/ejecucion';
import { fijarPlataforma } from '../../lib/plataforma';
import { instalarVersionJam, versionJamDe } from './version';

const INSTALADO: InstalledGame = {
  gameId: 'glaciar-eterno',
  version: '1.1.0',
  installDir: '/juegos/glaciar-eterno',
  exePath: '/juegos/glaciar-eterno/bin/glaciar-eterno.sh',
  installedAt: '2026-01-01T00:00:00.000Z',
  launchArgs: [],
  savesDir: null,
};
const JUEGO = {
  id: 'glaciar-eterno',
  title: 'Glaciar Eterno',
  version: '1.1.0',
  jam: { slug: 'jam-otono', versionJam: { 'linux-x64': '1.0.0', web: '1.0.0' } },
} as unknown as EntradaCatalogo;
const M: ManifiestoJuego = {
  gameId: 'glaciar-eterno',
  version: '1.0.0',
  executable: 'bin/glaciar-eterno.sh',
  files: [
    { path: 'bin/glaciar-eterno.sh', size: 10, sha256: 'aa' },
    { path: 'datos/nivel.map', size: 20, sha256: 'bb', storedSize: 8 },
  ],
};

let p: PuenteFalso;
let guardados: InstalledGame[];
let cambios: string[];
beforeEach(async () => {
  biblioteca.reiniciarParaPruebas();
  fijarPlataforma('linux-x64');
  pedidos.length = 0;
  descargas.reparar.mockReset();
  descargas.install.mockReset();
  buscar.mockClear();
  manifiesto.actual = M;
  manifiesto.pedidos = [];
  guardados = [];
  cambios = [];
  p = crearPuenteFalso({
    comandos: {
      get_installed: () => [INSTALADO],
      save_installed: (a) => void guardados.push((a as { entry: InstalledGame }).entry),
      cambios_instalacion: () => ({ rutas: cambios, bytes: 0 }),
      plataforma: () => 'linux-x64',
    },
  });
  window.__TARVELAN__ = p;
  redetectarPuente();
  await biblioteca.refresh().catch(() => {});
});

describe('installing a jam version', () => {
  it('files that already match only rewrite the installed record, pinned', async () => {
    await instalarVersionJam(JUEGO);
    expect(manifiesto.pedidos).toEqual([['glaciar-eterno', '1.0.0']]);
    expect(p.llamadasDe('cambios_instalacion')).toEqual([
      {
        dir: '/juegos/glaciar-eterno',
        archivos: [
          { path: 'bin/glaciar-eterno.sh', sha256: 'aa', size: 10, storedSize: 10 },
          { path: 'datos/nivel.map', sha256: 'bb', size: 20, storedSize: 8 },
        ],
      },
    ]);
    expect(descargas.reparar).not.toHaveBeenCalled();
    expect(guardados.at(-1)).toMatchObject({ version: '1.0.0', versionFija: '1.0.0', exePath: '/juegos/glaciar-eterno/bin/glaciar-eterno.sh' });
    expect(buscar).toHaveBeenCalledOnce();
  });

  it('differing files are fetched by a repair job with the pinned version', async () => {
    cambios = ['datos/nivel.map'];
    descargas.reparar.mockResolvedValue({ phase: 'done' });
    await instalarVersionJam(JUEGO);
    expect(descargas.reparar).toHaveBeenCalledWith(
      { id: 'glaciar-eterno', title: 'Glaciar Eterno', version: '1.0.0' },
      '/juegos/glaciar-eterno',
      ['datos/nivel.map'],
      { versionFija: '1.0.0', motivo: 'actualizacion' },
    );
  });

  it('a repair that ends in error fails with its text, else the fixed one', async () => {
    cambios = ['datos/nivel.map'];
    descargas.reparar.mockResolvedValue({ phase: 'error', error: 'Sin espacio' });
    await expect(instalarVersionJam(JUEGO)).rejects.toThrow('Sin espacio');
    descargas.reparar.mockResolvedValue({ phase: 'error' });
    await expect(instalarVersionJam(JUEGO)).rejects.toThrow('No se pudo instalar la versión de la jam.');
  });

  it.each(['../../.bashrc', '/usr/bin/env', '', 'bin/\0x', './bin/x'])('refuses the program path %j before anything is written', async (exe) => {
    manifiesto.actual = { ...M, executable: exe };
    await expect(instalarVersionJam(JUEGO)).rejects.toThrow('Ruta inválida en el manifiesto');
    expect(p.llamadasDe('cambios_instalacion')).toEqual([]);
    expect(guardados).toEqual([]);
  });

  it('a game not installed goes to the install manager with the pinned version', async () => {
    p.comandos.get_installed = () => [];
    await biblioteca.refresh();
    await instalarVersionJam(JUEGO);
    expect(descargas.install).toHaveBeenCalledWith(JUEGO, { versionFija: '1.0.0' });
    expect(pedidos).toContainEqual(['/library/glaciar-eterno', { method: 'POST' }]);
    expect(manifiesto.pedidos).toEqual([]);
  });

  it('fails without a version for this machine, or while the game runs', async () => {
    await expect(instalarVersionJam({ ...JUEGO, jam: { slug: 'x', versionJam: { windows: '1' } } })).rejects.toThrow(
      'Este juego no tiene versión de la jam para tu sistema.',
    );
    ejecucion.marcar('glaciar-eterno', 'Glaciar Eterno');
    try {
      await expect(instalarVersionJam(JUEGO)).rejects.toThrow('Cerrá el juego antes de cambiar de versión.');
    } finally {
      ejecucion.desmarcar('glaciar-eterno');
    }
  });

  it('reads the version of a platform', () => {
    expect(versionJamDe(JUEGO, 'web')).toBe('1.0.0');
    expect(versionJamDe(JUEGO, 'android')).toBeNull();
    expect(versionJamDe({ jam: null })).toBeNull();
  });
});
