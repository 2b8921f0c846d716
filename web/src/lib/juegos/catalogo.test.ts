import { afterEach, describe, expect, it, vi } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';

let api: ApiPrueba;
usarApi((a) => (api = a));
afterEach(() => {
  vi.useRealTimers();
});

async function modulos() {
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  const catalogo = await import('./catalogo');
  const sesion = await import('../sesion');
  const conectividad = await import('../conectividad');
  const plataforma = await import('../plataforma');
  const ajustes = await import('../ajustes');
  return { catalogo, sesion, conectividad, plataforma, ajustes };
}

const entrar = (sesion: typeof import('../sesion')) =>
  sesion.set({
    token: 'tok',
    user: { id: 'u1', username: 'demo', email: 'd@x', level: 1, role: 'user', avatar: null, emailVerified: true },
  });

function registro(slug: string, extra: Record<string, unknown> = {}) {
  return {
    id: `uuid-${slug}`,
    slug,
    title: `Título ${slug}`,
    subtitle: 'sub',
    genre: 'Aventura',
    description: 'desc',
    theme: 'fire',
    tag: '',
    sizeBytes: 1000,
    version: '1.0.0',
    price: 'Gratis',
    featured: false,
    comingSoon: false,
    achievements: { unlocked: 1, total: 5 },
    news: [],
    rating: null,
    studio: 'Estudio',
    priceCoins: 0,
    ...extra,
  };
}

describe('mapping an API record', () => {
  it('fills every field in order with the defaults of missing values', async () => {
    const { catalogo } = await modulos();
    const e = catalogo.mapear(registro('uno'));
    expect(Object.keys(e)).toEqual([
      'id', 'uuid', 'title', 'subtitle', 'genre', 'description', 'theme', 'tag', 'sizeBytes', 'version', 'price',
      'featured', 'comingSoon', 'achievements', 'news', 'rating', 'studio', 'openSource', 'priceCoins', 'platforms',
      'requiresConnection', 'kind', 'categories', 'googleVerified', 'popularity', 'jam',
    ]);
    expect(e).toMatchObject({
      id: 'uno',
      uuid: 'uuid-uno',
      theme: 'fire',
      openSource: false,
      platforms: [],
      requiresConnection: false,
      kind: 'juego',
      categories: [],
      googleVerified: false,
      popularity: 0,
      jam: null,
      rating: null,
    });
  });

  it.each([
    ['theme', { theme: 'agua' }, (e: any) => e.theme, 'ice'],
    ['theme missing', { theme: undefined }, (e: any) => e.theme, 'ice'],
    ['theme kept', { theme: 'storm' }, (e: any) => e.theme, 'storm'],
    ['news themes', { news: [{ title: 'N', theme: 'x', cuerpo: 'no' }] }, (e: any) => e.news, [{ title: 'N', theme: 'ice' }]],
    ['cover https', { coverUrl: 'https://cdn/x.png' }, (e: any) => e.coverUrl, 'https://cdn/x.png'],
    ['cover http', { coverUrl: 'http://cdn/x.png' }, (e: any) => e.coverUrl, 'http://cdn/x.png'],
    ['cover javascript:', { coverUrl: 'javascript:alert(1)' }, (e: any) => 'coverUrl' in e, false],
    ['cover relative', { capsuleUrl: '/covers/x.png' }, (e: any) => 'capsuleUrl' in e, false],
    ['banner data:', { bannerUrl: 'data:image/png;base64,AA' }, (e: any) => 'bannerUrl' in e, false],
    ['unavailable word', { unavailable: 'eliminado' }, (e: any) => e.unavailable, 'eliminado'],
    ['unavailable other', { unavailable: 'borrado' }, (e: any) => 'unavailable' in e, false],
    ['openSource only when true', { openSource: 'true' }, (e: any) => e.openSource, false],
    ['requiresConnection only when true', { requiresConnection: 1 }, (e: any) => e.requiresConnection, false],
    ['software', { kind: 'software' }, (e: any) => e.kind, 'software'],
    ['other kind', { kind: 'app' }, (e: any) => e.kind, 'juego'],
    ['jam slug', { jam: { slug: 'jam-2025', nombre: 'J' } }, (e: any) => e.jam, { slug: 'jam-2025', nombre: 'J' }],
    ['jam bad slug', { jam: { slug: '../jam' } }, (e: any) => e.jam, null],
    ['jam upper case', { jam: { slug: 'Jam' } }, (e: any) => e.jam, null],
    ['popularity', { popularity: 42 }, (e: any) => e.popularity, 42],
  ])('%s', async (_n, extra, leer, esperado) => {
    const { catalogo } = await modulos();
    expect(leer(catalogo.mapear(registro('uno', extra)))).toEqual(esperado);
  });

  it('keeps only http(s) addresses inside details', async () => {
    const { catalogo } = await modulos();
    const e = catalogo.mapear(
      registro('uno', {
        details: {
          trailerUrl: 'javascript:void(0)',
          descripcionLarga: 'Larga',
          capturas: [
            { url: 'https://a/1.png', miniatura: 'https://a/1m.png' },
            { url: 'https://a/2.png', miniatura: 'file:///etc/passwd' },
            { url: '//a/3.png', miniatura: 'https://a/3m.png' },
            null,
          ],
          logo: { url: 'ftp://a/logo.png' },
        },
      }),
    );
    expect(e.details).toEqual({
      descripcionLarga: 'Larga',
      capturas: [{ url: 'https://a/1.png', miniatura: 'https://a/1m.png' }],
      logo: null,
    });
    const sin = catalogo.mapear(registro('dos', { details: { trailerUrl: 'https://v/t.mp4', logo: { url: 'https://a/l.png' } } }));
    expect(sin.details).toEqual({ trailerUrl: 'https://v/t.mp4', capturas: [], logo: { url: 'https://a/l.png' } });
  });

  it('drops records whose slug could not be a folder name', async () => {
    const { catalogo } = await modulos();
    const slugs = ['bien', '../../etc', 'Mayus', '', 'a'.repeat(65), 'a'.repeat(64), 'con espacio', 'x/y', 'ok-2'];
    const lista = catalogo.mapearLista([...slugs.map((s) => registro(s)), registro('nul\0'), { title: 'sin slug' }, null, 7]);
    expect(lista.map((e) => e.id)).toEqual(['bien', 'a'.repeat(64), 'ok-2']);
  });
});

describe('localisation', () => {
  const base = () =>
    registro('uno', {
      en: { title: 'Title', description: '' },
      details: {
        descripcionLarga: 'Larga',
        requisitos: { minimo: { so: 'Linux', memoria: '4 GB' }, recomendado: { so: 'Linux' } },
        en: { descripcionLarga: 'Long', requisitos: { minimo: { so: 'Linux', memoria: '4 GB RAM' }, recomendado: { so: '' } } },
      },
    });

  it('Spanish leaves the entry as it came', async () => {
    const { catalogo } = await modulos();
    const e = catalogo.mapear(base());
    expect(catalogo.localizar(e, 'es')).toBe(e);
  });

  it('English takes the non-empty English texts and blocks', async () => {
    const { catalogo } = await modulos();
    const e = catalogo.localizar(catalogo.mapear(base()), 'en');
    expect(e.title).toBe('Title');
    expect(e.description).toBe('desc');
    expect(e.details?.descripcionLarga).toBe('Long');
    expect(e.details?.requisitos).toEqual({ minimo: { so: 'Linux', memoria: '4 GB RAM' }, recomendado: { so: 'Linux' } });
  });
});

describe('platform test', () => {
  const linux = 'Mozilla/5.0 (X11; Linux x86_64)';
  const windows = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)';
  const mac = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)';
  it.each([
    [['linux-x64'], 'linux-x64', linux, true],
    [['windows'], 'linux-x64', linux, false],
    [['windows', 'linux-x64'], 'linux-x64', linux, true],
    [[], 'linux-x64', linux, false],
    [[], 'windows', windows, true],
    [[], 'macos-arm64', mac, false],
    [undefined, 'windows', windows, true],
  ])('%j on %s', async (platforms, plataforma, agente, cabe) => {
    const { catalogo } = await modulos();
    expect(catalogo.cabeEnEstaPc({ platforms: platforms as string[] }, plataforma, agente)).toBe(cabe);
  });
});

describe('list', () => {
  it('falls back to /games when the server refuses the type filter', async () => {
    const { catalogo } = await modulos();
    api.fijar('GET /games?tipo=todos', { estado: 400, cuerpo: { message: 'Tipo desconocido.' } });
    api.fijar('GET /games', { cuerpo: [registro('uno')] });
    expect((await catalogo.list()).map((e) => e.id)).toEqual(['uno']);
    expect(api.registro.map((p) => p.ruta)).toEqual(['/games?tipo=todos', '/games']);
  });

  it('signed in, keeps the hidden or removed games the user owns that the list no longer has', async () => {
    const { catalogo, sesion } = await modulos();
    await entrar(sesion);
    api.fijar('GET /games', { cuerpo: [registro('uno'), registro('oculto', { unavailable: 'oculto' })] });
    api.fijar('GET /library', {
      cuerpo: [
        { game: registro('uno'), licencia: 'compra' },
        { game: registro('oculto', { unavailable: 'oculto' }), licencia: 'compra' },
        { game: registro('viejo', { unavailable: 'eliminado' }), licencia: 'compra' },
        { game: registro('normal-fuera'), licencia: 'compra' },
      ],
    });
    const lista = await catalogo.list();
    expect(lista.map((e) => [e.id, e.unavailable])).toEqual([
      ['uno', undefined],
      ['oculto', 'oculto'],
      ['viejo', 'eliminado'],
    ]);
    expect(JSON.parse(localStorage.getItem(catalogo.CLAVE_CACHE)!).map((r: any) => r.slug)).toEqual(['uno', 'oculto', 'viejo']);
  });

  it('a failing library request counts as an empty library; signed out it is not asked', async () => {
    const { catalogo, sesion } = await modulos();
    api.fijar('GET /games', { cuerpo: [registro('uno')] });
    await catalogo.list();
    expect(api.pedidos('GET', '/library')).toHaveLength(0);
    await entrar(sesion);
    api.fijar('GET /library', { estado: 500, cuerpo: {} });
    expect((await catalogo.list()).map((e) => e.id)).toEqual(['uno']);
  });

  it('offline answers the cache; without a cache, or on a server error, the failure reaches the caller', async () => {
    const { catalogo, conectividad } = await modulos();
    conectividad.pasarSinConexion();
    await expect(catalogo.list()).rejects.toMatchObject({ status: 0, code: 'sin_conexion' });
    localStorage.setItem(catalogo.CLAVE_CACHE, JSON.stringify([registro('guardado'), registro('../malo')]));
    expect((await catalogo.list()).map((e) => e.id)).toEqual(['guardado']);
    expect(api.registro).toHaveLength(0);
    conectividad.reiniciarParaPruebas();
    api.fijar('GET /games', { estado: 503, cuerpo: { message: 'Mantenimiento' } });
    await expect(catalogo.list()).rejects.toMatchObject({ status: 503, message: 'Mantenimiento' });
  });

  it('requiereConexion reads the cached record', async () => {
    const { catalogo } = await modulos();
    localStorage.setItem(
      catalogo.CLAVE_CACHE,
      JSON.stringify([registro('red', { requiresConnection: true }), registro('casi', { requiresConnection: 'true' })]),
    );
    expect(await catalogo.requiereConexion('red')).toBe(true);
    expect(await catalogo.requiereConexion('casi')).toBe(false);
    expect(await catalogo.requiereConexion('nada')).toBe(false);
  });
});

describe('install requests', () => {
  it.each([
    ['linux-x64', 'reparacion', '/games/uno/versions/latest/download-urls?plataforma=linux-x64&motivo=reparacion'],
    ['windows', 'reparacion', '/games/uno/versions/latest/download-urls?motivo=reparacion'],
    ['linux-x64', undefined, '/games/uno/versions/latest/download-urls?plataforma=linux-x64'],
    ['windows', undefined, '/games/uno/versions/latest/download-urls'],
  ])('plan on %s with reason %s', async (plat, motivo, ruta) => {
    const { catalogo, plataforma } = await modulos();
    plataforma.fijarPlataforma(plat);
    api.fijar('POST /games/uno/versions/latest/download-urls', { cuerpo: { version: '1', files: [] } });
    await catalogo.getDownloadPlan('uno', undefined, undefined, motivo as any);
    expect(api.registro.map((p) => [p.ruta, p.cuerpo])).toEqual([[ruta, {}]]);
  });

  it('sends the asked paths and encodes every path segment', async () => {
    const { catalogo, plataforma } = await modulos();
    plataforma.fijarPlataforma('linux-x64');
    api.fijar('POST /games/a%2F..%2Fb/versions/1.0%2F..%3Fx%3D1/download-urls', { cuerpo: {} });
    api.fijar('GET /games/a%2F..%2Fb/versions/2%23x/manifest', { cuerpo: {} });
    api.fijar('POST /games/a%2F..%2Fb/descarga-terminada', { estado: 204 });
    await catalogo.getDownloadPlan('a/../b', ['x/y.dat'], '1.0/..?x=1', 'actualizacion');
    await catalogo.getManifest('a/../b', '2#x');
    await catalogo.descargaTerminada('a/../b', '1.1', 'actualizacion');
    expect(api.registro.map((p) => [p.metodo, p.ruta, p.cuerpo])).toEqual([
      [
        'POST',
        '/games/a%2F..%2Fb/versions/1.0%2F..%3Fx%3D1/download-urls?plataforma=linux-x64&motivo=actualizacion',
        { paths: ['x/y.dat'] },
      ],
      ['GET', '/games/a%2F..%2Fb/versions/2%23x/manifest?plataforma=linux-x64', undefined],
      ['POST', '/games/a%2F..%2Fb/descarga-terminada', { version: '1.1', plataforma: 'linux-x64', motivo: 'actualizacion' }],
    ]);
  });

  it('asks the latest manifest when no version is pinned; achievements and news by slug', async () => {
    const { catalogo, plataforma } = await modulos();
    plataforma.fijarPlataforma('windows');
    api.fijar('GET /games/uno/versions/latest/manifest', { cuerpo: { gameId: 'uno', version: '2', executable: 'a', files: [] } });
    api.fijar('GET /games/uno/achievements', { cuerpo: [{ id: 'l1' }] });
    api.fijar('GET /games/uno/news', { cuerpo: [{ id: 'n1' }] });
    expect((await catalogo.getManifest('uno')).version).toBe('2');
    expect(await catalogo.logros('uno')).toEqual([{ id: 'l1' }]);
    expect(await catalogo.news('uno')).toEqual([{ id: 'n1' }]);
    expect(api.registro.map((p) => p.ruta)).toEqual(['/games/uno/versions/latest/manifest', '/games/uno/achievements', '/games/uno/news']);
  });
});

describe('catalogue list of the signed-in frame', () => {
  it('tells loading, a first failure and a list apart, and an empty answer is a list', async () => {
    const { catalogo } = await modulos();
    expect(catalogo.cargaCatalogo()).toEqual({ lista: false, error: null });
    api.fijar('GET /games', { estado: 500, cuerpo: { message: 'El catálogo no responde.' } });
    await expect(catalogo.recargar()).rejects.toMatchObject({ status: 500 });
    expect(catalogo.cargaCatalogo()).toEqual({ lista: false, error: 'El catálogo no responde.' });

    let soltar!: () => void;
    const espera = new Promise<void>((r) => (soltar = r));
    api.fijar('GET /games', async () => {
      await espera;
      return { cuerpo: [] };
    });
    const otra = catalogo.recargar();
    // Asking again is loading again, however long the answer takes.
    expect(catalogo.cargaCatalogo()).toEqual({ lista: false, error: null });
    soltar();
    await otra;
    expect(catalogo.cargaCatalogo()).toEqual({ lista: true, error: null });
    api.fijar('GET /games', { estado: 500, cuerpo: {} });
    await expect(catalogo.recargar()).rejects.toMatchObject({ status: 500 });
    expect(catalogo.cargaCatalogo()).toEqual({ lista: true, error: null });
  });

  it('a failed refresh keeps the previous list; a late older answer never replaces a newer one', async () => {
    const { catalogo } = await modulos();
    api.fijar('GET /games', { cuerpo: [registro('uno')] });
    await catalogo.recargar();
    const antes = catalogo.catalogo();
    api.fijar('GET /games', { estado: 500, cuerpo: {} });
    await expect(catalogo.recargar()).rejects.toMatchObject({ status: 500 });
    expect(catalogo.catalogo()).toBe(antes);

    let soltar!: () => void;
    const espera = new Promise<void>((r) => (soltar = r));
    api.fijar('GET /games', async () => {
      await espera;
      return { cuerpo: [registro('viejo')] };
    });
    const lenta = catalogo.recargar();
    await new Promise((r) => setTimeout(r, 30));
    api.fijar('GET /games', { cuerpo: [registro('nuevo')] });
    await catalogo.recargar();
    soltar();
    await lenta;
    expect(catalogo.catalogo().map((e) => e.id)).toEqual(['nuevo']);
  });

  it('refreshes every 10 minutes, on focus or visibility only after 2 minutes, when the server is back and when the language changes', async () => {
    const { catalogo, conectividad, ajustes } = await modulos();
    api.fijar('GET /games', { cuerpo: [registro('uno')] });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    const veces = () => api.pedidos('GET', '/games').length;
    const esperarPedidos = (n: number) => vi.waitFor(() => expect(veces()).toBe(n), { timeout: 2000, interval: 5 });

    await catalogo.recargar();
    const parar = catalogo.iniciarRefrescoCatalogo();
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(119_000);
    window.dispatchEvent(new Event('focus'));
    await new Promise((r) => setTimeout(r, 30));
    expect(veces()).toBe(1);

    vi.advanceTimersByTime(1_000);
    window.dispatchEvent(new Event('focus'));
    await esperarPedidos(2);
    document.dispatchEvent(new Event('visibilitychange'));
    await new Promise((r) => setTimeout(r, 30));
    expect(veces()).toBe(2);

    vi.advanceTimersByTime(120_000);
    document.dispatchEvent(new Event('visibilitychange'));
    await esperarPedidos(3);

    vi.advanceTimersByTime(360_000);
    await esperarPedidos(4);

    // Offline and back: the health probe answers, the list is asked again.
    conectividad.pasarSinConexion();
    await conectividad.volver();
    await esperarPedidos(5);

    // A language switch asks again, in the new language; other settings do not.
    ajustes.update({ language: 'en' });
    await esperarPedidos(6);
    ajustes.update({ speedLimitMBs: 2 });
    await new Promise((r) => setTimeout(r, 30));
    expect(veces()).toBe(6);

    parar();
    vi.advanceTimersByTime(1_200_000);
    window.dispatchEvent(new Event('focus'));
    ajustes.update({ language: 'es' });
    await new Promise((r) => setTimeout(r, 30));
    expect(veces()).toBe(6);
  });
});
