import { afterEach, describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso, type PuenteFalso } from '../../lib/puente-falso';
import { esObligatoria, sinBuildParaPlataforma } from './almacen';

interface Contexto {
  puente: PuenteFalso;
  act: typeof import('./almacen');
  notificaciones: typeof import('../../lib/notificaciones')['notificaciones'];
  avisos: typeof import('../../lib/avisos');
}

const NUEVA = { version: '1.27.0', notas: 'Arreglos.', fecha: null };

/** Fresh modules over a fake shell whose updater answers `buscar`. */
async function preparar(
  buscar: (a: unknown) => unknown,
  opciones: { shell?: boolean; plataforma?: string; comandos?: PuenteFalso['comandos'] } = {},
): Promise<Contexto> {
  const puente = crearPuenteFalso({
    comandos: {
      'marco:actualizador|buscar': buscar,
      'marco:actualizador|descargar_instalar': () => null,
      'marco:proceso|reiniciar': () => null,
      sistema_actual: () => opciones.plataforma ?? 'linux-x64',
      linux_es_appimage: () => true,
      actualizar_solo: () => false,
      ...opciones.comandos,
    },
  });
  if (opciones.shell !== false) window.__TARVELAN__ = puente;
  vi.resetModules();
  return {
    puente,
    act: await import('./almacen'),
    notificaciones: (await import('../../lib/notificaciones')).notificaciones,
    avisos: await import('../../lib/avisos'),
  };
}

afterEach(() => vi.useRealTimers());

describe('update decision', () => {
  it.each([
    ['"obligatoria" true, any target', { obligatoria: true }, 'windows-x86_64', true],
    ['"obligatoria" as text does not count', { obligatoria: 'true' }, 'linux-x86_64', false],
    ['"obligatoriaEn" lists this target', { obligatoriaEn: ['linux-x86_64'] }, 'linux-x86_64', true],
    ['"obligatoriaEn" lists another target', { obligatoriaEn: ['linux-x86_64'] }, 'windows-x86_64', false],
    ['"obligatoriaEn" that is not a list', { obligatoriaEn: 'linux-x86_64' }, 'linux-x86_64', false],
    ['unknown platform', { obligatoriaEn: ['linux-x86_64'] }, undefined, false],
    ['neither key', {}, 'linux-x86_64', false],
  ])('%s', (_, crudo, target, esperado) => {
    expect(esObligatoria(crudo, target)).toBe(esperado);
  });

  it.each([
    ['target linux-x86_64 no encontrado en `platforms` del manifiesto de actualización', true],
    ['the platform darwin-aarch64 was not found in the manifest', true],
    ['Target NOT FOUND', true],
    ['target inválido', false],
    ['404 not found', false],
    ['el servidor de actualizaciones respondió 500', false],
  ])('%s: no build for this platform = %s', (texto, esperado) => {
    expect(sinBuildParaPlataforma(texto)).toBe(esperado);
  });

  it.each<[string, (a: unknown) => unknown, { shell?: boolean; plataforma?: string }, string, boolean | null]>([
    ['outside the shell nothing is asked', () => NUEVA, { shell: false }, 'ultima', null],
    ['no update', () => null, {}, 'ultima', null],
    ['an update', () => NUEVA, {}, 'disponible', false],
    ['mandatory by "obligatoria"', () => ({ ...NUEVA, obligatoria: true }), {}, 'disponible', true],
    ['mandatory by "obligatoriaEn" on Linux', () => ({ ...NUEVA, obligatoriaEn: ['linux-x86_64'] }), {}, 'disponible', true],
    ['optional on Windows when only Linux must', () => ({ ...NUEVA, obligatoriaEn: ['linux-x86_64'] }), { plataforma: 'windows' }, 'disponible', false],
    ['no build for this target', () => Promise.reject('target linux-x86_64 no encontrado en `platforms`'), {}, 'ultima', null],
    ['server failure', () => Promise.reject('el servidor de actualizaciones respondió 500'), {}, 'error', null],
    ['network failure', () => Promise.reject(new Error('Could not resolve host')), {}, 'error', null],
  ])('%s', async (_, buscar, opciones, resultado, obligatoria) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const c = await preparar(buscar, opciones);
    expect(await c.act.buscar()).toBe(resultado);
    expect(c.act.estado()?.obligatoria ?? null).toBe(obligatoria);
    if (resultado === 'error') expect(warn.mock.calls[0][0]).toBe('[Tarvelan] No se pudo buscar actualizaciones:');
  });

  it('a check that outlasts 15 s answers "error"', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const c = await preparar(() => new Promise(() => {}));
    const r = c.act.buscar();
    await vi.advanceTimersByTimeAsync(14_999);
    let hecho = false;
    void r.then(() => (hecho = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(hecho).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await r).toBe('error');
  });
});

describe('update store', () => {
  it('keeps the update with both versions and its notes and adds one "launcher" notice', async () => {
    const c = await preparar(() => NUEVA);
    await c.act.buscar();
    expect(c.act.estado()).toEqual({
      fase: 'disponible',
      version: '1.27.0',
      actual: '1.26.0',
      notas: 'Arreglos.',
      obligatoria: false,
      deb: false,
      bajado: 0,
      total: 0,
    });
    await c.act.buscar(true);
    const avisos = c.notificaciones.lista().filter((n) => n.tipo === 'launcher');
    expect(avisos).toMatchObject([{ id: 'local:launcher:1.27.0', texto: 'Tarvelan 1.27.0 está disponible', datos: { version: '1.27.0' } }]);
  });

  it('"later" hides an optional update until a manual check, which does not ask the updater again', async () => {
    const c = await preparar(() => NUEVA);
    await c.act.buscar();
    c.act.masTarde();
    expect(c.act.estado()).toBeNull();
    expect(await c.act.buscar()).toBe('disponible');
    expect(c.act.estado()).toBeNull();
    expect(await c.act.buscar(true)).toBe('disponible');
    expect(c.act.estado()?.version).toBe('1.27.0');
    expect(c.puente.llamadasDe('marco:actualizador|buscar')).toHaveLength(1);
  });

  it('a mandatory update cannot be put off', async () => {
    const c = await preparar(() => ({ ...NUEVA, obligatoria: true }));
    await c.act.buscar();
    c.act.masTarde();
    expect(c.act.estado()?.obligatoria).toBe(true);
  });

  it.each([
    ['AppImage, self-install off', true, false, false, 0],
    ['AppImage, self-install on: installs right after the check', true, true, false, 1],
    ['Debian package, self-install on: never installs itself', false, true, true, 0],
    ['AppImage check failing counts as a package', 'falla', true, true, 0],
  ] as const)('%s', async (_, appimage, solo, deb, instalaciones) => {
    const c = await preparar(() => NUEVA, {
      comandos: {
        linux_es_appimage: () => (appimage === 'falla' ? Promise.reject('no') : appimage),
        actualizar_solo: () => solo,
      },
    });
    await c.act.buscar();
    expect(c.act.estado()?.deb).toBe(deb);
    await vi.waitFor(() => expect(c.puente.llamadasDe('marco:actualizador|descargar_instalar')).toHaveLength(instalaciones));
  });

  it('only Linux asks whether it runs from an AppImage', async () => {
    const c = await preparar(() => NUEVA, { plataforma: 'windows', comandos: { linux_es_appimage: () => false } });
    await c.act.buscar();
    expect(c.act.estado()?.deb).toBe(false);
    expect(c.puente.llamadasDe('linux_es_appimage')).toEqual([]);
  });

  it('a Debian package opens the download page instead of installing', async () => {
    const c = await preparar(() => NUEVA, { comandos: { linux_es_appimage: () => false } });
    await c.act.buscar();
    await c.act.instalar();
    expect(c.puente.llamadasDe('marco:abridor|abrir_url')).toEqual([{ url: 'https://panel.tarvelan.com/descargar' }]);
    expect(c.puente.llamadasDe('marco:actualizador|descargar_instalar')).toEqual([]);
  });

  it('installing counts the progress, then installs and restarts', async () => {
    let terminar!: () => void;
    const c = await preparar(() => NUEVA, {
      comandos: { 'marco:actualizador|descargar_instalar': () => new Promise<void>((r) => (terminar = r)) },
    });
    await c.act.buscar();
    const fases: string[] = [];
    c.act.subscribe(() => {
      const e = c.act.estado()!;
      fases.push(`${e.fase} ${e.bajado}/${e.total}`);
    });
    const instalando = c.act.instalar();
    await vi.waitFor(() => expect(terminar).toBeTypeOf('function'));
    c.puente.disparar('actualizador-progreso', { descargado: 0, total: 1000 });
    c.puente.disparar('actualizador-progreso', { descargado: 400, total: 1000 });
    c.puente.disparar('actualizador-progreso', { descargado: 1000, total: 1000 });
    terminar();
    await instalando;
    expect(fases).toEqual(['descargando 0/0', 'descargando 0/1000', 'descargando 400/1000', 'descargando 1000/1000', 'instalando 1000/1000']);
    expect(c.puente.llamadasDe('marco:proceso|reiniciar')).toHaveLength(1);
    // Progress after the end changes nothing.
    c.puente.disparar('actualizador-progreso', { descargado: 5, total: 9 });
    expect(c.act.estado()?.fase).toBe('instalando');
  });

  it('a failed install shows its text, can be retried, and "later" puts the failure away too', async () => {
    let veces = 0;
    const c = await preparar(() => NUEVA, {
      comandos: { 'marco:actualizador|descargar_instalar': () => (++veces === 1 ? Promise.reject('la firma no es válida') : null) },
    });
    await c.act.buscar();
    await c.act.instalar();
    expect(c.act.estado()).toMatchObject({ fase: 'error', error: 'la firma no es válida' });
    expect(c.puente.llamadasDe('marco:proceso|reiniciar')).toEqual([]);
    await c.act.instalar();
    expect(c.act.estado()?.fase).toBe('instalando');
    expect(veces).toBe(2);
  });

  it('a check after a failed install asks the updater again', async () => {
    const c = await preparar(() => NUEVA, {
      comandos: { 'marco:actualizador|descargar_instalar': () => Promise.reject('sin espacio') },
    });
    await c.act.buscar();
    await c.act.instalar();
    c.act.masTarde();
    expect(c.act.estado()).toBeNull();
    await c.act.buscar(true);
    expect(c.puente.llamadasDe('marco:actualizador|buscar')).toHaveLength(2);
    expect(c.act.estado()?.fase).toBe('disponible');
  });

  it('nothing to install before a successful check', async () => {
    const c = await preparar(() => null);
    await c.act.buscar();
    await c.act.instalar();
    expect(c.puente.llamadasDe('marco:actualizador|descargar_instalar')).toEqual([]);
  });

  it.each<[string, (a: unknown) => unknown, string | null, string | null]>([
    ['ultima', () => null, 'ok', 'Estás en la última versión.'],
    ['ultima', () => Promise.reject('Target x not found'), 'ok', 'Estás en la última versión.'],
    ['error', () => Promise.reject('falla'), 'alerta', 'No se pudo buscar actualizaciones (¿sin conexión?). Probá de nuevo.'],
    ['disponible', () => NUEVA, null, null],
  ])('a manual check answering "%s" tells it with a toast', async (resultado, buscar, tipo, texto) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const c = await preparar(buscar);
    expect(await c.act.buscarManual()).toBe(resultado);
    expect(c.avisos.avisos().map((a) => [a.tipo, a.texto])).toEqual(tipo ? [[tipo, texto]] : []);
  });
});
