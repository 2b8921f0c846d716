import { describe, expect, it, vi } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import { crearPuenteFalso } from '../../lib/puente-falso';
import type { EntradaCatalogo, InstalledGame } from '../../lib/juegos/tipos';

let api: ApiPrueba;
usarApi((a) => (api = a));

const archivos = [
  { path: 'bin/juego', size: 10, sha256: 'A'.repeat(64), storedSize: 8 },
  { path: 'datos/a.pak', size: 20, sha256: 'b'.repeat(64), storedSize: 20 },
  { path: 'datos/b.pak', size: 30, sha256: 'c'.repeat(64), storedSize: 30 },
];

const entrada = { id: 'uno', title: 'Juego uno', version: '1.2.0', sizeBytes: 60 } as EntradaCatalogo;

const instalado = (extra: Partial<InstalledGame> = {}): InstalledGame => ({
  gameId: 'uno',
  version: '1.2.0',
  installDir: '/juegos/uno',
  exePath: '/juegos/uno/bin/juego',
  installedAt: '2025-01-01T00:00:00.000Z',
  launchArgs: [],
  savesDir: '/home/demo/Documentos/Estudio/Uno/partidas',
  title: 'Juego uno',
  ...extra,
});

async function preparar(opciones: { shell?: boolean } = {}) {
  const puente = crearPuenteFalso();
  const inst = puente.instalador;
  inst.pasoMs = 5;
  inst.duracionMs = 20;
  inst.pasoVerificacionMs = 1;
  // What is on disk: every manifest file, as published.
  inst.carpetas.set('/juegos/uno', {
    archivos: new Map(archivos.map((a) => [a.path, { size: a.size, sha256: a.sha256.toLowerCase() }])),
    enlaces: [],
    ejecutables: [],
    instalada: true,
  });
  inst.instalados = [instalado()];
  if (opciones.shell !== false) window.__TARVELAN__ = puente;
  else delete window.__TARVELAN__;
  api.fijar('GET /games/uno/versions/latest/manifest', { cuerpo: { gameId: 'uno', version: '1.2.0', executable: 'bin/juego', files: archivos } });
  api.fijar('POST /games/uno/versions/latest/download-urls', (p) => {
    const pedidas = (p.cuerpo as { paths: string[] }).paths;
    const files = archivos
      .filter((a) => pedidas.includes(a.path))
      .map((a) => ({ ...a, url: `https://cdn/${a.path}`, compression: 'none', exec: a.path.startsWith('bin/') }));
    return { cuerpo: { version: '1.2.0', executable: 'bin/juego', downloadSize: 50, files } };
  });
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  (await import('../../lib/plataforma')).fijarPlataforma('linux-x64');
  const biblioteca = await import('../../lib/juegos/biblioteca');
  await biblioteca.refresh();
  return {
    puente,
    servicio: await import('./instalacion'),
    biblioteca,
    descargas: await import('../../lib/juegos/descargas'),
    ejecucion: await import('../../lib/juegos/ejecucion'),
  };
}

type Ctx = Awaited<ReturnType<typeof preparar>>;

const hasta = (f: () => void) => vi.waitFor(f, { timeout: 3000, interval: 5 });

describe('size on disk', () => {
  it('asks the shell for the installation folder; a failure or no shell answers nothing', async () => {
    const c = await preparar();
    expect(await c.servicio.tamano(instalado())).toBe(60);
    expect(c.puente.llamadasDe('tamano_instalacion')).toEqual([{ dir: '/juegos/uno' }]);
    expect(await c.servicio.tamano(instalado({ installDir: '/juegos/otro' }))).toBeUndefined();
    const fuera = await preparar({ shell: false });
    expect(await fuera.servicio.tamano(instalado())).toBeUndefined();
  });
});

describe('uninstall', () => {
  it('deletes the folder, then the saves when asked, then forgets the registry entry', async () => {
    const c = await preparar();
    c.puente.instalador.partidas.add(instalado().savesDir!);
    await c.servicio.desinstalar(entrada, instalado(), true);
    expect(c.puente.llamadas.map((l) => l.cmd).filter((x) => !x.startsWith('marco:') && x !== 'get_installed')).toEqual([
      'delete_partial_install',
      'borrar_partidas',
      'remove_installed',
    ]);
    expect(c.puente.llamadasDe('delete_partial_install')).toEqual([{ dir: '/juegos/uno' }]);
    expect(c.puente.llamadasDe('borrar_partidas')).toEqual([{ dir: instalado().savesDir }]);
    expect(c.biblioteca.isInstalled('uno')).toBeUndefined();
    expect(c.puente.instalador.carpetas.has('/juegos/uno')).toBe(false);
  });

  it.each([
    ['not asked', false, instalado()],
    ['no saves folder', true, instalado({ savesDir: null })],
  ])('keeps the saves: %s', async (_n, borrar, inst) => {
    const c = await preparar();
    await c.servicio.desinstalar(entrada, inst, borrar);
    expect(c.puente.llamadasDe('borrar_partidas')).toEqual([]);
    expect(c.biblioteca.installed()).toEqual([]);
  });

  it('a folder that is not an installation still loses its registry entry; other failures keep it', async () => {
    const c = await preparar();
    await c.servicio.desinstalar(entrada, instalado({ installDir: '/juegos/ajena' }), true);
    expect(c.puente.llamadasDe('borrar_partidas')).toHaveLength(1);
    expect(c.biblioteca.installed()).toEqual([]);

    const d = await preparar();
    d.puente.instalador.fallar('delete_partial_install', 'Permiso denegado');
    await expect(d.servicio.desinstalar(entrada, instalado(), true)).rejects.toBe('Permiso denegado');
    d.puente.instalador.fallar('borrar_partidas', 'La carpeta de partidas es demasiado general: /home');
    await expect(d.servicio.desinstalar(entrada, instalado(), true)).rejects.toBe(
      'La carpeta de partidas es demasiado general: /home',
    );
    expect(d.biblioteca.isInstalled('uno')).toBeDefined();
    expect(d.puente.llamadasDe('remove_installed')).toEqual([]);
  });

  it('refuses while the game runs or while a download of it is in progress, not once it finished', async () => {
    const c = await preparar();
    c.ejecucion.marcar('uno', 'Juego uno');
    await expect(c.servicio.desinstalar(entrada, instalado(), false)).rejects.toThrow('Cerrá el juego antes de desinstalarlo.');
    c.ejecucion.desmarcar('uno');
    const reparacion = c.descargas.reparar(entrada, '/juegos/uno', ['datos/a.pak']);
    await expect(c.servicio.desinstalar(entrada, instalado(), false)).rejects.toThrow('Hay una descarga de este juego en curso.');
    await reparacion;
    expect(c.descargas.get('uno')?.phase).toBe('done');
    await c.servicio.desinstalar(entrada, instalado(), false);
    expect(c.biblioteca.installed()).toEqual([]);
  });

  it('outside the shell only the local registry changes', async () => {
    const c = await preparar({ shell: false });
    await c.biblioteca.saveInstalled(instalado());
    await c.servicio.desinstalar(entrada, instalado(), true);
    expect(JSON.parse(localStorage.getItem('tarvelan.installed')!)).toEqual([]);
    expect(c.puente.llamadas).toEqual([]);
  });
});

describe('verification', () => {
  it('every file intact: done with the file count, no download job', async () => {
    const c = await preparar();
    const fases: string[] = [];
    c.servicio.subscribe(() => fases.push(c.servicio.verificacion()!.fase));
    await c.servicio.verificar(entrada, instalado());
    expect(c.servicio.verificacion()).toEqual({ gameId: 'uno', fase: 'listo', hechos: 3, total: 3, malos: [] });
    expect(fases[0]).toBe('verificando');
    expect(c.puente.llamadasDe('verificar_instalacion')).toEqual([
      { id: 'uno', dir: '/juegos/uno', archivos: archivos.map(({ path, size, sha256 }) => ({ path, size, sha256 })) },
    ]);
    expect(c.descargas.list()).toEqual([]);
    expect(api.pedidos('POST', '/games/uno/versions')).toEqual([]);
  });

  it('damaged files are fetched again through a repair job, then done with those paths', async () => {
    const c = await preparar();
    c.puente.instalador.danar('/juegos/uno', 'datos/b.pak');
    c.puente.instalador.carpetas.get('/juegos/uno')!.archivos.delete('bin/juego');
    const fases: string[] = [];
    c.servicio.subscribe(() => {
      const f = c.servicio.verificacion()!.fase;
      if (fases.at(-1) !== f) fases.push(f);
    });
    await c.servicio.verificar(entrada, instalado({ versionFija: undefined }));
    expect(fases).toEqual(['verificando', 'reparando', 'listo']);
    expect(c.servicio.verificacion()).toMatchObject({ fase: 'listo', malos: ['bin/juego', 'datos/b.pak'], hechos: 3, total: 3 });
    const [pedido] = api.pedidos('POST', '/games/uno/versions/latest/download-urls');
    expect(pedido.ruta).toBe('/games/uno/versions/latest/download-urls?plataforma=linux-x64&motivo=reparacion');
    expect(pedido.cuerpo).toEqual({ paths: ['bin/juego', 'datos/b.pak'] });
    expect(c.puente.llamadasDe('install_files')).toMatchObject([{ id: 'uno', dest: '/juegos/uno' }]);
    expect(c.puente.llamadasDe('delete_partial_install')).toEqual([]);
    await new Promise((r) => setTimeout(r, 50));
    expect(api.pedidos('POST', '/games/uno/descarga-terminada')).toEqual([]);
  });

  it('a pinned installation is checked against its own version', async () => {
    const c = await preparar();
    api.fijar('GET /games/uno/versions/0.9-jam/manifest', { cuerpo: { gameId: 'uno', version: '0.9-jam', executable: 'bin/juego', files: archivos } });
    await c.servicio.verificar(entrada, instalado({ versionFija: '0.9-jam' }));
    expect(api.registro[0].ruta).toBe('/games/uno/versions/0.9-jam/manifest?plataforma=linux-x64');
  });

  it.each([
    ['the repair job fails', (c: Ctx) => c.puente.instalador.fallar('install_files', 'Error de descarga: HTTP 500'), 'Error de descarga: HTTP 500'],
    ['the repair is cancelled', (c: Ctx) => void hasta(() => expect(c.descargas.get('uno')?.phase).toBe('downloading')).then(() => c.descargas.cancel('uno')), 'No se pudieron volver a bajar los archivos.'],
    ['a job of the game is waiting', (c: Ctx) => {
      c.puente.instalador.fallar('install_files', 'x');
      return c.descargas.reparar(entrada, '/juegos/uno', ['otro']);
    }, 'Ya hay una descarga de este juego en curso.'],
  ])('%s: error with the reason, counters kept', async (_n, romper, mensaje) => {
    const c = await preparar();
    c.puente.instalador.danar('/juegos/uno', 'datos/a.pak');
    await romper(c);
    await c.servicio.verificar(entrada, instalado());
    expect(c.servicio.verificacion()).toEqual({ gameId: 'uno', fase: 'error', hechos: 3, total: 3, malos: ['datos/a.pak'], mensaje });
  });

  it('a failing manifest request ends in error; the dialog can then be closed', async () => {
    const c = await preparar();
    api.fijar('GET /games/uno/versions/latest/manifest', { estado: 404, cuerpo: { message: 'No hay build para tu sistema.' } });
    await c.servicio.verificar(entrada, instalado());
    expect(c.servicio.verificacion()).toEqual({ gameId: 'uno', fase: 'error', hechos: 0, total: 0, malos: [], mensaje: 'No hay build para tu sistema.' });
    c.servicio.cerrarVerificacion();
    expect(c.servicio.verificacion()).toBeNull();
  });

  it('follows "verify-progress" of its game while checking, and cannot be closed meanwhile', async () => {
    const c = await preparar();
    let soltar!: (v: unknown) => void;
    c.puente.comandos.verificar_instalacion = () => new Promise((r) => (soltar = r));
    const fin = c.servicio.verificar(entrada, instalado());
    await hasta(() => expect(c.puente.llamadasDe('verificar_instalacion')).toHaveLength(1));
    c.puente.disparar('verify-progress', { id: 'uno', hechos: 1, total: 3 });
    c.puente.disparar('verify-progress', { id: 'otro', hechos: 9, total: 9 });
    expect(c.servicio.verificacion()).toMatchObject({ fase: 'verificando', hechos: 1, total: 3 });
    c.servicio.cerrarVerificacion();
    expect(c.servicio.verificacion()).not.toBeNull();
    soltar([]);
    await fin;
    c.puente.disparar('verify-progress', { id: 'uno', hechos: 2, total: 3 });
    expect(c.servicio.verificacion()).toMatchObject({ fase: 'listo', hechos: 3, total: 3 });
  });

  it('refuses while the game runs, and outside the desktop app', async () => {
    const c = await preparar();
    c.ejecucion.marcar('uno', 'Juego uno');
    await expect(c.servicio.verificar(entrada, instalado())).rejects.toThrow('Cerrá el juego antes de verificar los archivos.');
    expect(c.servicio.verificacion()).toBeNull();
    const fuera = await preparar({ shell: false });
    await expect(fuera.servicio.verificar(entrada, instalado())).rejects.toThrow('Verificar archivos funciona en la app de escritorio.');
  });
});

describe('folder and library', () => {
  it('opens the installation folder only inside the desktop app', async () => {
    const c = await preparar();
    await c.servicio.abrirCarpeta(instalado());
    expect(c.puente.llamadasDe('abrir_carpeta')).toEqual([{ dir: '/juegos/uno' }]);
    await expect(c.servicio.abrirCarpeta(instalado({ installDir: '/etc' }))).rejects.toBe('La carpeta no es una instalación del launcher.');
    const fuera = await preparar({ shell: false });
    await expect(fuera.servicio.abrirCarpeta(instalado())).rejects.toThrow('Abrir la carpeta funciona en la app de escritorio.');
  });

  it('removes from the library only what is not installed', async () => {
    const c = await preparar();
    api.fijar('DELETE /library/dos', { estado: 204 });
    await expect(c.servicio.quitarDeBiblioteca(entrada)).rejects.toThrow('Desinstalalo primero.');
    await c.servicio.quitarDeBiblioteca({ ...entrada, id: 'dos' });
    expect(api.registro.map((p) => `${p.metodo} ${p.ruta}`)).toEqual(['DELETE /library/dos']);
  });
});
