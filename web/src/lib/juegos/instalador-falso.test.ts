import { describe, expect, it } from 'vitest';
import { crearPuenteFalso } from '../puente-falso';
import type { RemoteFile } from './tipos';

function puente() {
  const p = crearPuenteFalso();
  p.instalador.pasoMs = 5;
  p.instalador.duracionMs = 60;
  p.instalador.pasoVerificacionMs = 1;
  const eventos: { evento: string; payload: any }[] = [];
  for (const evento of ['download-progress', 'verify-progress']) {
    void p.listen(evento, (payload) => eventos.push({ evento, payload }));
  }
  return { p, eventos };
}

const archivo = (path: string, extra: Partial<RemoteFile> = {}): RemoteFile => ({
  path,
  url: `https://cdn/${path}`,
  size: 100,
  sha256: 'a'.repeat(64),
  compression: 'none',
  storedSize: 100,
  ...extra,
});

const files = [archivo('bin/juego'), archivo('datos/a.pak', { sha256: 'b'.repeat(64) }), archivo('datos/b.pak', { sha256: 'c'.repeat(64) })];

describe('fake install_files', () => {
  it('reports progress, ends "completed" and skips the verified files on the next call', async () => {
    const { p, eventos } = puente();
    expect(await p.invoke('install_files', { id: 'uno', files, dest: '/j/uno', limitBps: 0 })).toBe('completed');
    const progreso = eventos.filter((e) => e.evento === 'download-progress').map((e) => e.payload);
    expect(progreso.length).toBeGreaterThan(3);
    expect(progreso.at(-1)).toEqual({ id: 'uno', downloaded: 300, total: 300, speed: 0, filesDone: 3, filesTotal: 3, state: 'verifying' });
    const bajados = progreso.map((x) => x.downloaded);
    expect(bajados).toEqual([...bajados].sort((a, b) => a - b));
    expect([...p.instalador.carpetas.get('/j/uno')!.archivos.keys()]).toEqual(['bin/juego', 'datos/a.pak', 'datos/b.pak']);

    eventos.length = 0;
    const cambio = [...files.slice(0, 2), archivo('datos/b.pak', { sha256: 'd'.repeat(64) })];
    expect(await p.invoke('install_files', { id: 'uno', files: cambio, dest: '/j/uno' })).toBe('completed');
    expect(eventos[0].payload.downloaded).toBeGreaterThanOrEqual(200);
  });

  it('keeps the speed under the limit', async () => {
    const { p, eventos } = puente();
    p.instalador.velocidad = 1_000_000;
    await p.invoke('install_files', { id: 'uno', files: [archivo('a')], dest: '/j/uno', limitBps: 1000 });
    const velocidades = eventos.filter((e) => e.payload.state === 'downloading').map((e) => e.payload.speed);
    expect(velocidades.length).toBeGreaterThan(5);
    expect(new Set(velocidades)).toEqual(new Set([1000]));
  });

  it.each([
    ['pause_download', 'paused', true],
    ['cancel_download', 'cancelled', false],
  ])('%s answers "%s"; the folder stays %s', async (cmd, respuesta, queda) => {
    const { p } = puente();
    p.instalador.duracionMs = 5_000;
    const corrida = p.invoke('install_files', { id: 'uno', files, dest: '/j/uno' });
    await new Promise((r) => setTimeout(r, 20));
    await p.invoke(cmd, { id: 'uno', dest: '/j/uno' });
    expect(await corrida).toBe(respuesta);
    expect(p.instalador.carpetas.has('/j/uno')).toBe(queda);
  });

  it('a cancelled update keeps the installed game', async () => {
    const { p } = puente();
    await p.invoke('install_files', { id: 'uno', files, dest: '/j/uno' });
    await p.invoke('save_installed', { entry: { gameId: 'uno', installDir: '/j/uno' } });
    p.instalador.duracionMs = 5_000;
    const corrida = p.invoke('install_files', { id: 'uno', files: [archivo('nuevo')], dest: '/j/uno' });
    await new Promise((r) => setTimeout(r, 20));
    await p.invoke('cancel_download', { id: 'uno', dest: '/j/uno' });
    expect(await corrida).toBe('cancelled');
    expect(p.instalador.carpetas.get('/j/uno')!.archivos.size).toBe(3);
  });

  it.each(['../fuera', 'a/../../b', '/etc/passwd', '', './a', 'a\0b'])('refuses the manifest path %j', async (path) => {
    const { p } = puente();
    await expect(p.invoke('install_files', { id: 'uno', files: [archivo(path)], dest: '/j/uno' })).rejects.toBe(
      `Ruta inválida en el manifiesto: ${path}`,
    );
    await expect(p.invoke('finalizar_instalacion', { dest: '/j/uno', enlaces: [{ path, target: 'a' }], ejecutables: [] })).rejects.toBe(
      `Ruta inválida en el manifiesto: ${path}`,
    );
    expect(p.instalador.carpetas.size).toBe(0);
  });

  it('refuses a link with an absolute target', async () => {
    const { p } = puente();
    await expect(
      p.invoke('finalizar_instalacion', { dest: '/j/uno', enlaces: [{ path: 'jugar', target: '/bin/sh' }], ejecutables: [] }),
    ).rejects.toBe('Acceso directo inválido en el manifiesto: jugar → /bin/sh');
  });

  it('a signed address past its expiry answers URL_VENCIDA; an injected failure answers its text', async () => {
    const { p } = puente();
    const vencida = archivo('a', { url: `https://cdn/a?vence=${Date.now() - 1000}&firma=x` });
    await expect(p.invoke('install_files', { id: 'uno', files: [vencida], dest: '/j/uno' })).rejects.toMatch(/^URL_VENCIDA/);
    p.instalador.fallar('install_files', 'Error de descarga', 2);
    await expect(p.invoke('install_files', { id: 'uno', files, dest: '/j/uno' })).rejects.toBe('Error de descarga');
    await expect(p.invoke('install_files', { id: 'uno', files, dest: '/j/uno' })).rejects.toBe('Error de descarga');
    expect(await p.invoke('install_files', { id: 'uno', files, dest: '/j/uno' })).toBe('completed');
  });
});

describe('fake folder commands', () => {
  it('verifies file by file with progress and forgets the damaged files', async () => {
    const { p, eventos } = puente();
    await p.invoke('install_files', { id: 'uno', files, dest: '/j/uno' });
    p.instalador.danar('/j/uno', 'datos/a.pak');
    const esperados = files.map(({ path, size, sha256 }) => ({ path, size, sha256: sha256.toUpperCase() }));
    expect(await p.invoke('verificar_instalacion', { id: 'uno', dir: '/j/uno', archivos: esperados })).toEqual(['datos/a.pak']);
    expect(eventos.filter((e) => e.evento === 'verify-progress').map((e) => e.payload)).toEqual([
      { id: 'uno', hechos: 1, total: 3 },
      { id: 'uno', hechos: 2, total: 3 },
      { id: 'uno', hechos: 3, total: 3 },
    ]);
    expect(await p.invoke('cambios_instalacion', { dir: '/j/uno', archivos: files })).toEqual({ rutas: ['datos/a.pak'], bytes: 100 });
    expect(await p.invoke('tamano_instalacion', { dir: '/j/uno' })).toBe(200);
  });

  it.each(['tamano_instalacion', 'verificar_instalacion', 'abrir_carpeta'])('%s refuses a folder that is not an installation', async (cmd) => {
    const { p } = puente();
    for (const dir of ['/j/nada', 'relativa', '']) {
      await expect(p.invoke(cmd, { id: 'x', dir, archivos: [] })).rejects.toBe('La carpeta no es una instalación del launcher.');
    }
  });

  it('deletes only installations', async () => {
    const { p } = puente();
    await expect(p.invoke('delete_partial_install', { dir: '/home/demo' })).rejects.toBe(
      'La carpeta no es una instalación del launcher; no se borra.',
    );
    await p.invoke('install_files', { id: 'uno', files, dest: '/j/uno' });
    await p.invoke('delete_partial_install', { dir: '/j/uno' });
    expect(p.instalador.carpetas.has('/j/uno')).toBe(false);
  });

  it.each([
    ['relativa/a/b/c/d/e', 'La carpeta de partidas tiene que ser una ruta completa.'],
    ['/home/demo/../../../etc/x', 'La carpeta de partidas no puede tener "..".'],
    ['/home/demo/Documentos', 'La carpeta de partidas es demasiado general: /home/demo/Documentos'],
  ])('saves deletion refuses %s', async (dir, texto) => {
    const { p } = puente();
    await expect(p.invoke('borrar_partidas', { dir })).rejects.toBe(texto);
  });

  it('saves deletion answers whether the folder existed', async () => {
    const { p } = puente();
    const dir = '/home/demo/Documentos/Estudio/Juego';
    p.instalador.partidas.add(dir);
    expect(await p.invoke('borrar_partidas', { dir })).toBe(true);
    expect(await p.invoke('borrar_partidas', { dir })).toBe(false);
  });

  it('keeps one registry entry per game, the latest at the end', async () => {
    const { p } = puente();
    await p.invoke('save_installed', { entry: { gameId: 'a', version: '1', installDir: '/j/a' } });
    await p.invoke('save_installed', { entry: { gameId: 'b', version: '1', installDir: '/j/b' } });
    await p.invoke('save_installed', { entry: { gameId: 'a', version: '2', installDir: '/j/a' } });
    expect(await p.invoke('get_installed')).toEqual([
      { gameId: 'b', version: '1', installDir: '/j/b' },
      { gameId: 'a', version: '2', installDir: '/j/a' },
    ]);
    await p.invoke('remove_installed', { gameId: 'b' });
    expect((await p.invoke('get_installed')) as unknown[]).toHaveLength(1);
  });
});
