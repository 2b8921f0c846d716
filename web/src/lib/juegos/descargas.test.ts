import { afterEach, describe, expect, it, vi } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import { crearPuenteFalso, type PuenteFalso } from '../puente-falso';
import type { EntradaCatalogo, Fase, PlanInstalacion, TrabajoDescarga } from './tipos';

let api: ApiPrueba;
usarApi((a) => (api = a));
afterEach(() => {
  vi.useRealTimers();
});

/** A shell command whose answers the test gives one call at a time. */
function pendiente() {
  const llamadas: { args: any; resolver: (v: unknown) => void; rechazar: (e: unknown) => void }[] = [];
  return {
    llamadas,
    manejador: (args: unknown) =>
      new Promise((resolver, rechazar) => llamadas.push({ args, resolver, rechazar })),
    async esperar(n: number) {
      await vi.waitFor(() => expect(llamadas.length).toBeGreaterThanOrEqual(n), { timeout: 3000, interval: 5 });
      return llamadas[n - 1];
    },
  };
}

function plan(n: number, extra: Partial<PlanInstalacion> = {}): PlanInstalacion {
  return {
    version: '1.1.0',
    executable: `bin/juego${n}`,
    launchArgs: ['--pantalla-completa'],
    savesFolder: { base: 'documentos', ruta: '..\\Mi Juego\\\\partidas' },
    downloadSize: 300,
    files: [
      { path: `bin/juego${n}`, url: `https://cdn/${n}/bin`, size: 100, sha256: 'a'.repeat(64), compression: 'zstd', storedSize: 100, exec: true },
      { path: 'datos/a.pak', url: `https://cdn/${n}/a`, size: 200, sha256: 'b'.repeat(64), compression: 'none', storedSize: 200, exec: false },
      { path: `datos/n${n}.pak`, url: `https://cdn/${n}/n`, size: 0, sha256: 'c'.repeat(64), compression: 'none', storedSize: 0 },
    ],
    links: [{ path: `jugar${n}`, target: `bin/juego${n}` }],
    ...extra,
  };
}

const entrada = (id = 'uno', extra: Partial<EntradaCatalogo> = {}) =>
  ({ id, title: `Juego ${id}`, version: '1.0.0', sizeBytes: 5000, ...extra }) as EntradaCatalogo;

interface Contexto {
  puente: PuenteFalso;
  instalar: ReturnType<typeof pendiente>;
  descargas: typeof import('./descargas');
  biblioteca: typeof import('./biblioteca');
  ajustes: typeof import('../ajustes');
  conectividad: typeof import('../conectividad');
  planes: () => number;
}

/** Fresh modules over a fake shell; plans come from the loopback server, numbered from 0. */
async function preparar(opciones: { shell?: boolean; planes?: (n: number) => PlanInstalacion } = {}): Promise<Contexto> {
  const puente = crearPuenteFalso();
  const instalar = pendiente();
  puente.comandos.install_files = instalar.manejador;
  if (opciones.shell !== false) window.__TARVELAN__ = puente;
  else delete window.__TARVELAN__;
  let n = 0;
  const hacer = opciones.planes ?? plan;
  api.fijar('POST /games/uno/versions/latest/download-urls', () => ({ cuerpo: hacer(n++) }));
  api.fijar('POST /games/uno/descarga-terminada', { estado: 204 });
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  const ajustes = await import('../ajustes');
  ajustes.update({ installDir: '/juegos', speedLimitMBs: 0 });
  (await import('../plataforma')).fijarPlataforma('linux-x64');
  return {
    puente,
    instalar,
    descargas: await import('./descargas'),
    biblioteca: await import('./biblioteca'),
    ajustes,
    conectividad: await import('../conectividad'),
    planes: () => n,
  };
}

const fase = (c: Contexto, id = 'uno') => c.descargas.get(id)?.phase;
const hasta = (f: () => void) => vi.waitFor(f, { timeout: 3000, interval: 5 });
const progreso = (c: Contexto, p: Record<string, unknown>) =>
  c.puente.disparar('download-progress', { id: 'uno', downloaded: 10, total: 300, speed: 1000, state: 'downloading', ...p });

describe('a fresh install inside the shell', () => {
  it('plans, installs, finalises, writes the registry entry, reports and removes the job 3 s later', async () => {
    const c = await preparar();
    void c.descargas.install(entrada());
    await hasta(() =>
      expect(c.descargas.get('uno')).toMatchObject({ phase: 'downloading', total: 5000, version: '1.0.0', gameDir: '/juegos/uno', motivo: 'instalacion' }),
    );
    const llamada = await c.instalar.esperar(1);
    expect(llamada.args).toEqual({ id: 'uno', files: plan(0).files, dest: '/juegos/uno', limitBps: 0 });
    expect(c.descargas.get('uno')).toMatchObject({ version: '1.1.0', total: 300, filesTotal: 3, executable: 'bin/juego0', launchArgs: ['--pantalla-completa'] });
    expect(api.registro[0].ruta).toBe('/games/uno/versions/latest/download-urls?plataforma=linux-x64&motivo=instalacion');
    expect(api.registro[0].cuerpo).toEqual({});

    progreso(c, { state: 'retrying', downloaded: 50, total: 0, speed: 7, filesDone: 1, filesTotal: 3 });
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'retrying', downloaded: 50, total: 300, speed: 7, filesDone: 1, filesTotal: 3 });
    progreso(c, { state: 'verifying', downloaded: 300, total: 300, speed: 0 });
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'verifying', downloaded: 300, filesDone: 1 });
    progreso(c, { id: 'otro', state: 'downloading' });

    // vi.waitFor would move fake clocks: poll on immediates until the run ends.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    llamada.resolver('completed');
    for (let i = 0; i < 5000 && fase(c) !== 'done'; i++) await new Promise((r) => setImmediate(r));
    expect(fase(c)).toBe('done');
    expect(c.descargas.get('uno')).toMatchObject({ extract: 1, downloaded: 300, speed: 0 });
    expect(c.puente.llamadasDe('finalizar_instalacion')).toEqual([
      { dest: '/juegos/uno', enlaces: [{ path: 'jugar0', target: 'bin/juego0' }], ejecutables: ['bin/juego0'] },
    ]);
    const [{ entry }] = c.puente.llamadasDe('save_installed') as { entry: any }[];
    expect(Object.keys(entry)).toEqual(['gameId', 'version', 'installDir', 'exePath', 'installedAt', 'launchArgs', 'savesDir', 'title']);
    expect(entry).toMatchObject({
      gameId: 'uno',
      version: '1.1.0',
      installDir: '/juegos/uno',
      exePath: '/juegos/uno/bin/juego0',
      launchArgs: ['--pantalla-completa'],
      savesDir: '/home/demo/Documentos/Mi Juego/partidas',
      title: 'Juego uno',
    });
    expect(entry.installedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(c.biblioteca.isInstalled('uno')).toEqual(entry);
    for (let i = 0; i < 5000 && api.pedidos('POST', '/games/uno/descarga-terminada').length === 0; i++) {
      await new Promise((r) => setImmediate(r));
    }
    expect(api.pedidos('POST', '/games/uno/descarga-terminada')[0].cuerpo).toEqual({ version: '1.1.0', plataforma: 'linux-x64', motivo: 'instalacion' });

    vi.advanceTimersByTime(2_999);
    expect(fase(c)).toBe('done');
    vi.advanceTimersByTime(1);
    expect(c.descargas.get('uno')).toBeUndefined();
  });

  it('a pinned version is asked by number and kept in the registry entry', async () => {
    const c = await preparar();
    api.fijar('POST /games/uno/versions/0.9-jam/download-urls', { cuerpo: plan(0, { version: '0.9-jam', savesFolder: undefined, launchArgs: undefined, links: undefined }) });
    const fin = c.descargas.install(entrada(), { versionFija: '0.9-jam' });
    await hasta(() => expect(c.descargas.get('uno')).toMatchObject({ version: '0.9-jam', versionFija: '0.9-jam' }));
    (await c.instalar.esperar(1)).resolver('completed');
    await fin;
    const [{ entry }] = c.puente.llamadasDe('save_installed') as { entry: any }[];
    expect(entry).toMatchObject({ version: '0.9-jam', versionFija: '0.9-jam', launchArgs: [], savesDir: null });
    expect(c.puente.llamadasDe('finalizar_instalacion')).toEqual([{ dest: '/juegos/uno', enlaces: [], ejecutables: ['bin/juego0'] }]);
  });

  it('installing again: a finished job is replaced, a running one left alone, a paused or failed one resumed', async () => {
    const c = await preparar();
    void c.descargas.install(entrada());
    const primera = await c.instalar.esperar(1);
    await c.descargas.install(entrada());
    expect(c.instalar.llamadas).toHaveLength(1);
    await c.descargas.pause('uno');
    primera.resolver('paused');
    void c.descargas.install(entrada());
    const segunda = await c.instalar.esperar(2);
    segunda.rechazar('No se pudo escribir el archivo');
    await hasta(() => expect(fase(c)).toBe('error'));
    void c.descargas.install(entrada());
    (await c.instalar.esperar(3)).resolver('completed');
    await hasta(() => expect(fase(c)).toBe('done'));
    void c.descargas.install(entrada());
    await c.instalar.esperar(4);
    expect(fase(c)).toBe('downloading');
    expect(c.descargas.list()).toHaveLength(1);
  });
});

describe('failures of a run', () => {
  it.each([
    ['the plan request', (c: Contexto) => c.conectividad.pasarSinConexion(), 'Modo sin conexión: esto necesita Internet.'],
    ['install_files', (c: Contexto) => void c.instalar.esperar(1).then((l) => l.rechazar('Error de descarga: HTTP 500')), 'Error de descarga: HTTP 500'],
    ['finalizar_instalacion', (c: Contexto) => {
      c.puente.comandos.finalizar_instalacion = () => Promise.reject('No se pudo crear el acceso directo jugar0: Permiso denegado');
      void c.instalar.esperar(1).then((l) => l.resolver('completed'));
    }, 'No se pudo crear el acceso directo jugar0: Permiso denegado'],
    ['the registry write', (c: Contexto) => {
      c.puente.instalador.fallar('save_installed', 'No se pudo escribir installed.json');
      void c.instalar.esperar(1).then((l) => l.resolver('completed'));
    }, 'No se pudo escribir installed.json'],
    ['install_files without the server', (c: Contexto) => void c.instalar.esperar(1).then((l) => l.rechazar('Error de red: Could not connect to server')), 'Error de red: Could not connect to server'],
  ])('%s fails the job with its text; a resume runs it again', async (_n, romper, texto) => {
    const c = await preparar();
    romper(c);
    await c.descargas.install(entrada());
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'error', error: texto, speed: 0 });
    // A failure for want of the server says "offline" only while the page is offline.
    const sinRed = /sin conexión|Error de red/.test(texto);
    const j = c.descargas.get('uno')!;
    expect(c.descargas.textoError(j, true)).toBe(texto);
    expect(c.descargas.textoError(j, false)).toBe(
      sinRed ? 'La descarga se cortó por falta de conexión. Ya volvió: tocá Reintentar para seguir.' : texto,
    );
    expect(api.pedidos('POST', '/games/uno/descarga-terminada')).toHaveLength(0);
    c.conectividad.reiniciarParaPruebas();
    c.puente.comandos.finalizar_instalacion = () => null;
    const otra = c.descargas.resume('uno');
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'downloading', error: undefined });
    (await c.instalar.esperar(c.instalar.llamadas.length + 1)).resolver('completed');
    await otra;
    expect(fase(c)).toBe('done');
    await hasta(() => expect(api.pedidos('POST', '/games/uno/descarga-terminada')).toHaveLength(1));
  });

  it.each([
    ['bin/juego', '/juegos/uno/bin/juego'],
    ['a/./b//c', '/juegos/uno/a/b/c'],
    ['', '/juegos/uno'],
    ['../../../usr/bin/env', null],
    ['/usr/bin/env', null],
    ['./juego', null],
    ['bin/../../fuera', null],
    ['bin/jue\0go', null],
  ])('executable %j -> %s', async (executable, exePath) => {
    const c = await preparar({ planes: (n) => plan(n, { executable }) });
    void c.descargas.install(entrada());
    (await c.instalar.esperar(1)).resolver('completed');
    await hasta(() => expect(['done', 'error']).toContain(fase(c)));
    if (exePath) {
      expect((c.puente.llamadasDe('save_installed')[0] as any).entry.exePath).toBe(exePath);
    } else {
      expect(c.descargas.get('uno')).toMatchObject({ phase: 'error', error: `Ruta inválida en el manifiesto: ${executable}` });
      expect(c.puente.llamadasDe('save_installed')).toEqual([]);
    }
  });
});

describe('expired signed addresses', () => {
  it('three URL_VENCIDA answers then success: every retry uses the new plan, the job keeps the first', async () => {
    const c = await preparar();
    const fin = c.descargas.install(entrada());
    for (let i = 1; i <= 3; i++) (await c.instalar.esperar(i)).rechazar(`URL_VENCIDA: HTTP 403 (intento ${i})`);
    const cuarta = await c.instalar.esperar(4);
    expect(c.instalar.llamadas.map((l) => l.args.files)).toEqual([0, 1, 2, 3].map((n) => plan(n).files));
    expect(fase(c)).toBe('downloading');
    cuarta.resolver('completed');
    await fin;
    expect(c.planes()).toBe(4);
    expect(c.puente.llamadasDe('finalizar_instalacion')).toEqual([
      { dest: '/juegos/uno', enlaces: plan(3).links, ejecutables: ['bin/juego3'] },
    ]);
    expect((c.puente.llamadasDe('save_installed')[0] as any).entry.exePath).toBe('/juegos/uno/bin/juego0');
    expect(fase(c)).toBe('done');
  });

  it('a fourth URL_VENCIDA fails the job with that text after three new plans', async () => {
    const c = await preparar();
    const fin = c.descargas.install(entrada());
    for (let i = 1; i <= 4; i++) (await c.instalar.esperar(i)).rechazar(`URL_VENCIDA: HTTP 403 (intento ${i})`);
    await fin;
    expect(c.planes()).toBe(4);
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'error', error: 'URL_VENCIDA: HTTP 403 (intento 4)' });
  });

  it('a failing new plan fails the job with the plan error', async () => {
    const c = await preparar();
    const fin = c.descargas.install(entrada());
    (await c.instalar.esperar(1)).rechazar('URL_VENCIDA: HTTP 403');
    api.fijar('POST /games/uno/versions/latest/download-urls', { estado: 403, cuerpo: { message: 'No tenés este juego.' } });
    await fin;
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'error', error: 'No tenés este juego.' });
  });
});

type Op = 'pause' | 'resume' | 'cancel';

/** Brings job "uno" (a fresh install) to a phase; answers the pending install_files call, if any. */
async function llevarA(c: Contexto, f: Fase) {
  if (f === 'extracting') {
    c.descargas.fijarDemostracion({ uno: { url: 'https://cdn/uno.zip', sha256: 'f'.repeat(64), executable: 'juego.exe' } });
    c.puente.comandos.download_file = () => 'completed';
    c.puente.comandos.extract_zip = () => new Promise(() => {});
    void c.descargas.install(entrada());
    await hasta(() => expect(fase(c)).toBe('extracting'));
    c.puente.llamadas.length = 0;
    return null;
  }
  void c.descargas.install(entrada());
  const l = await c.instalar.esperar(1);
  if (f === 'retrying' || f === 'verifying') progreso(c, { state: f });
  if (f === 'paused') {
    await c.descargas.pause('uno');
    l.resolver('paused');
  }
  if (f === 'error') l.rechazar('Error de descarga');
  if (f === 'done') l.resolver('completed');
  if (f !== 'downloading' && f !== 'retrying' && f !== 'verifying') await hasta(() => expect(fase(c)).toBe(f));
  c.puente.llamadas.length = 0;
  return l;
}

describe('pause, resume and cancel from every phase', () => {
  const activas: Fase[] = ['downloading', 'retrying', 'verifying'];
  const casos: [Fase, Op][] = [];
  for (const f of ['downloading', 'retrying', 'verifying', 'paused', 'error', 'extracting', 'done'] as Fase[]) {
    for (const op of ['pause', 'resume', 'cancel'] as Op[]) casos.push([f, op]);
  }

  it.each(casos)('%s + %s', async (f, op) => {
    const c = await preparar();
    const l = await llevarA(c, f);
    const instalarAntes = c.instalar.llamadas.length;
    // A resumed run lasts until the pending install answers: not awaited.
    const hecho = c.descargas[op]('uno');
    if (op !== 'resume') await hecho;
    const cmds = c.puente.llamadas.map((x) => x.cmd).filter((x) => !x.startsWith('marco:'));
    const activa = activas.includes(f);
    if (op === 'pause') {
      expect(fase(c)).toBe(activa ? 'paused' : f);
      expect(cmds).toEqual(activa ? ['pause_download'] : []);
      if (activa) expect(c.descargas.get('uno')?.speed).toBe(0);
    } else if (op === 'resume') {
      const vuelve = f === 'paused' || f === 'error';
      if (vuelve) {
        await c.instalar.esperar(instalarAntes + 1);
        expect(fase(c)).toBe('downloading');
      } else {
        expect(fase(c)).toBe(f);
        expect(c.instalar.llamadas).toHaveLength(instalarAntes);
      }
    } else if (f === 'extracting' || f === 'done') {
      expect(fase(c)).toBe(f);
      expect(cmds).toEqual([]);
    } else {
      expect(c.puente.llamadasDe('cancel_download')).toEqual([{ id: 'uno', dest: '/juegos/uno' }]);
      expect(c.puente.llamadasDe('delete_partial_install')).toEqual(activa ? [] : [{ dir: '/juegos/uno' }]);
      if (activa) {
        // Stays listed until the running install answers.
        expect(fase(c)).toBe(f);
        l!.resolver('cancelled');
        await hasta(() => expect(c.descargas.get('uno')).toBeUndefined());
      } else {
        expect(c.descargas.get('uno')).toBeUndefined();
      }
    }
  });

  it('progress events after a pause (or of a failed job) change nothing', async () => {
    const c = await preparar();
    void c.descargas.install(entrada());
    const l = await c.instalar.esperar(1);
    progreso(c, { downloaded: 40 });
    await c.descargas.pause('uno');
    progreso(c, { downloaded: 90, state: 'downloading' });
    progreso(c, { downloaded: 95, state: 'verifying' });
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'paused', downloaded: 40, speed: 0 });
    expect(c.puente.llamadasDe('pause_download')).toEqual([{ id: 'uno' }]);
    l.rechazar('Error de descarga');
    await hasta(() => expect(fase(c)).toBe('error'));
    progreso(c, { downloaded: 99 });
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'error', downloaded: 40 });
  });

  it('a pause the shell refuses keeps the job downloading and tells why', async () => {
    const c = await preparar();
    c.puente.comandos.pause_download = () => {
      throw new Error('No se pudo pausar la descarga');
    };
    void c.descargas.install(entrada());
    const l = await c.instalar.esperar(1);
    progreso(c, { downloaded: 40, speed: 900 });
    await expect(c.descargas.pause('uno')).rejects.toThrow('No se pudo pausar la descarga');
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'downloading', speed: 900 });
    progreso(c, { downloaded: 90 });
    expect(c.descargas.get('uno')?.downloaded).toBe(90);
    l.resolver('completed');
    await hasta(() => expect(fase(c)).toBe('done'));
  });

  it('a pause answered after a resume does not stop the new run', async () => {
    const c = await preparar();
    void c.descargas.install(entrada());
    const primera = await c.instalar.esperar(1);
    await c.descargas.pause('uno');
    void c.descargas.resume('uno');
    const segunda = await c.instalar.esperar(2);
    primera.resolver('paused');
    await new Promise((r) => setTimeout(r, 20));
    expect(fase(c)).toBe('downloading');
    progreso(c, { downloaded: 120 });
    expect(c.descargas.get('uno')?.downloaded).toBe(120);
    segunda.resolver('completed');
    await hasta(() => expect(fase(c)).toBe('done'));
  });

  it('a pause or a cancel during the plan request holds before the shell is asked to install', async () => {
    for (const op of ['pause', 'cancel'] as const) {
      const c = await preparar();
      let soltar!: () => void;
      const espera = new Promise<void>((r) => (soltar = r));
      api.fijar('POST /games/uno/versions/latest/download-urls', async () => {
        await espera;
        return { cuerpo: plan(0) };
      });
      const fin = c.descargas.install(entrada());
      await hasta(() => expect(api.pedidos('POST', '/games/uno/versions')).toHaveLength(1));
      await c.descargas[op]('uno');
      soltar();
      await fin;
      expect(c.instalar.llamadas).toHaveLength(0);
      if (op === 'pause') expect(fase(c)).toBe('paused');
      else expect(c.descargas.get('uno')).toBeUndefined();
      api.limpiar();
    }
  });
});

describe('after the page reloads under running downloads', () => {
  it('brings the jobs back as they were shown and runs again the ones that were running', async () => {
    sessionStorage.clear();
    let c = await preparar();
    void c.descargas.install(entrada());
    await c.instalar.esperar(1);
    progreso(c, { downloaded: 120, filesDone: 1, filesTotal: 3 });
    // A paused job and a finished one ride along in the same list.
    const guardados = JSON.parse(sessionStorage.getItem('tarvelan.descargas') ?? '[]');
    guardados.push({ ...guardados[0], gameId: 'pausado', phase: 'paused' }, { ...guardados[0], gameId: 'hecho', phase: 'done' });
    sessionStorage.setItem('tarvelan.descargas', JSON.stringify(guardados));

    // The reloaded page: fresh modules, nothing in memory, the same session storage.
    c = await preparar();
    expect(c.descargas.list()).toEqual([]);
    void c.descargas.retomarTrasRecarga();
    await hasta(() => expect(c.descargas.list().map((j) => [j.gameId, j.phase])).toEqual([['uno', 'downloading'], ['pausado', 'paused']]));
    expect(c.descargas.get('uno')).toMatchObject({ downloaded: 120, filesDone: 1, filesTotal: 3, gameDir: '/juegos/uno' });
    // Running again under the same id is how the shell hands the job over from its earlier run.
    const llamada = await c.instalar.esperar(1);
    expect(llamada.args).toMatchObject({ id: 'uno', dest: '/juegos/uno' });
    expect(c.instalar.llamadas).toHaveLength(1);
    progreso(c, { downloaded: 200 });
    expect(c.descargas.get('uno')).toMatchObject({ downloaded: 200 });
    // Taking them up twice adds nothing.
    await c.descargas.retomarTrasRecarga().catch(() => {});
    expect(c.descargas.list()).toHaveLength(2);
  });

  it('an unreadable record brings back nothing', async () => {
    for (const texto of ['{no es json', '{"a":1}', '[null,{"gameId":3}]']) {
      sessionStorage.setItem('tarvelan.descargas', texto);
      const c = await preparar();
      await c.descargas.retomarTrasRecarga();
      expect(c.descargas.list()).toEqual([]);
    }
    sessionStorage.clear();
  });
});

describe('cancel never deletes an installed game', () => {
  async function trabajoDe(c: Contexto, motivo: 'instalacion' | 'reparacion' | 'actualizacion' | 'revision', activo: boolean) {
    let fin: Promise<unknown>;
    if (motivo === 'instalacion') fin = c.descargas.install(entrada());
    else if (motivo === 'revision') {
      fin = c.descargas.installReview({ id: 'uno', title: 'Revisión', total: 10, version: '2.0.0-rc', dir: '/juegos/_revision/uno', review: { plan: async () => plan(0), completar: async () => {} } });
    } else fin = c.descargas.reparar({ id: 'uno', title: 'Uno', version: '1.0.0' }, '/juegos/uno', ['datos/a.pak'], { motivo });
    const l = await c.instalar.esperar(1);
    if (!activo) {
      await c.descargas.pause('uno');
      l.resolver('paused');
      await hasta(() => expect(fase(c)).toBe('paused'));
    }
    return { l, fin };
  }

  it.each([
    ['instalacion', false, true],
    ['instalacion', true, false],
    ['revision', false, true],
    ['revision', true, false],
    ['reparacion', false, false],
    ['reparacion', true, false],
    ['actualizacion', false, false],
    ['actualizacion', true, false],
  ] as const)('%s, active %s: deletes the folder %s', async (motivo, activo, borra) => {
    const c = await preparar();
    const { l } = await trabajoDe(c, motivo, activo);
    await c.descargas.cancel('uno');
    const dir = motivo === 'revision' ? '/juegos/_revision/uno' : '/juegos/uno';
    expect(c.puente.llamadasDe('cancel_download')).toEqual([{ id: 'uno', dest: dir }]);
    expect(c.puente.llamadasDe('delete_partial_install')).toEqual(borra ? [{ dir }] : []);
    if (activo) l.resolver('cancelled');
    await hasta(() => expect(c.descargas.get('uno')).toBeUndefined());
  });

  it('a paused fresh install whose folder is not an installation still goes', async () => {
    const c = await preparar();
    c.puente.comandos.delete_partial_install = () => Promise.reject('La carpeta no es una instalación del launcher; no se borra.');
    await trabajoDe(c, 'instalacion', false);
    await c.descargas.cancel('uno');
    expect(c.descargas.get('uno')).toBeUndefined();
  });

  it('a single-archive job cancels its archive and deletes nothing', async () => {
    const c = await preparar();
    c.descargas.fijarDemostracion({ uno: { url: 'https://cdn/uno.zip', sha256: 'f'.repeat(64), executable: 'juego.exe' } });
    const bajar = pendiente();
    c.puente.comandos.download_file = bajar.manejador;
    void c.descargas.install(entrada());
    const l = await bajar.esperar(1);
    await c.descargas.pause('uno');
    l.resolver('paused');
    await hasta(() => expect(fase(c)).toBe('paused'));
    await c.descargas.cancel('uno');
    expect(c.puente.llamadasDe('cancel_download')).toEqual([{ id: 'uno', dest: '/juegos/_descargas/uno-1.0.0.zip' }]);
    expect(c.puente.llamadasDe('delete_partial_install')).toEqual([]);
  });
});

describe('repairs and updates', () => {
  it('an empty path list does nothing; a job still paused refuses', async () => {
    const c = await preparar();
    expect(await c.descargas.reparar({ id: 'uno', title: 'Uno', version: '1.0.0' }, '/juegos/uno', [])).toBeUndefined();
    expect(c.descargas.list()).toEqual([]);
    await llevarA(c, 'paused');
    await expect(c.descargas.reparar({ id: 'uno', title: 'Uno', version: '1.0.0' }, '/juegos/uno', ['a'])).rejects.toThrow(
      'Ya hay una descarga de este juego en curso.',
    );
  });

  it.each([
    ['reparacion', undefined, 0],
    ['actualizacion', true, 1],
  ] as const)('%s asks only its paths and reports the end %s time(s)', async (motivo, automatica, reportes) => {
    const c = await preparar();
    const fin = c.descargas.reparar({ id: 'uno', title: 'Uno', version: '1.0.0' }, '/juegos/existente', ['datos/a.pak', 'bin/juego0'], {
      motivo,
      automatica,
    });
    expect(c.descargas.get('uno')).toMatchObject({
      filesTotal: 2,
      total: 0,
      gameDir: '/juegos/existente',
      paths: ['datos/a.pak', 'bin/juego0'],
      automatica: automatica === true,
      motivo,
      version: '1.0.0',
    });
    (await c.instalar.esperar(1)).resolver('completed');
    const trabajo = (await fin) as TrabajoDescarga;
    expect(trabajo.phase).toBe('done');
    expect(api.registro[0].ruta).toBe(`/games/uno/versions/latest/download-urls?plataforma=linux-x64&motivo=${motivo}`);
    expect(api.registro[0].cuerpo).toEqual({ paths: ['datos/a.pak', 'bin/juego0'] });
    expect((c.puente.llamadasDe('save_installed')[0] as any).entry.installDir).toBe('/juegos/existente');
    await new Promise((r) => setTimeout(r, 50));
    expect(api.pedidos('POST', '/games/uno/descarga-terminada')).toHaveLength(reportes);
  });

  it('a repair that fails answers the failed job', async () => {
    const c = await preparar();
    const fin = c.descargas.reparar({ id: 'uno', title: 'Uno', version: '1.0.0' }, '/juegos/uno', ['a']);
    (await c.instalar.esperar(1)).rechazar('Error de descarga');
    expect(await fin).toMatchObject({ phase: 'error', error: 'Error de descarga' });
  });
});

describe('review builds', () => {
  it('use their own plan and completion step, and write no registry entry', async () => {
    const c = await preparar();
    const completar = vi.fn(async () => {});
    const fin = c.descargas.installReview({
      id: 'rev:42',
      title: 'Build 42',
      total: 10,
      version: '2.0.0-rc',
      dir: '/juegos/_revision/42',
      review: { plan: async () => plan(7), completar },
    });
    (await c.instalar.esperar(1)).resolver('completed');
    await fin;
    expect(c.instalar.llamadas[0].args).toMatchObject({ id: 'rev:42', dest: '/juegos/_revision/42' });
    expect(completar).toHaveBeenCalledWith(expect.objectContaining({ gameId: 'rev:42' }), '/juegos/_revision/42/bin/juego7');
    expect(c.puente.llamadasDe('save_installed')).toEqual([]);
    expect(api.registro).toEqual([]);
  });

  it('are refused outside the shell', async () => {
    const c = await preparar({ shell: false });
    await expect(
      c.descargas.installReview({ id: 'rev:1', title: 'B', total: 0, version: '1', dir: '/x', review: { plan: async () => plan(0), completar: async () => {} } }),
    ).rejects.toThrow('Los builds de revisión se instalan solo en la app de escritorio con la API real.');
  });
});

describe('single-archive installs (demonstration switch on)', () => {
  it('download the archive, unpack it with progress and finish', async () => {
    const c = await preparar();
    c.descargas.fijarDemostracion({ uno: { url: 'https://cdn/uno.zip', sha256: 'f'.repeat(64), executable: 'bin/juego' } });
    c.ajustes.update({ speedLimitMBs: 2 });
    const extraer = pendiente();
    c.puente.comandos.download_file = () => 'completed';
    c.puente.comandos.extract_zip = extraer.manejador;
    const fin = c.descargas.install(entrada());
    const l = await extraer.esperar(1);
    expect(c.puente.llamadasDe('download_file')).toEqual([
      { id: 'uno', url: 'https://cdn/uno.zip', dest: '/juegos/_descargas/uno-1.0.0.zip', sha256: 'f'.repeat(64), limitBps: 2_097_152 },
    ]);
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'extracting', downloaded: 5000, extract: 0, speed: 0 });
    c.puente.disparar('extract-progress', { id: 'uno', done: 25, total: 100, files: 1, filesTotal: 4 });
    expect(c.descargas.get('uno')?.extract).toBe(0.25);
    expect(l.args).toEqual({ id: 'uno', src: '/juegos/_descargas/uno-1.0.0.zip', dest: '/juegos/uno', deleteSource: true });
    l.resolver(null);
    await fin;
    expect((c.puente.llamadasDe('save_installed')[0] as any).entry.exePath).toBe('/juegos/uno/bin/juego');
    await hasta(() => expect(api.registro.map((p) => p.ruta)).toEqual(['/games/uno/descarga-terminada']));
  });
});

describe('outside the shell', () => {
  it('a game without a demonstration package is not available', async () => {
    const c = await preparar({ shell: false });
    await expect(c.descargas.install(entrada())).rejects.toThrow('Este juego todavía no está disponible.');
    c.ajustes.update({ language: 'en' });
    await expect(c.descargas.install(entrada())).rejects.toThrow('This game is not available yet.');
    expect(c.descargas.list()).toEqual([]);
  });

  it('the simulation advances 6 MiB/s every 150 ms, pauses, resumes and completes into local storage', async () => {
    const c = await preparar({ shell: false });
    c.descargas.fijarDemostracion({ uno: { url: 'https://cdn/uno.zip', sha256: 'f'.repeat(64), executable: 'bin/juego' } });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const total = 6_291_456;
    void c.descargas.install(entrada('uno', { sizeBytes: total }));
    await vi.advanceTimersByTimeAsync(150);
    expect(c.descargas.get('uno')).toMatchObject({ downloaded: total * 0.15, speed: total, phase: 'downloading' });
    await c.descargas.pause('uno');
    await vi.advanceTimersByTimeAsync(300);
    expect(c.descargas.get('uno')).toMatchObject({ phase: 'paused', downloaded: total * 0.15, speed: 0 });
    void c.descargas.resume('uno');
    await vi.advanceTimersByTimeAsync(150 * 6);
    expect(fase(c)).toBe('done');
    const [guardado] = JSON.parse(localStorage.getItem('tarvelan.installed')!);
    expect(guardado).toMatchObject({ gameId: 'uno', installDir: '/juegos\\uno', exePath: '/juegos\\uno\\bin\\juego', savesDir: null });
    expect(c.puente.llamadas).toEqual([]);
  });

  it('a cancelled simulation is removed at once', async () => {
    const c = await preparar({ shell: false });
    c.descargas.fijarDemostracion({ uno: { url: 'u', sha256: 's', executable: 'e' } });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const fin = c.descargas.install(entrada());
    await vi.waitFor(() => expect(fase(c)).toBe('downloading'));
    await c.descargas.cancel('uno');
    expect(c.descargas.list()).toEqual([]);
    await vi.advanceTimersByTimeAsync(150);
    await fin;
    expect(c.descargas.list()).toEqual([]);
  });
});

describe('settings and rules', () => {
  it.each([
    [0, 0],
    [2.5, 2_621_440],
    [1, 1_048_576],
    [50, 52_428_800],
    [-1, 0],
  ])('speed limit %s MB/s -> %s B/s', async (mbs, bps) => {
    const c = await preparar();
    expect(c.descargas.limitBps(mbs)).toBe(bps);
  });

  it('the limit is read again at every start of install_files', async () => {
    const c = await preparar();
    c.ajustes.update({ speedLimitMBs: 2.5 });
    void c.descargas.install(entrada());
    const l = await c.instalar.esperar(1);
    await c.descargas.pause('uno');
    l.resolver('paused');
    await hasta(() => expect(fase(c)).toBe('paused'));
    c.ajustes.update({ speedLimitMBs: 0 });
    void c.descargas.resume('uno');
    await c.instalar.esperar(2);
    expect(c.instalar.llamadas.map((x) => x.args.limitBps)).toEqual([2_621_440, 0]);
  });

  it.each([
    [undefined, null],
    [{ base: 'juego', ruta: 'partidas' }, null],
    [{ base: 'documentos', ruta: '   ' }, null],
    [{ base: 'documentos', ruta: '' }, null],
    [{ base: 'escritorio', ruta: 'x' }, null],
    [{ base: '__proto__', ruta: 'x' }, null],
    [{ base: 'documentos', ruta: '..' }, null],
    [{ base: 'documentos', ruta: '..\\Mi Juego\\\\partidas' }, '/home/demo/Documentos/Mi Juego/partidas'],
    [{ base: 'documentos', ruta: '../../..\\..//etc' }, '/home/demo/Documentos/etc'],
    [{ base: 'localappdata', ruta: 'Estudio/Juego/' }, '/home/demo/.local/share/Estudio/Juego'],
    [{ base: 'appdata', ruta: '/Estudio\\Juego' }, '/home/demo/.local/share/Estudio/Juego'],
  ])('saves folder %j -> %s', async (carpeta, esperado) => {
    const c = await preparar();
    expect(await c.descargas.carpetaPartidas(carpeta as any)).toBe(esperado);
  });

  it.each([
    [{ phase: 'downloading', downloaded: 50, total: 200, extract: 0 }, 25, '25%'],
    [{ phase: 'downloading', downloaded: 199, total: 200, extract: 0 }, 99.5, '99%'],
    [{ phase: 'downloading', downloaded: 10, total: 0, extract: 0 }, 0, '0%'],
    [{ phase: 'paused', downloaded: 50, total: 200, extract: 0 }, 25, 'En pausa'],
    [{ phase: 'retrying', downloaded: 50, total: 200, extract: 0 }, 25, 'Reintentando'],
    [{ phase: 'verifying', downloaded: 200, total: 200, extract: 0 }, 100, 'Verificando'],
    [{ phase: 'extracting', downloaded: 0, total: 0, extract: 0.426 }, 100, 'Instalando 42%'],
    [{ phase: 'done', downloaded: 0, total: 200, extract: 1 }, 100, 'Completado'],
    [{ phase: 'error', downloaded: 5, total: 200, extract: 0 }, 2.5, 'Error'],
  ])('job %j: %s percent, "%s"', async (j, pct, texto) => {
    const c = await preparar();
    expect(c.descargas.porcentaje(j as TrabajoDescarga)).toBe(pct);
    expect(c.descargas.textoEstado(j as TrabajoDescarga)).toBe(texto);
  });
});
