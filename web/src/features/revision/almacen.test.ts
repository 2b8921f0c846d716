import { describe, expect, it, vi } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import { crearPuenteFalso, type Manejador } from '../../lib/puente-falso';
import type { PruebaInstalada } from './almacen';

// Fresh module graphs per test are slow to import on a busy machine.

let api: ApiPrueba;
usarApi((a) => (api = a));

const PRUEBA: PruebaInstalada = {
  envioId: 'env-1',
  slug: 'glaciar-eterno',
  nombre: 'Glaciar Eterno',
  estudio: 'Hielo',
  version: '1.2.0',
  dir: '/juegos/_revision/glaciar-eterno-1.2.0',
  exePath: '/juegos/_revision/glaciar-eterno-1.2.0/bin/glaciar.sh',
  savesDir: '/home/demo/.local/share/Glaciar',
  installedAt: '2026-01-01T00:00:00.000Z',
  launchArgs: ['--rapido'],
};

async function cargar(o: { instalados?: PruebaInstalada[]; comandos?: Record<string, Manejador>; navegador?: boolean } = {}) {
  localStorage.setItem('tarvelan.revision.instalados', JSON.stringify(o.instalados ?? []));
  const puente = o.navegador
    ? null
    : crearPuenteFalso({
        comandos: {
          review_saves_enter: () => true,
          review_saves_exit: () => true,
          review_saves_delete: () => null,
          delete_partial_install: () => null,
          launch_game: () => 1,
          ...o.comandos,
        },
      });
  if (puente) window.__TARVELAN__ = puente;
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  const revision = await import('./almacen');
  const ejecucion = await import('../../lib/juegos/ejecucion');
  const abiertos = await import('../../lib/juego/abiertos');
  const avisos = await import('../../lib/avisos');
  const descargas = await import('../../lib/juegos/descargas');
  const plataforma = await import('../../lib/plataforma');
  plataforma.fijarPlataforma('linux-x64');
  return { puente, revision, ejecucion, abiertos, avisos, descargas };
}

/** The bridge calls that touch saves or processes, in order. */
const secuencia = (p: NonNullable<Awaited<ReturnType<typeof cargar>>['puente']>) =>
  p.llamadas.filter((l) => /^(review_saves_|launch_game|delete_partial_install)/.test(l.cmd)).map((l) => l.cmd);

const esperar = async (cond: () => boolean) => {
  for (let i = 0; i < 100 && !cond(); i++) await new Promise((r) => setTimeout(r, 5));
};

describe('rules', () => {
  it.each<[string, { estado: string; escaneo: string; requiereConfirmacion?: boolean }, string | null]>([
    ['blocked with a clean scan still asks', { estado: 'bloqueado', escaneo: 'limpio' }, 'ClamAV detectó MALWARE'],
    ['infected', { estado: 'pendiente', escaneo: 'infectado' }, 'ClamAV detectó MALWARE'],
    ['confirmation asked by the server', { estado: 'x', escaneo: 'limpio', requiereConfirmacion: true }, 'NO se pudieron escanear'],
    ['not scanned', { estado: 'x', escaneo: 'sin_escanear' }, 'NO se pudieron escanear'],
    ['pending', { estado: 'x', escaneo: 'pendiente' }, 'todavía no terminó de escanearse'],
    ['clean', { estado: 'aprobado', escaneo: 'limpio' }, null],
    ['disabled', { estado: 'x', escaneo: 'deshabilitado' }, null],
  ])('risk text: %s', async (_, e, esperado) => {
    const { revision } = await cargar();
    const r = revision.textoRiesgo(e);
    if (esperado === null) expect(r).toBeNull();
    else expect(r).toContain(esperado);
  });

  it.each([
    ['glaciar-eterno', '1.0 beta/2', 'glaciar-eterno-1.0_beta_2'],
    ['x', '../../etc', 'x-.._.._etc'],
    ['x', 'ñ\u0000', 'x-__'],
  ])('folder of %s %j is %s', async (slug, version, carpeta) => {
    const { revision } = await cargar();
    expect(revision.nombreCarpeta(slug, version)).toBe(carpeta);
  });
});

describe('queue', () => {
  it('lists with the platform query and tells resolved states, failures as "desconocido"', async () => {
    api.fijar('GET /admin/revision', { cuerpo: [{ id: 'env-9' }] });
    api.fijar('GET /admin/envios/env-1', { cuerpo: { estado: 'publicado' } });
    api.fijar('GET /admin/envios/env-2', { estado: 500, cuerpo: {} });
    const { revision } = await cargar();
    expect(await revision.lista()).toEqual([{ id: 'env-9' }]);
    expect(api.registro[0].ruta).toBe('/admin/revision?plataforma=linux-x64');
    expect(await revision.estadoDe('env-1')).toBe('publicado');
    expect(await revision.estadoDe('env-2')).toBe('desconocido');
  });

  it('a failed list reaches the caller', async () => {
    api.fijar('GET /admin/revision', { estado: 403, cuerpo: { message: 'Solo para administradores.' } });
    const { revision } = await cargar();
    await expect(revision.lista()).rejects.toThrow('Solo para administradores.');
  });
});

describe('test play and the save swap', () => {
  it('enter, launch as "rev:<id>", then on exit leave the register and put the saves back', async () => {
    const { puente, revision, ejecucion, abiertos } = await cargar({ instalados: [PRUEBA] });
    await revision.jugar('env-1');
    expect(secuencia(puente!)).toEqual(['review_saves_enter', 'launch_game']);
    expect(puente!.llamadasDe('review_saves_enter')).toEqual([{ savesDir: PRUEBA.savesDir }]);
    expect(puente!.llamadasDe('launch_game')).toEqual([
      { gameId: 'rev:env-1', path: PRUEBA.exePath, env: { TARVELAN_REVIEW: '1', TARVELAN_API_URL: api.base }, args: ['--rapido'] },
    ]);
    expect(revision.corriendo('env-1')).toBe(true);
    expect(abiertos.abiertosAhora().map((e) => [e.id, e.titulo])).toEqual([['rev:env-1', 'Glaciar Eterno (prueba 1.2.0)']]);
    // The ordinary running set does not hold review builds.
    expect(ejecucion.running().size).toBe(0);
    // A second press while it runs does nothing.
    await revision.jugar('env-1');
    expect(puente!.llamadasDe('launch_game')).toHaveLength(1);
    await expect(revision.desinstalar('env-1')).rejects.toThrow('Cerrá el juego antes de desinstalar la prueba.');

    puente!.disparar('game-exited', { gameId: 'rev:env-1', code: 0, seconds: 300 });
    await esperar(() => puente!.llamadasDe('review_saves_exit').length > 0);
    expect(secuencia(puente!)).toEqual(['review_saves_enter', 'launch_game', 'review_saves_exit']);
    expect(revision.corriendo('env-1')).toBe(false);
    expect(abiertos.abiertosAhora()).toEqual([]);
  });

  it('a build without a saves folder swaps nothing and still launches', async () => {
    const { puente, revision } = await cargar({ instalados: [{ ...PRUEBA, savesDir: null }] });
    await revision.jugar('env-1');
    puente!.disparar('game-exited', { gameId: 'rev:env-1', code: 0, seconds: 300 });
    await new Promise((r) => setTimeout(r, 10));
    expect(secuencia(puente!)).toEqual(['launch_game']);
  });

  it('a refused swap launches nothing and marks nothing', async () => {
    const { puente, revision, abiertos } = await cargar({
      instalados: [PRUEBA],
      comandos: {
        review_saves_enter: () => {
          throw 'La carpeta de partidas no es válida.';
        },
      },
    });
    await expect(revision.jugar('env-1')).rejects.toBe('La carpeta de partidas no es válida.');
    expect(secuencia(puente!)).toEqual(['review_saves_enter']);
    expect(revision.corriendo('env-1')).toBe(false);
    expect(abiertos.abiertosAhora()).toEqual([]);
  });

  it('a failed launch is undone, the saves restored, no short-exit warning, the launch text shown', async () => {
    const { puente, revision, abiertos, avisos } = await cargar({
      instalados: [PRUEBA],
      comandos: {
        launch_game: () => {
          throw 'No se encontró el juego en /x';
        },
        review_saves_exit: () => {
          throw 'ocupado';
        },
      },
    });
    await expect(revision.jugar('env-1')).rejects.toThrow('No se encontró el juego en /x');
    expect(secuencia(puente!)).toEqual(['review_saves_enter', 'launch_game', 'review_saves_exit']);
    expect(revision.corriendo('env-1')).toBe(false);
    expect(abiertos.abiertosAhora()).toEqual([]);
    expect(avisos.avisos()).toEqual([]);
  });

  it('not installed, or clashing with an open game, fails before the shell is asked', async () => {
    const { puente, revision, abiertos } = await cargar({ instalados: [PRUEBA] });
    await expect(revision.jugar('otro')).rejects.toThrow('La prueba no está instalada.');
    abiertos.abierto({ id: 'glaciar-eterno', titulo: 'Glaciar Eterno', exePath: '/j/g.sh', savesDir: null, slug: 'glaciar-eterno' });
    await expect(revision.jugar('env-1')).rejects.toThrow('«Glaciar Eterno» está abierto: cerralo antes de abrir «Glaciar Eterno (prueba 1.2.0)» (es el mismo juego).');
    expect(secuencia(puente!)).toEqual([]);
  });

  it('a short test play warns; a restore failure is only logged', async () => {
    const aviso = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { puente, revision, avisos } = await cargar({
      instalados: [PRUEBA],
      comandos: {
        review_saves_exit: () => {
          throw 'ocupado';
        },
      },
    });
    await revision.jugar('env-1');
    puente!.disparar('game-exited', { gameId: 'rev:env-1', code: 1, seconds: 1 });
    await esperar(() => aviso.mock.calls.length > 0);
    expect(aviso).toHaveBeenCalledWith('[Tarvelan] No se pudieron restaurar las partidas', 'ocupado');
    expect(avisos.avisos()[0].texto).toContain('«Glaciar Eterno (prueba 1.2.0)» se cerró enseguida (1 s)');
    aviso.mockRestore();
  });

  it('an ordinary game exit never touches review saves', async () => {
    const { puente } = await cargar({ instalados: [PRUEBA] });
    puente!.disparar('game-exited', { gameId: 'glaciar-eterno', code: 0, seconds: 10 });
    await new Promise((r) => setTimeout(r, 10));
    expect(secuencia(puente!)).toEqual([]);
  });

  it('recovery at start restores every build with a saves folder and names those that were swapped', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const otra = { ...PRUEBA, envioId: 'env-2', slug: 'brasas', savesDir: '/s/brasas' };
    const sin = { ...PRUEBA, envioId: 'env-3', slug: 'sin', savesDir: null };
    const { puente, revision } = await cargar({
      instalados: [PRUEBA, otra, sin],
      comandos: {
        review_saves_exit: (a) => {
          const d = (a as { savesDir: string }).savesDir;
          if (d === '/s/brasas') throw 'falla';
          return true;
        },
      },
    });
    await revision.recuperar();
    expect(puente!.llamadasDe('review_saves_exit')).toEqual([{ savesDir: PRUEBA.savesDir }, { savesDir: '/s/brasas' }]);
    expect(info).toHaveBeenCalledWith('[Tarvelan] Partidas de glaciar-eterno restauradas');
    expect(info).toHaveBeenCalledTimes(1);
    info.mockRestore();
  });

  it('recovery with nothing left swapped logs nothing', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const { revision } = await cargar({ instalados: [PRUEBA], comandos: { review_saves_exit: () => false } });
    await revision.recuperar();
    expect(info).not.toHaveBeenCalled();
    info.mockRestore();
  });
});

describe('uninstall', () => {
  it.each<[string, Record<string, Manejador>, string | null, string[]]>([
    ['deletes review saves then the folder', {}, null, ['review_saves_delete', 'delete_partial_install']],
    [
      'a folder that is not an installation is accepted',
      { delete_partial_install: () => Promise.reject('La carpeta no es una instalación de Tarvelan') },
      null,
      ['review_saves_delete', 'delete_partial_install'],
    ],
    [
      'review saves in use stop it',
      { review_saves_delete: () => Promise.reject('El build de revisión está en uso: cerrá el juego primero.') },
      'El build de revisión está en uso: cerrá el juego primero.',
      ['review_saves_delete'],
    ],
    ['another delete failure stops it', { delete_partial_install: () => Promise.reject('Permiso denegado') }, 'Permiso denegado', ['review_saves_delete', 'delete_partial_install']],
  ])('%s', async (_, comandos, error, pasos) => {
    const { puente, revision } = await cargar({ instalados: [PRUEBA], comandos });
    const r = revision.desinstalar('env-1');
    if (error) await expect(r).rejects.toBe(error);
    else await r;
    expect(secuencia(puente!)).toEqual(pasos);
    expect(revision.listaInstalados().length).toBe(error ? 1 : 0);
    expect(JSON.parse(localStorage.getItem('tarvelan.revision.instalados')!).length).toBe(error ? 1 : 0);
  });
});

describe('install', () => {
  const ENVIO = {
    id: 'env-1',
    slug: 'glaciar-eterno',
    nombre: 'Glaciar Eterno',
    estudio: 'Hielo',
    version: '1.2 beta',
    estado: 'pendiente',
    escaneo: 'limpio',
    totalSize: 100,
    downloadSize: 80,
    ejecutable: 'bin/glaciar.sh',
  };
  const plan = (executable: string) => ({
    version: '1.2 beta',
    executable,
    launchArgs: ['--a'],
    downloadSize: 80,
    files: [{ path: 'bin/glaciar.sh', url: 'http://x/f', size: 1, sha256: 'a', compression: 'none', storedSize: 1, exec: true }],
  });

  it.each<[string, string, string | null]>([
    ['the plan names the executable', 'bin/otro.sh', '/home/demo/.local/share/Tarvelan Games/Juegos/_revision/glaciar-eterno-1.2_beta/bin/otro.sh'],
    ['the submission names it', '', '/home/demo/.local/share/Tarvelan Games/Juegos/_revision/glaciar-eterno-1.2_beta/bin/glaciar.sh'],
    ['a plan path leaving the folder is refused', '../../../bin/sh', null],
  ])('%s', async (_, executable, exe) => {
    api.fijar('GET /admin/envios/env-1', { cuerpo: { estado: 'pendiente', build: { carpetaPartidas: { base: 'documentos', ruta: 'Glaciar/../Partidas' } } } });
    api.fijar('POST /admin/envios/env-1/download-urls', { cuerpo: plan(executable) });
    const { puente, revision, descargas } = await cargar({
      comandos: {
        default_install_dir: () => '/home/demo/.local/share/Tarvelan Games/Juegos',
        install_files: () => 'completed',
        finalizar_instalacion: () => null,
      },
    });
    await revision.instalar(ENVIO);
    const [pedidoPlan] = api.pedidos('POST', '/admin/envios/env-1/download-urls');
    expect(pedidoPlan.ruta).toBe('/admin/envios/env-1/download-urls?plataforma=linux-x64');
    expect(pedidoPlan.cuerpo).toEqual({});
    expect((puente!.llamadasDe('install_files')[0] as { dest: string }).dest).toBe(
      '/home/demo/.local/share/Tarvelan Games/Juegos/_revision/glaciar-eterno-1.2_beta',
    );
    const trabajo = descargas.get('rev:env-1');
    if (exe === null) {
      expect(trabajo?.phase).toBe('error');
      expect(revision.listaInstalados()).toEqual([]);
      return;
    }
    expect(trabajo?.title).toBe('[Revisión] Glaciar Eterno');
    expect(revision.listaInstalados()).toEqual([
      expect.objectContaining({
        envioId: 'env-1',
        exePath: exe,
        savesDir: '/home/demo/Documentos/Glaciar/Partidas',
        launchArgs: ['--a'],
        version: '1.2 beta',
      }),
    ]);
  });

  it('the submission\'s own executable path is held to the same rule', async () => {
    api.fijar('GET /admin/envios/env-1', { cuerpo: { estado: 'pendiente', build: null } });
    api.fijar('POST /admin/envios/env-1/download-urls', { cuerpo: plan('') });
    const { revision, descargas } = await cargar({
      comandos: { install_files: () => 'completed', finalizar_instalacion: () => null },
    });
    await revision.instalar({ ...ENVIO, ejecutable: '/etc/passwd' });
    expect(descargas.get('rev:env-1')?.phase).toBe('error');
    expect(revision.listaInstalados()).toEqual([]);
  });

  it('outside the shell the manager refuses review builds', async () => {
    api.fijar('GET /admin/envios/env-1', { cuerpo: { estado: 'pendiente' } });
    const { revision } = await cargar({ navegador: true });
    await expect(revision.instalar(ENVIO)).rejects.toThrow('Los builds de revisión se instalan solo en la app de escritorio con la API real.');
  });
});
