import { describe, expect, it } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import type { JuegoAbierto } from './abiertos';
import { cargar, instalado, soltar } from './prueba';

let api: ApiPrueba;
usarApi((a) => (api = a));

const JUEGO = instalado('glaciar-eterno', { launchArgs: ['--modo', 'ventana'], savesDir: '/datos/Glaciar' });

describe('clash test of the open-game register', () => {
  const abierto: JuegoAbierto = { id: 'a', titulo: 'Uno', exePath: '/j/uno/bin/Juego.exe', savesDir: '/datos/Uno//', slug: 'uno' };
  it.each<[string, Partial<typeof abierto>, string | null]>([
    ['same slug', { id: 'rev:9', slug: 'uno', exePath: '/otro/x', savesDir: null }, '«Uno» está abierto: cerralo antes de abrir «Nuevo» (es el mismo juego).'],
    [
      'same executable name, other folder and letter case',
      { slug: 'dos', exePath: 'C:\\\\Juegos\\dos\\JUEGO.EXE' },
      '«Uno» está abierto y usa el mismo ejecutable (juego.exe): cerralo antes de abrir «Nuevo».',
    ],
    [
      'same saves folder written differently',
      { slug: 'dos', exePath: '/j/dos/dos.sh', savesDir: '\\DATOS\\uno' },
      '«Uno» está abierto y usa la misma carpeta de partidas: cerralo antes de abrir «Nuevo».',
    ],
    ['no saves folder on one side', { slug: 'dos', exePath: '/j/dos/dos.sh', savesDir: null }, null],
    ['same id is itself', { id: 'a', slug: 'uno' }, null],
    ['nothing in common', { slug: 'dos', exePath: '/j/dos/dos.sh', savesDir: '/datos/Dos' }, null],
  ])('%s', async (_, cambios, esperado) => {
    const { abiertos } = await cargar(api);
    abiertos.abierto(abierto);
    expect(abiertos.conflicto({ ...abierto, id: 'b', titulo: 'Nuevo', ...cambios })).toBe(esperado);
  });

  it('the first open game that clashes gives the text', async () => {
    const { abiertos } = await cargar(api);
    abiertos.abierto({ ...abierto, id: 'x', titulo: 'X', slug: 'x', exePath: '/x/x', savesDir: '/s' });
    abiertos.abierto({ ...abierto, id: 'y', titulo: 'Y', slug: 'y', exePath: '/y/nuevo.sh', savesDir: null });
    expect(abiertos.conflicto({ id: 'z', titulo: 'Z', slug: 'z', exePath: '/z/nuevo.sh', savesDir: '/s' })).toContain('«X»');
  });

  it('a short exit warns, a failed start (99 s) and an unknown id do not', async () => {
    const { abiertos, avisos } = await cargar(api);
    abiertos.abierto({ ...abierto, id: 'uno' });
    abiertos.abierto({ ...abierto, id: 'dos' });
    abiertos.cerrado('dos', 99);
    abiertos.cerrado('nadie', 0);
    expect(avisos.avisos()).toEqual([]);
    abiertos.cerrado('uno', 2);
    expect(avisos.avisos().map((a) => [a.tipo, a.texto])).toEqual([
      ['alerta', '«Uno» se cerró enseguida (2 s). Quizás ya había otra instancia del juego abierta: cerrala y probá de nuevo.'],
    ]);
  });
});

describe('play', () => {
  it('online: token, environment, arguments, running state, presence, last use and overlay', async () => {
    api.fijar('POST /games/glaciar-eterno/launch-token', { cuerpo: { token: 'tk-1' } });
    const m = await cargar(api, { instalados: [JUEGO] });
    await m.sesiones.play('glaciar-eterno', 'Glaciar Eterno');
    expect(m.puente!.llamadasDe('launch_game')).toEqual([
      {
        gameId: 'glaciar-eterno',
        path: JUEGO.exePath,
        env: { TARVELAN_GAME_ID: 'glaciar-eterno', TARVELAN_API_URL: api.base, TARVELAN_LAUNCH_TOKEN: 'tk-1' },
        args: ['--modo', 'ventana'],
      },
    ]);
    expect([...m.ejecucion.running()]).toEqual(['glaciar-eterno']);
    expect(m.ejecucion.modoDe('glaciar-eterno')).toBe('online');
    expect(m.ejecucion.titulosCorriendo()).toEqual(['Glaciar Eterno']);
    expect(m.enviados).toEqual([{ tipo: 'jugando', juego: 'glaciar-eterno' }]);
    expect(JSON.parse(localStorage.getItem('tarvelan.ultimoUso')!)['glaciar-eterno']).toBeGreaterThan(Date.now() - 5000);
    expect(m.puente!.llamadasDe('overlay_juego_iniciado')).toEqual([{ gameId: 'glaciar-eterno', titulo: 'Glaciar Eterno' }]);
    expect(m.compuertas.estaJugando()).toBe(true);
    // Already running: nothing more happens.
    await m.sesiones.play('glaciar-eterno', 'Glaciar Eterno');
    expect(m.puente!.llamadasDe('launch_game')).toHaveLength(1);
    expect(api.pedidos('POST', '/games/')).toHaveLength(1);
  });

  it.each<[string, number | 'cerrar', boolean, string | null]>([
    ['410 plays offline', 410, false, null],
    ['no network plays offline', 'cerrar', false, null],
    ['410 refuses a game that needs a connection', 410, true, 'Glaciar Eterno necesita conexión a Internet: no se puede jugar en modo sin conexión.'],
  ])('launch token %s', async (_, estado, requiere, error) => {
    api.fijar('POST /games/glaciar-eterno/launch-token', estado === 'cerrar' ? 'cerrar' : { estado, cuerpo: { error: 'x', message: 'Ya no.' } });
    const m = await cargar(api, {
      instalados: [JUEGO],
      catalogo: [{ slug: 'glaciar-eterno', title: 'Glaciar Eterno', requiresConnection: requiere }],
    });
    const r = m.sesiones.play('glaciar-eterno', 'Glaciar Eterno');
    if (error) {
      await expect(r).rejects.toThrow(error);
      expect(m.puente!.llamadasDe('launch_game')).toEqual([]);
      expect(m.ejecucion.running().size).toBe(0);
      return;
    }
    await r;
    const [l] = m.puente!.llamadasDe('launch_game') as { env: Record<string, string> }[];
    expect(l.env).toEqual({ TARVELAN_GAME_ID: 'glaciar-eterno', TARVELAN_API_URL: api.base, TARVELAN_OFFLINE: '1' });
    expect(m.ejecucion.modoDe('glaciar-eterno')).toBe('offline');
    expect(m.enviados).toEqual([]);
  });

  it.each<[string, (m: Awaited<ReturnType<typeof cargar>>) => void, string]>([
    ['not installed', () => {}, 'El juego no está instalado.'],
    [
      'a required update is pending',
      (m) =>
        m.ganchos.registrar({
          actualizacionPendiente: () => ({ version: '1.1.0', tamano: 1, obligatoria: true, instalada: '1.0.0' }),
        }),
      'La versión 1.1.0 es obligatoria: la instalada (1.0.0) ya no puede jugar online. Actualizá para seguir jugando.',
    ],
    [
      'an open game clashes',
      (m) => m.abiertos.abierto({ id: 'rev:1', titulo: 'Prueba', exePath: '/r/x.sh', savesDir: null, slug: 'glaciar-eterno' }),
      '«Prueba» está abierto: cerralo antes de abrir «Glaciar Eterno» (es el mismo juego).',
    ],
  ])('refused before anything starts: %s', async (nombre, preparar, texto) => {
    const m = await cargar(api, { instalados: nombre === 'not installed' ? [] : [JUEGO] });
    preparar(m);
    await expect(m.sesiones.play('glaciar-eterno', 'Glaciar Eterno')).rejects.toThrow(texto);
    expect(m.puente!.llamadasDe('launch_game')).toEqual([]);
    expect(api.pedidos('POST', '/games/')).toEqual([]);
  });

  it('a required update refuses in offline mode too', async () => {
    const m = await cargar(api, { instalados: [JUEGO] });
    m.conectividad.pasarSinConexion();
    m.ganchos.registrar({ actualizacionPendiente: () => ({ version: '2', tamano: 1, obligatoria: true, instalada: '1' }) });
    await expect(m.sesiones.play('glaciar-eterno')).rejects.toThrow('La versión 2 es obligatoria');
  });

  it('a launch token refused with another status stops the start with the server text', async () => {
    api.fijar('POST /games/glaciar-eterno/launch-token', { estado: 403, cuerpo: { error: 'sin_licencia', message: 'Este juego no está en tu biblioteca.' } });
    const m = await cargar(api, { instalados: [JUEGO] });
    await expect(m.sesiones.play('glaciar-eterno')).rejects.toThrow('Este juego no está en tu biblioteca.');
    expect(m.ejecucion.running().size).toBe(0);
    expect(m.enviados).toEqual([]);
  });

  it.each(['El juego ya está abierto', 'No se pudo iniciar el juego: Permission denied', 'No se encontró el juego en /juegos/x'])(
    'a failed launch_game is undone and its text passed through: %s',
    async (texto) => {
      api.fijar('POST /games/glaciar-eterno/launch-token', { cuerpo: { token: 't' } });
      api.fijar('POST /games/brasas/launch-token', { cuerpo: { token: 't' } });
      const m = await cargar(api, {
        instalados: [JUEGO, instalado('brasas')],
        comandos: {
          launch_game: (a) => {
            if ((a as { gameId: string }).gameId === 'glaciar-eterno') throw texto;
            return 1;
          },
        },
      });
      await m.sesiones.play('brasas');
      await expect(m.sesiones.play('glaciar-eterno', 'Glaciar')).rejects.toThrow(texto);
      expect([...m.ejecucion.running()]).toEqual(['brasas']);
      expect(m.abiertos.abiertosAhora().map((e) => e.id)).toEqual(['brasas']);
      expect(m.enviados.at(-1)).toEqual({ tipo: 'jugando', juego: 'brasas' });
      expect(m.avisos.avisos()).toEqual([]);
      expect(m.puente!.llamadasDe('overlay_juego_iniciado')).toHaveLength(1);
    },
  );

  it('outside the shell nothing starts', async () => {
    const m = await cargar(api, { instalados: [JUEGO], navegador: true });
    await m.sesiones.play('glaciar-eterno');
    expect(m.ejecucion.running().size).toBe(0);
    expect(api.registro).toEqual(expect.not.arrayContaining([expect.objectContaining({ ruta: '/games/glaciar-eterno/launch-token' })]));
  });

  it('the overlay setting off sends no overlay start and holds back no notices', async () => {
    api.fijar('POST /games/glaciar-eterno/launch-token', { cuerpo: { token: 't' } });
    const m = await cargar(api, { instalados: [JUEGO] });
    m.ajustes.update({ overlayActivo: false, notifNoMolestarJugando: 'nada' });
    await m.sesiones.play('glaciar-eterno');
    expect(m.puente!.llamadasDe('overlay_juego_iniciado')).toEqual([]);
    expect(m.compuertas.notifEscritorio.juegoConOverlay()).toBe(false);
    expect(m.compuertas.estaJugando()).toBe(false);
    expect(m.compuertas.pasaNoMolestar('mensaje')).toBe(true);
  });
});

describe('game exit', () => {
  async function jugando(modo: 'online' | 'offline') {
    api.fijar('POST /games/glaciar-eterno/launch-token', modo === 'online' ? { cuerpo: { token: 't' } } : { estado: 410 });
    const m = await cargar(api, { instalados: [JUEGO] });
    m.sesiones.escucharSalidas();
    await m.sesiones.play('glaciar-eterno', 'Glaciar');
    return m;
  }
  const salir = async (m: Awaited<ReturnType<typeof cargar>>, gameId = 'glaciar-eterno', seconds = 620) => {
    m.puente!.disparar('game-exited', { gameId, code: 0, seconds });
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 5));
  };

  it('online: the report reaches the server, its new avatars go to the avatar hook, nothing is queued', async () => {
    api.fijar('POST /games/glaciar-eterno/sesion/fin', { cuerpo: { nuevos: [{ id: 'av-1', nombre: 'Explorador' }] } });
    const m = await jugando('online');
    const recibidos: unknown[] = [];
    m.sesiones.fijarAlDesbloquearAvatares((n) => recibidos.push(...n));
    await salir(m);
    expect(m.ejecucion.running().size).toBe(0);
    expect(m.enviados.at(-1)).toEqual({ tipo: 'jugando', juego: null });
    expect(m.puente!.llamadasDe('overlay_juego_cerrado')).toEqual([{ gameId: 'glaciar-eterno' }]);
    expect(m.compuertas.estaJugando()).toBe(false);
    expect(m.compuertas.notifEscritorio.juegoConOverlay()).toBe(false);
    expect(api.pedidos('POST', '/games/glaciar-eterno/sesion/fin')).toHaveLength(1);
    expect(recibidos).toEqual([{ id: 'av-1', nombre: 'Explorador' }]);
    expect(await m.cola.pendientes()).toEqual([]);
  });

  it.each<[string, number | 'cerrar', boolean]>([
    ['no network queues', 'cerrar', true],
    ['503 queues', 503, true],
    ['408 queues', 408, true],
    ['429 queues', 429, true],
    ['404 is heard: not queued', 404, false],
    ['403 is heard: not queued', 403, false],
  ])('report answered %s', async (_, estado, encolada) => {
    api.fijar('POST /games/glaciar-eterno/sesion/fin', estado === 'cerrar' ? 'cerrar' : { estado, cuerpo: { message: 'x' } });
    const m = await jugando('online');
    await salir(m, 'glaciar-eterno', 620);
    const cola = await m.cola.pendientes();
    expect(cola.map((e) => e.tipo)).toEqual(encolada ? ['sesion'] : []);
    if (encolada) {
      const e = cola[0] as { inicio: string; fin: string };
      expect(Date.parse(e.fin) - Date.parse(e.inicio)).toBe(620_000);
    }
  });

  it('a session started offline is queued without a report', async () => {
    const m = await jugando('offline');
    await salir(m, 'glaciar-eterno', 30);
    expect(api.pedidos('POST', '/games/glaciar-eterno/sesion/fin')).toEqual([]);
    expect((await m.cola.pendientes()).map((e) => e.juego)).toEqual(['glaciar-eterno']);
  });

  it('an online session ending while the page is offline is queued', async () => {
    const m = await jugando('online');
    m.conectividad.pasarSinConexion();
    await salir(m);
    expect(api.pedidos('POST', '/games/glaciar-eterno/sesion/fin')).toEqual([]);
    expect(await m.cola.pendientes()).toHaveLength(1);
  });

  it('a short exit warns with the title', async () => {
    api.fijar('POST /games/glaciar-eterno/sesion/fin', { cuerpo: {} });
    const m = await jugando('online');
    await salir(m, 'glaciar-eterno', 2);
    expect(m.avisos.avisos().map((a) => a.texto)).toEqual([
      '«Glaciar» se cerró enseguida (2 s). Quizás ya había otra instancia del juego abierta: cerrala y probá de nuevo.',
    ]);
  });

  it('a review build exit changes nothing here', async () => {
    const m = await jugando('online');
    await salir(m, 'rev:glaciar-eterno');
    expect([...m.ejecucion.running()]).toEqual(['glaciar-eterno']);
    expect(m.puente!.llamadasDe('overlay_juego_cerrado')).toEqual([]);
    expect(api.pedidos('POST', '/games/glaciar-eterno/sesion/fin')).toEqual([]);
  });

  it('listens once however often it is asked', async () => {
    api.fijar('POST /games/glaciar-eterno/sesion/fin', { cuerpo: {} });
    const m = await jugando('online');
    m.sesiones.escucharSalidas();
    await salir(m);
    await soltar();
    expect(api.pedidos('POST', '/games/glaciar-eterno/sesion/fin')).toHaveLength(1);
  });
});
