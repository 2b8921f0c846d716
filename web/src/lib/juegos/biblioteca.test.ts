import { describe, expect, it, vi } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import { crearPuenteFalso, type PuenteFalso } from '../puente-falso';
import type { InstalledGame } from './tipos';

let api: ApiPrueba;
usarApi((a) => (api = a));

async function modulos(puente?: PuenteFalso) {
  if (puente) window.__TARVELAN__ = puente;
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  const biblioteca = await import('./biblioteca');
  const monedas = await import('./monedas');
  const sesion = await import('../sesion');
  const conectividad = await import('../conectividad');
  const ajustes = await import('../ajustes');
  const catalogo = await import('./catalogo');
  return { biblioteca, monedas, sesion, conectividad, ajustes, catalogo };
}

const entrar = (sesion: typeof import('../sesion'), id = 'u1', token = 'tok') =>
  sesion.set({
    token,
    user: { id, username: 'demo', email: 'd@x', level: 1, role: 'user', avatar: null, emailVerified: true },
  });

const instalado = (gameId: string): InstalledGame => ({
  gameId,
  version: '1.0.0',
  installDir: `/juegos/${gameId}`,
  exePath: `/juegos/${gameId}/bin/${gameId}`,
  installedAt: '2025-01-01T00:00:00.000Z',
  launchArgs: [],
  savesDir: null,
  title: gameId,
});

const biblio = [
  { game: { slug: 'uno' }, licencia: 'compra' },
  { game: { slug: 'mio' }, licencia: 'desarrollador' },
  { game: null, licencia: 'compra' },
];

describe('library refresh', () => {
  it('signed in: owned and developer-owned slugs, written under the user id', async () => {
    const { biblioteca, sesion } = await modulos();
    await entrar(sesion);
    api.fijar('GET /library', { cuerpo: biblio });
    let avisos = 0;
    biblioteca.subscribe(() => avisos++);
    await biblioteca.refresh();
    expect(biblioteca.owned()).toEqual(['uno', 'mio']);
    expect(biblioteca.esPropio('mio')).toBe(true);
    expect(biblioteca.esPropio('uno')).toBe(false);
    expect(JSON.parse(localStorage.getItem('tarvelan.library.u1')!)).toEqual(['uno', 'mio']);
    expect(JSON.parse(localStorage.getItem('tarvelan.library.u1.propios')!)).toEqual(['mio']);
    expect(avisos).toBe(1);
  });

  it('signed out: nothing owned and no request', async () => {
    const { biblioteca } = await modulos();
    await biblioteca.refresh();
    expect(biblioteca.owned()).toEqual([]);
    expect(api.registro).toHaveLength(0);
  });

  it('offline: the cached owned slugs joined with every installed game, once each', async () => {
    const puente = crearPuenteFalso();
    puente.instalador.instalados = [instalado('uno'), instalado('solo-aca')];
    const { biblioteca, sesion, conectividad } = await modulos(puente);
    await entrar(sesion);
    localStorage.setItem('tarvelan.library.u1', JSON.stringify(['uno', 'dos']));
    localStorage.setItem('tarvelan.library.u1.propios', JSON.stringify(['dos']));
    conectividad.pasarSinConexion();
    await biblioteca.refresh();
    expect(biblioteca.owned()).toEqual(['uno', 'dos', 'solo-aca']);
    expect(biblioteca.esPropio('dos')).toBe(true);
    expect(biblioteca.installed().map((i) => i.gameId)).toEqual(['uno', 'solo-aca']);
    expect(biblioteca.isInstalled('solo-aca')?.installDir).toBe('/juegos/solo-aca');
    expect(biblioteca.isInstalled('dos')).toBeUndefined();
  });

  it('a server error reaches the caller; the installed games are still read', async () => {
    const { biblioteca, sesion } = await modulos();
    localStorage.setItem('tarvelan.installed', JSON.stringify([instalado('uno')]));
    await entrar(sesion);
    api.fijar('GET /library', { estado: 500, cuerpo: { message: 'Falla' } });
    await expect(biblioteca.refresh()).rejects.toMatchObject({ status: 500, message: 'Falla' });
    expect(biblioteca.installed().map((i) => i.gameId)).toEqual(['uno']);
  });
});

describe('one library answer shared by the catalogue and the store', () => {
  /** GET /library answers `cuerpos[n]` to its n-th request; the first waits until `soltar`. */
  function retenerPrimera(...cuerpos: unknown[]) {
    let soltar!: () => void;
    const suelta = new Promise<void>((r) => (soltar = r));
    let llego!: () => void;
    const llegada = new Promise<void>((r) => (llego = r));
    let n = 0;
    api.fijar('GET /library', async () => {
      const i = n++;
      if (i === 0) {
        llego();
        await suelta;
      }
      return { cuerpo: cuerpos[Math.min(i, cuerpos.length - 1)] };
    });
    return { llegada, soltar };
  }

  it('a catalogue load and a refresh at the same moment ask once; a later refresh asks again', async () => {
    const { biblioteca, sesion, catalogo } = await modulos();
    await entrar(sesion);
    api.fijar('GET /games', { cuerpo: [{ slug: 'uno', title: 'Uno' }] });
    const r = retenerPrimera(biblio);
    let avisos = 0;
    biblioteca.subscribe(() => avisos++);
    const carga = catalogo.list();
    const refresco = biblioteca.refresh();
    await r.llegada;
    r.soltar();
    expect((await carga).map((e) => e.id)).toEqual(['uno']);
    await refresco;
    expect(api.pedidos('GET', '/library')).toHaveLength(1);
    expect(biblioteca.owned()).toEqual(['uno', 'mio']);
    expect(avisos).toBe(1);
    await biblioteca.refresh();
    expect(api.pedidos('GET', '/library')).toHaveLength(2);
  });

  it.each([
    ['a game added here', async (m: Awaited<ReturnType<typeof modulos>>) => void (await m.biblioteca.add('nuevo')), ['uno', 'mio', 'nuevo']],
    ['another user signing in', (m: Awaited<ReturnType<typeof modulos>>) => entrar(m.sesion, 'u2'), ['de-u2']],
  ])('after %s, an answer already on its way is neither shared nor kept', async (_, cambiar, esperado) => {
    const m = await modulos();
    await entrar(m.sesion);
    api.fijar('POST /library/nuevo', { estado: 201, cuerpo: { ok: true } });
    const fresca = esperado.map((slug) => ({ game: { slug }, licencia: slug === 'mio' ? 'desarrollador' : 'compra' }));
    const r = retenerPrimera(biblio, fresca);
    const vieja = m.biblioteca.refresh();
    await r.llegada;
    await cambiar(m);
    await m.biblioteca.refresh();
    r.soltar();
    await vieja;
    expect(api.pedidos('GET', '/library')).toHaveLength(2);
    expect(m.biblioteca.owned()).toEqual(esperado);
  });
});

describe("the library's own records before the catalogue", () => {
  it('are the answer\'s game records until a catalogue list arrives, then let go for good', async () => {
    const { biblioteca, sesion, catalogo } = await modulos();
    await entrar(sesion);
    // The library view draws from these while the catalogue is on its way.
    const registros = () => biblioteca.juegosDeLaRespuesta().map((g) => g.slug);
    api.fijar('GET /library', { cuerpo: [...biblio, { game: { slug: 'dos', title: 'Dos' }, licencia: 'gratis' }] });
    await biblioteca.refresh();
    expect(registros()).toEqual(['uno', 'mio', 'dos']);
    api.fijar('GET /games', { estado: 503, cuerpo: { message: 'Mantenimiento' } });
    await expect(catalogo.recargar()).rejects.toMatchObject({ status: 503 });
    expect(registros()).toEqual(['uno', 'mio', 'dos']);
    api.fijar('GET /games', { cuerpo: [{ slug: 'uno', title: 'Uno' }] });
    let avisos = 0;
    biblioteca.subscribe(() => avisos++);
    await catalogo.recargar();
    expect(registros()).toEqual([]);
    expect(avisos).toBeGreaterThan(0);
    await biblioteca.refresh();
    expect(registros()).toEqual([]);
    expect(biblioteca.owned()).toEqual(['uno', 'mio', 'dos']);
  });
});

describe('the catalogue and the library asked for ahead of the frame', () => {
  it("the frame's first catalogue load and library refresh take the answers up, in flight or arrived", async () => {
    const puente = crearPuenteFalso();
    puente.instalador.instalados = [instalado('uno')];
    const { biblioteca, sesion, catalogo } = await modulos(puente);
    await entrar(sesion);
    api.fijar('GET /games', { cuerpo: [{ slug: 'uno', title: 'Uno' }] });
    api.fijar('GET /library', { cuerpo: biblio });
    catalogo.adelantar();
    expect((await catalogo.recargar()).map((e) => e.id)).toEqual(['uno']);
    // Announced once the installed games are read too, though the owned ones came before.
    let vistos: string[] = [];
    biblioteca.subscribe(() => (vistos = biblioteca.installed().map((i) => i.gameId)));
    await biblioteca.refresh();
    expect(vistos).toEqual(['uno']);
    expect(biblioteca.owned()).toEqual(['uno', 'mio']);
    expect(api.registro.map((p) => `${p.metodo} ${p.ruta.split('?')[0]}`)).toEqual(['GET /library', 'GET /games']);
    // Only the first load takes them: later ones ask.
    await catalogo.recargar();
    await biblioteca.refresh();
    expect(api.pedidos('GET', '/games')).toHaveLength(2);
    expect(api.pedidos('GET', '/library')).toHaveLength(3);
  });

  it.each([
    ['signed in again (another session)', (m: Awaited<ReturnType<typeof modulos>>) => entrar(m.sesion, 'u1', 'otro'), 2],
    ['a game added here', async (m: Awaited<ReturnType<typeof modulos>>) => void (await m.biblioteca.add('nuevo')), 1],
  ])('after %s, the library answer asked for ahead is not taken', async (_, cambiar, catalogos) => {
    const m = await modulos();
    await entrar(m.sesion);
    api.fijar('GET /games', { cuerpo: [] });
    api.fijar('GET /library', { cuerpo: biblio });
    api.fijar('POST /library/nuevo', { estado: 201, cuerpo: { ok: true } });
    m.catalogo.adelantar();
    await cambiar(m);
    await m.catalogo.recargar();
    await m.biblioteca.refresh();
    expect(api.pedidos('GET', '/games')).toHaveLength(catalogos);
    expect(api.pedidos('GET', '/library')).toHaveLength(2);
  });

  it('signed out, nothing is asked for ahead', async () => {
    const { catalogo } = await modulos();
    api.fijar('GET /games', { cuerpo: [] });
    catalogo.adelantar();
    await catalogo.recargar();
    expect(api.registro.map((p) => p.ruta.split('?')[0])).toEqual(['/games']);
  });
});

describe('library changes', () => {
  it('add asks the server once per slug; remove always asks; neither rewrites the owned cache', async () => {
    const { biblioteca, sesion } = await modulos();
    await entrar(sesion);
    api.fijar('GET /library', { cuerpo: biblio });
    api.fijar('POST /library/nuevo', { estado: 201, cuerpo: { ok: true } });
    api.fijar('DELETE /library/uno', { estado: 204 });
    api.fijar('POST /library/a%2F..%2Fb', { estado: 404, cuerpo: { message: 'No existe ese juego.' } });
    await biblioteca.refresh();
    await biblioteca.add('uno');
    await biblioteca.add('nuevo');
    await biblioteca.remove('uno');
    await expect(biblioteca.add('a/../b')).rejects.toMatchObject({ status: 404 });
    expect(api.registro.map((p) => `${p.metodo} ${p.ruta}`)).toEqual([
      'GET /library',
      'POST /library/nuevo',
      'DELETE /library/uno',
      'POST /library/a%2F..%2Fb',
    ]);
    expect(biblioteca.owned()).toEqual(['mio', 'nuevo']);
    expect(JSON.parse(localStorage.getItem('tarvelan.library.u1')!)).toEqual(['uno', 'mio']);
  });

  it('inside the shell the registry commands keep the installed list', async () => {
    const puente = crearPuenteFalso();
    const { biblioteca } = await modulos(puente);
    await biblioteca.saveInstalled(instalado('uno'));
    await biblioteca.saveInstalled(instalado('dos'));
    await biblioteca.saveInstalled({ ...instalado('uno'), version: '2.0.0' });
    expect(biblioteca.installed().map((i) => `${i.gameId}@${i.version}`)).toEqual(['dos@1.0.0', 'uno@2.0.0']);
    await biblioteca.forgetInstalled('dos');
    expect(puente.llamadasDe('save_installed')).toEqual([
      { entry: instalado('uno') },
      { entry: instalado('dos') },
      { entry: { ...instalado('uno'), version: '2.0.0' } },
    ]);
    expect(puente.llamadasDe('remove_installed')).toEqual([{ gameId: 'dos' }]);
    expect(localStorage.getItem('tarvelan.installed')).toBeNull();
    await biblioteca.refresh();
    expect(biblioteca.installed().map((i) => i.gameId)).toEqual(['uno']);
  });

  it('a failed registry write changes nothing', async () => {
    const puente = crearPuenteFalso();
    puente.instalador.fallar('save_installed', 'No se pudo escribir installed.json');
    const { biblioteca } = await modulos(puente);
    await expect(biblioteca.saveInstalled(instalado('uno'))).rejects.toBe('No se pudo escribir installed.json');
    expect(biblioteca.installed()).toEqual([]);
  });

  it('outside the shell the installed list lives in local storage', async () => {
    const { biblioteca } = await modulos();
    await biblioteca.saveInstalled(instalado('uno'));
    await biblioteca.saveInstalled(instalado('dos'));
    await biblioteca.forgetInstalled('uno');
    expect(JSON.parse(localStorage.getItem('tarvelan.installed')!).map((i: InstalledGame) => i.gameId)).toEqual(['dos']);
  });

  it('reading the same installed games again keeps their list; a change gives a new one', async () => {
    // The library view sorts thousands of titles again whenever the list it gets is another one.
    const puente = crearPuenteFalso({ comandos: { get_installed: () => [instalado('uno')] } });
    const { biblioteca } = await modulos(puente);
    await biblioteca.releerInstalados();
    const primera = biblioteca.installed();
    await biblioteca.releerInstalados();
    await biblioteca.refresh();
    expect(biblioteca.installed()).toBe(primera);
    puente.comandos.get_installed = () => [instalado('uno'), instalado('dos')];
    await biblioteca.releerInstalados();
    expect(biblioteca.installed().map((i) => i.gameId)).toEqual(['uno', 'dos']);
  });
});

describe('coin balance', () => {
  const saldo = { total: '1250.9', compradas: '1000', regalo: '250', texto: '1.250 TVC' };

  it('shares one request, keeps the balance on failure and forgets it on sign-out', async () => {
    const { monedas, sesion } = await modulos();
    await entrar(sesion);
    api.fijar('GET /coins', { cuerpo: { saldo } });
    await Promise.all([monedas.cargar(), monedas.cargar()]);
    expect(api.pedidos('GET', '/coins')).toHaveLength(1);
    expect(monedas.saldo()).toEqual(saldo);
    api.fijar('GET /coins', { estado: 500, cuerpo: {} });
    await monedas.cargar();
    expect(monedas.saldo()).toEqual(saldo);
    monedas.limpiar();
    expect(monedas.saldo()).toBeNull();
  });

  it('a failed load is retried when asked to (back online); a loaded balance is not asked again', async () => {
    const { monedas, sesion } = await modulos();
    await entrar(sesion);
    api.fijar('GET /coins', 'cerrar');
    await monedas.cargar();
    expect(monedas.saldo()).toBeNull();
    api.fijar('GET /coins', { cuerpo: { saldo } });
    await monedas.reintentar();
    expect(monedas.saldo()).toEqual(saldo);
    await monedas.reintentar();
    expect(api.pedidos('GET', '/coins')).toHaveLength(2);
  });

  it('an answer that arrives after the sign-out is dropped', async () => {
    const { monedas, sesion } = await modulos();
    await entrar(sesion);
    let soltar!: () => void;
    const espera = new Promise<void>((r) => (soltar = r));
    api.fijar('GET /coins', async () => {
      await espera;
      return { cuerpo: { saldo } };
    });
    const enCurso = monedas.cargar();
    await new Promise((r) => setTimeout(r, 20));
    monedas.limpiar();
    soltar();
    await enCurso;
    expect(monedas.saldo()).toBeNull();
  });

  it.each([
    ['es', '1250.9', '1.250 TVC'],
    ['en', '1250.9', '1,250 TVC'],
    ['es', 'mucho', '0 TVC'],
    ['es', -3.7, '-3 TVC'],
    ['es', undefined, '0 TVC'],
  ])('amount in %s: %j -> %s', async (idioma, valor, texto) => {
    const { monedas, ajustes } = await modulos();
    ajustes.update({ language: idioma });
    expect(monedas.formatoMonedas(valor)).toBe(texto);
  });
});
