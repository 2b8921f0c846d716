import { describe, expect, it } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import { cargar, instalado, type Modulos } from './prueba';

let api: ApiPrueba;
usarApi((a) => (api = a));

const PREGUNTA = { id: 'q1', slug: 'glaciar-eterno', pid: 77, localUrl: 'http://127.0.0.1:4000', localToken: 'lt' };
const CATALOGO = [
  { slug: 'glaciar-eterno', title: 'Glaciar Eterno' },
  { slug: 'tormenta', title: 'Tormenta', requiresConnection: true },
];

const esperar = async (cond: () => boolean) => {
  for (let i = 0; i < 100 && !cond(); i++) await new Promise((r) => setTimeout(r, 5));
};

describe('attach answers', () => {
  type Caso = [string, (m: Modulos) => void, { slug?: string; token?: unknown; offline?: boolean }, number, Record<string, unknown>];
  const casos: Caso[] = [
    ['not installed', () => {}, { slug: 'otro' }, 404, { error: 'no_instalado', message: 'Ese juego no está instalado con el launcher.' }],
    ['already running', (m) => m.ejecucion.marcar('glaciar-eterno', 'x'), {}, 409, { error: 'ya_abierto', message: 'Glaciar Eterno ya está abierto.' }],
    [
      'token refused with a code word',
      () => {},
      { token: { estado: 403, cuerpo: { error: 'sin_licencia', message: 'Este juego no está en tu biblioteca.' } } },
      403,
      { error: 'sin_licencia', message: 'Este juego no está en tu biblioteca.' },
    ],
    ['token refused without one', () => {}, { token: { estado: 500, cuerpo: { message: 'Se rompió.' } } }, 403, { error: 'rechazado', message: 'Se rompió.' }],
    [
      'offline and the game needs a connection',
      () => {},
      { slug: 'tormenta', offline: true },
      409,
      { error: 'requiere_conexion', message: 'Tormenta necesita conexión a Internet: no se puede jugar en modo sin conexión.' },
    ],
    [
      'token 410 and the game needs a connection',
      () => {},
      { slug: 'tormenta', token: { estado: 410 } },
      409,
      { error: 'requiere_conexion', message: 'Tormenta necesita conexión a Internet: no se puede jugar en modo sin conexión.' },
    ],
    [
      'online',
      () => {},
      { token: { cuerpo: { token: 'tk' } } },
      200,
      { modo: 'online', slug: 'glaciar-eterno', localUrl: 'http://127.0.0.1:4000', localToken: 'lt', apiUrl: 'API', launchToken: 'tk' },
    ],
    ['offline', () => {}, { offline: true }, 200, { modo: 'offline', slug: 'glaciar-eterno', localUrl: 'http://127.0.0.1:4000', localToken: 'lt' }],
    ['token 410 turns offline', () => {}, { token: { estado: 410 } }, 200, { modo: 'offline', slug: 'glaciar-eterno', localUrl: 'http://127.0.0.1:4000', localToken: 'lt' }],
  ];
  it.each(casos)('%s', async (_, preparar, o, estado, cuerpo) => {
    const slug = o.slug ?? 'glaciar-eterno';
    if (o.token) api.fijar(`POST /games/${slug}/launch-token`, o.token as never);
    const m = await cargar(api, { instalados: [instalado('glaciar-eterno'), instalado('tormenta')], catalogo: CATALOGO });
    if (o.offline) m.conectividad.pasarSinConexion();
    preparar(m);
    m.canal.escucharCanal();
    m.puente!.disparar('canal-adjuntar', { ...PREGUNTA, slug });
    await esperar(() => m.puente!.llamadasDe('canal_responder').length > 0);
    const [r] = m.puente!.llamadasDe('canal_responder') as { id: string; estado: number; cuerpo: string }[];
    expect(r.id).toBe('q1');
    expect(r.estado).toBe(estado);
    const esperado = { ...cuerpo };
    if (esperado.apiUrl) esperado.apiUrl = api.base;
    expect(JSON.parse(r.cuerpo)).toEqual(esperado);
    // An attached game enters the running set; a refused one does not (unless it already ran).
    if (estado === 200) {
      expect(m.ejecucion.modoDe(slug)).toBe(esperado.modo);
      expect(m.puente!.llamadasDe('launch_game')).toEqual([]);
      expect(m.puente!.llamadasDe('overlay_juego_iniciado')).toHaveLength(1);
      expect(m.enviados).toEqual(esperado.modo === 'online' ? [{ tipo: 'jugando', juego: slug }] : []);
    } else if (estado !== 409 || cuerpo.error !== 'ya_abierto') {
      expect(m.ejecucion.running().size).toBe(0);
    }
  });

  it('an English page keeps the refusals Spanish but the connection text English', async () => {
    const m = await cargar(api, { instalados: [instalado('tormenta')], catalogo: CATALOGO });
    m.ajustes.update({ language: 'en' });
    m.conectividad.pasarSinConexion();
    const r = await m.canal.respuestaAdjuntar({ ...PREGUNTA, slug: 'tormenta' });
    expect(r.cuerpo.message).toBe('Tormenta needs an Internet connection: it cannot be played in offline mode.');
    const r2 = await m.canal.respuestaAdjuntar({ ...PREGUNTA, slug: 'nada' });
    expect(r2.cuerpo.message).toBe('Ese juego no está instalado con el launcher.');
  });
});

describe('achievement answers', () => {
  it('201 twice for the same achievement: new, then not; one toast; a sync follows while online', async () => {
    api.fijar('POST /sincronizar/sin-conexion', { cuerpo: { resultados: [] } });
    const m = await cargar(api);
    m.canal.escucharCanal();
    m.puente!.disparar('canal-logro', { id: 'a1', gameId: 'g', codigo: 'cartografo' });
    await esperar(() => m.puente!.llamadasDe('canal_responder').length === 1);
    m.puente!.disparar('canal-logro', { id: 'a2', gameId: 'g', codigo: 'cartografo' });
    await esperar(() => m.puente!.llamadasDe('canal_responder').length === 2);
    expect(m.puente!.llamadasDe('canal_responder')).toEqual([
      { id: 'a1', estado: 201, cuerpo: JSON.stringify({ ok: true, nuevo: true, encolado: true }) },
      { id: 'a2', estado: 201, cuerpo: JSON.stringify({ ok: true, nuevo: false, encolado: true }) },
    ]);
    expect(m.avisos.avisos().map((a) => [a.tipo, a.texto])).toEqual([
      ['ok', 'Logro guardado: se suma a tu cuenta al volver la conexión.'],
    ]);
    await esperar(() => api.pedidos('POST', '/sincronizar/sin-conexion').length > 0);
    expect(api.pedidos('POST', '/sincronizar/sin-conexion').length).toBeGreaterThan(0);
  });

  it('offline: stored, no sync', async () => {
    const m = await cargar(api);
    m.conectividad.pasarSinConexion();
    const r = await m.canal.respuestaLogro({ id: 'a', gameId: 'g', codigo: 'x' });
    expect(r.estado).toBe(201);
    expect(await m.cola.pendientes()).toHaveLength(1);
    expect(api.pedidos('POST', '/sincronizar/')).toEqual([]);
  });

  it('500 with the storage error when it cannot be stored', async () => {
    const m = await cargar(api, {
      comandos: {
        seguro_guardar: () => {
          throw 'El llavero no responde';
        },
      },
    });
    expect(await m.canal.respuestaLogro({ id: 'a', gameId: 'g', codigo: 'x' })).toEqual({
      estado: 500,
      cuerpo: { error: 'no_guardado', message: 'El llavero no responde' },
    });
    expect(m.avisos.avisos()).toEqual([]);
  });
});

describe('play requests', () => {
  it('selects the installed game, waits, then starts it with the catalogue title', async () => {
    api.fijar('POST /games/glaciar-eterno/launch-token', { cuerpo: { token: 't' } });
    const m = await cargar(api, { instalados: [instalado('glaciar-eterno')], catalogo: CATALOGO });
    const elegidos: string[] = [];
    await m.canal.pedidoJugar('glaciar-eterno', (s) => elegidos.push(s), 1);
    expect(elegidos).toEqual(['glaciar-eterno']);
    expect(m.ejecucion.titulosCorriendo()).toEqual(['Glaciar Eterno']);
  });

  it('a game that is not installed even after a refresh: toast, no selection', async () => {
    const m = await cargar(api, { instalados: [] });
    const elegidos: string[] = [];
    await m.canal.pedidoJugar('glaciar-eterno', (s) => elegidos.push(s), 1);
    expect(elegidos).toEqual([]);
    expect(m.avisos.avisos().map((a) => [a.tipo, a.texto])).toEqual([['alerta', 'Ese juego no está instalado en esta PC.']]);
    expect(m.puente!.llamadasDe('get_installed')).toHaveLength(2);
  });

  it('a game installed meanwhile is found by the one refresh', async () => {
    let lista: ReturnType<typeof instalado>[] = [];
    api.fijar('POST /games/glaciar-eterno/launch-token', { cuerpo: { token: 't' } });
    const m = await cargar(api, { comandos: { get_installed: () => lista } });
    lista = [instalado('glaciar-eterno')];
    const elegidos: string[] = [];
    await m.canal.pedidoJugar('glaciar-eterno', (s) => elegidos.push(s), 1);
    expect(elegidos).toEqual(['glaciar-eterno']);
  });

  it('a refused start becomes an alert toast', async () => {
    const m = await cargar(api, { instalados: [instalado('glaciar-eterno')], catalogo: CATALOGO });
    m.ganchos.registrar({ actualizacionPendiente: () => ({ version: '2', tamano: 1, obligatoria: true, instalada: '1' }) });
    await m.canal.pedidoJugar('glaciar-eterno', () => {}, 1);
    expect(m.avisos.avisos()[0]).toMatchObject({ tipo: 'alerta', texto: expect.stringContaining('La versión 2 es obligatoria') });
  });

  it('both sources: the shell event and this instance\'s own command line, asked once', async () => {
    const m = await cargar(api, {
      instalados: [],
      comandos: { pedido_jugar: () => 'desde-linea' },
    });
    m.canal.escucharPedidos(() => {});
    m.canal.escucharPedidos(() => {});
    m.puente!.disparar('jugar-pedido', 'desde-evento');
    await esperar(() => m.avisos.avisos().length === 2);
    expect(m.puente!.llamadasDe('pedido_jugar')).toHaveLength(1);
    expect(m.avisos.avisos()).toHaveLength(2);
  });
});
