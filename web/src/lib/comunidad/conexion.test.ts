import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { conAislados } from '../../prueba/aislado';
import { esperaApagada, esperaReconexion } from './tiempos';

// The REST helper answers from a table; the socket is a recording fake the test drives.
const rest = vi.hoisted(() => ({
  respuestas: new Map<string, () => unknown>(),
  pedidos: [] as string[],
  refrescos: [] as (string | undefined)[],
  alRefrescar: (() => {}) as () => void,
}));

vi.mock('../rest', async (original) => {
  const real = await original<typeof import('../rest')>();
  return {
    ...real,
    pedir: vi.fn(async (ruta: string) => {
      rest.pedidos.push(ruta);
      const r = rest.respuestas.get(ruta);
      if (!r) throw new real.ApiError(404, 'no');
      return r();
    }),
    refrescar: vi.fn(async (t?: string) => {
      rest.refrescos.push(t);
      rest.alRefrescar();
      return true;
    }),
  };
});

class SocketFalso {
  static todos: SocketFalso[] = [];
  readyState = 0;
  enviados: Record<string, unknown>[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: ((ev: { code: number }) => void) | null = null;
  constructor(public url: string) {
    SocketFalso.todos.push(this);
  }
  send(t: string) {
    this.enviados.push(JSON.parse(t));
  }
  close() {
    this.readyState = 3;
  }
  abrir() {
    this.readyState = 1;
    this.onopen?.();
  }
  recibir(m: unknown) {
    this.onmessage?.({ data: typeof m === 'string' ? m : JSON.stringify(m) });
  }
  cerrar(code: number) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
  tipos() {
    return this.enviados.map((m) => m.tipo);
  }
}

const YO = { id: 'u1', usuario: 'ana', codigoAmigo: 'ABCD1234', emailVerificado: true, suspension: null };
const AMIGOS = { amigos: [], recibidas: [], enviadas: [], bloqueados: [] };

async function cargar() {
  vi.resetModules();
  const sesion = await import('../sesion');
  sesion.reiniciarParaPruebas();
  await sesion.set({ token: 't1', refreshToken: 'r1', user: { id: 'u1' } as never });
  const conexion = await import('./conexion');
  const almacen = await import('./almacen');
  const registro = await import('./registro');
  const ajustes = await import('../ajustes');
  const rest2 = await import('../rest');
  return { sesion, conexion, almacen, registro, ajustes, ApiError: rest2.ApiError };
}

const ultimo = () => SocketFalso.todos.at(-1)!;
const pasar = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const pedidosAmigos = () => rest.pedidos.filter((r) => r === '/comunidad/amigos');

/** Starts the connection and lets the server say "listo" on it. */
async function primerListo(conexion: { iniciar(): void }) {
  conexion.iniciar();
  await pasar(0);
  ultimo().abrir();
  ultimo().recibir({ tipo: 'listo' });
  await pasar(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('WebSocket', SocketFalso);
  vi.spyOn(Math, 'random').mockReturnValue(0);
  SocketFalso.todos = [];
  rest.respuestas = new Map<string, () => unknown>([
    ['/comunidad/yo', () => YO],
    ['/comunidad/amigos', () => AMIGOS],
    ['/notificaciones', () => ({ notificaciones: [] })],
  ]);
  rest.pedidos = [];
  rest.refrescos = [];
  rest.alRefrescar = () => {};
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('reconnection timing', () => {
  it.each([
    [1, 1_000],
    [2, 2_000],
    [3, 4_000],
    [4, 8_000],
    [5, 16_000],
    [6, 30_000],
    [7, 30_000],
    [40, 30_000],
  ])('attempt %i waits %i ms plus 0 to 500 ms', (n, base) => {
    expect(esperaReconexion(n, () => 0)).toBe(base);
    expect(esperaReconexion(n, () => 0.999_999)).toBe(base + 499);
  });

  it('a switched-off community is asked again after 60 to 120 s', () => {
    expect(esperaApagada(() => 0)).toBe(60_000);
    expect(esperaApagada(() => 0.5)).toBe(90_000);
    expect(esperaApagada(() => 0.999_999)).toBeLessThan(120_000);
  });
});

describe('community connection', () => {
  it('opens the socket on the ws form of the API base, authenticates and beats every 30 s', async () => {
    const { conexion, almacen } = await cargar();
    conexion.iniciar();
    expect(almacen.estado().conexion).toBe('conectando');
    expect(ultimo().url).toMatch(/^ws(s)?:\/\/.+\/comunidad\/ws$/);
    ultimo().abrir();
    expect(ultimo().enviados[0]).toEqual({ tipo: 'auth', token: 't1', estado: 'conectado' });
    ultimo().recibir({ tipo: 'listo' });
    expect(almacen.estado().conexion).toBe('conectado');
    await pasar(30_000);
    expect(ultimo().tipos()).toEqual(['auth', 'latido']);
    conexion.detener();
  });

  it('after a drop it reconnects on the back-off, and listo reloads what a reconnection needs', async () => {
    const { conexion, almacen } = await cargar();
    const chats = vi.fn(async () => {});
    conexion.fijarRecargaChats(chats);
    await primerListo(conexion);
    // First listo with the profile already loaded: no second load.
    expect(pedidosAmigos()).toHaveLength(1);
    expect(chats).not.toHaveBeenCalled();

    for (const [i, espera] of [1_000, 2_000, 4_000].entries()) {
      ultimo().cerrar(1006);
      await pasar(0);
      expect(almacen.estado().conexion).toBe('reconectando');
      const antes = SocketFalso.todos.length;
      await pasar(espera - 1);
      expect(SocketFalso.todos.length, `intento ${i + 1}`).toBe(antes);
      await pasar(1);
      expect(SocketFalso.todos.length).toBe(antes + 1);
    }
    ultimo().abrir();
    ultimo().recibir({ tipo: 'listo' });
    await pasar(0);
    expect(pedidosAmigos()).toHaveLength(2);
    expect(chats).toHaveBeenCalledOnce();
    // The counter starts again from one second.
    ultimo().cerrar(1006);
    await pasar(1_000);
    expect(SocketFalso.todos).toHaveLength(5);
    conexion.detener();
  });

  // The start's load is usually still on its way when the first listo comes: it is the load that
  // counts, and only a failed one is followed by another (with the open chats).
  it.each([
    ['answers', 1, 0, false],
    ['fails', 2, 1, true],
  ])('a first listo while the first load is on its way, which %s: friend lists asked %i time(s), chats reloaded %i', async (_, pedidos, chats, falla) => {
    const { conexion, almacen } = await cargar();
    const recargaChats = vi.fn(async () => {});
    conexion.fijarRecargaChats(recargaChats);
    let soltar = () => {};
    const retenida = new Promise<void>((r) => (soltar = r));
    let primera = true;
    rest.respuestas.set('/comunidad/amigos', async () => {
      if (!primera) return AMIGOS;
      primera = false;
      await retenida;
      if (falla) throw new Error('caída');
      return AMIGOS;
    });
    await primerListo(conexion);
    expect(pedidosAmigos()).toHaveLength(1);
    soltar();
    await pasar(0);
    expect(pedidosAmigos()).toHaveLength(pedidos);
    expect(recargaChats).toHaveBeenCalledTimes(chats);
    expect(almacen.estado().yo).toEqual(YO);
    expect(almacen.estado().error).toBeNull();
    conexion.detener();
  });

  it('a 4401 close refreshes the token once, skips the availability probe and reconnects with the new token', async () => {
    const { conexion, sesion } = await cargar();
    rest.alRefrescar = () => void sesion.set({ token: 't2', refreshToken: 'r2', user: { id: 'u1' } as never });
    conexion.iniciar();
    await pasar(0);
    ultimo().abrir();
    rest.pedidos = [];
    ultimo().cerrar(4401);
    await pasar(0);
    expect(rest.refrescos).toEqual(['t1']);
    expect(rest.pedidos).not.toContain('/comunidad/yo');
    await pasar(1_000);
    ultimo().abrir();
    expect(ultimo().enviados[0]).toMatchObject({ tipo: 'auth', token: 't2' });
    conexion.detener();
  });

  it('a switched-off community waits 60-120 s, shows its text, and listo clears it', async () => {
    const { conexion, almacen, ApiError } = await cargar();
    conexion.iniciar();
    await pasar(0);
    ultimo().abrir();
    ultimo().recibir({ tipo: 'listo' });
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    rest.respuestas.set('/comunidad/yo', () => {
      throw new ApiError(503, 'apagada', 'comunidad_apagada');
    });
    ultimo().cerrar(1006);
    await pasar(0);
    expect(almacen.estado().conexion).toBe('no_disponible');
    expect(almacen.estado().error).toBe('El chat no está disponible en este momento.');
    await pasar(89_999);
    expect(SocketFalso.todos).toHaveLength(1);
    await pasar(1);
    expect(SocketFalso.todos).toHaveLength(2);
    expect(almacen.estado().conexion).toBe('no_disponible');
    rest.respuestas.set('/comunidad/yo', () => YO);
    ultimo().abrir();
    ultimo().recibir({ tipo: 'listo' });
    expect(almacen.estado()).toMatchObject({ conexion: 'conectado', error: null });
    conexion.detener();
  });

  it.each([
    ['a 500', () => new Error('x'), 'reconectando'],
    ['another 503', () => 503, 'reconectando'],
  ])('a probe answering %s counts as available', async (_n, falla, esperado) => {
    const { conexion, almacen, ApiError } = await cargar();
    conexion.iniciar();
    await pasar(0);
    rest.respuestas.set('/comunidad/yo', () => {
      const f = falla();
      throw typeof f === 'number' ? new ApiError(f, 'mantenimiento', 'otra') : new ApiError(500, 'x');
    });
    ultimo().cerrar(1006);
    await pasar(0);
    expect(almacen.estado().conexion).toBe(esperado);
    conexion.detener();
  });

  it('stop during a pending retry prevents it and resets the store', async () => {
    const { conexion, almacen, registro } = await cargar();
    const vistos: string[] = [];
    registro.escucharComunidad((m) => vistos.push(m.tipo));
    conexion.iniciar();
    await pasar(0);
    ultimo().cerrar(1006);
    await pasar(0);
    conexion.detener();
    await pasar(120_000);
    expect(SocketFalso.todos).toHaveLength(1);
    expect(almacen.estado()).toBe(almacen.INICIAL);
    expect(vistos).toEqual(['__iniciar', '__detener']);
  });

  it('listeners hear every message first; bad JSON is ignored; listo runs the connect hooks', async () => {
    const { conexion, registro } = await cargar();
    const orden: string[] = [];
    registro.escucharComunidad((m) => orden.push(`oyente ${m.tipo}`));
    conexion.manejar('mensaje', () => orden.push('manejo mensaje'));
    conexion.alConectar(() => orden.push('foro'));
    conexion.iniciar();
    await pasar(0);
    ultimo().abrir();
    ultimo().recibir('{no es json');
    ultimo().recibir({ tipo: 'desconocido' });
    ultimo().recibir({ tipo: 'mensaje' });
    ultimo().recibir({ tipo: 'listo' });
    await pasar(0);
    expect(orden).toEqual(['oyente __iniciar', 'oyente desconocido', 'oyente mensaje', 'manejo mensaje', 'oyente listo', 'foro']);
    expect(rest.pedidos).toContain('/notificaciones');
    conexion.detener();
  });

  it('announces the played game now and after every listo', async () => {
    const { conexion } = await cargar();
    conexion.iniciar();
    await pasar(0);
    ultimo().abrir();
    conexion.jugando('glaciar-eterno');
    ultimo().recibir({ tipo: 'listo' });
    expect(ultimo().enviados.slice(1)).toEqual([
      { tipo: 'jugando', juego: 'glaciar-eterno' },
      { tipo: 'jugando', juego: 'glaciar-eterno' },
    ]);
    conexion.detener();
  });
});

describe('own presence', () => {
  async function conectado(manual?: 'conectado' | 'ausente' | 'invisible') {
    const m = await cargar();
    if (manual) m.ajustes.update({ estadoManual: manual });
    m.conexion.iniciar();
    await pasar(0);
    ultimo().abrir();
    ultimo().recibir({ tipo: 'listo' });
    ultimo().enviados = [];
    return m;
  }

  it('goes away after 10 minutes idle and back on activity', async () => {
    const { conexion } = await conectado();
    await pasar(600_000);
    expect(ultimo().enviados.filter((m) => m.tipo === 'estado')).toEqual([]);
    await pasar(30_000);
    expect(ultimo().enviados.filter((m) => m.tipo === 'estado')).toEqual([{ tipo: 'estado', estado: 'ausente' }]);
    window.dispatchEvent(new Event('keydown'));
    expect(ultimo().enviados.at(-1)).toEqual({ tipo: 'estado', estado: 'conectado' });
    conexion.detener();
  });

  it.each(['ausente', 'invisible'] as const)('with manual %s the idle check sends nothing', async (manual) => {
    const { conexion } = await conectado(manual);
    await pasar(700_000);
    expect(ultimo().tipos().every((t) => t === 'latido')).toBe(true);
    conexion.detener();
  });

  it('setEstado stores the choice, sends it and the next auth carries it', async () => {
    const { conexion, ajustes } = await conectado();
    conexion.setEstado('invisible');
    expect(ajustes.leer('estadoManual')).toBe('invisible');
    expect(ultimo().enviados).toEqual([{ tipo: 'estado', estado: 'invisible' }]);
    ultimo().cerrar(1006);
    await pasar(1_000);
    ultimo().abrir();
    expect(ultimo().enviados[0]).toMatchObject({ tipo: 'auth', estado: 'invisible' });
    conexion.detener();
  });
});

// The "amigos" push carries nothing: a request is new when the lists the page had loaded lacked it,
// whichever loads were still on their way when the push came.
describe('friend request notices', () => {
  const solicitud = (usuario: string) => ({ id: `sol-${usuario}`, usuario: { id: `u-${usuario}`, usuario, avatar: null, nivel: 1 } });

  it.each<[string, { de: string[]; retenida?: boolean }[], ('amigos' | 'soltar')[], string[]]>([
    ['a push while the first load is on its way', [{ de: ['lucia'], retenida: true }, { de: ['lucia', 'tomi'] }], ['amigos', 'soltar'], ['tomi']],
    [
      "a second push while the first one's reload is on its way",
      [{ de: ['lucia'] }, { de: ['lucia', 'tomi'], retenida: true }, { de: ['lucia', 'tomi', 'beto'] }],
      ['amigos', 'amigos', 'soltar'],
      ['tomi', 'beto'],
    ],
  ])('%s: each new request noticed once, the lists the newest', async (_, cargas, pasos, avisados) => {
    const { conexion, almacen } = await cargar();
    await import('./amigos');
    const avisos = await import('../avisos');
    let soltar = () => {};
    const retenidas = new Promise<void>((r) => (soltar = r));
    let n = 0;
    rest.respuestas.set('/comunidad/amigos', async () => {
      const c = cargas[Math.min(n++, cargas.length - 1)];
      if (c.retenida) await retenidas;
      return { ...AMIGOS, recibidas: c.de.map(solicitud) };
    });
    await primerListo(conexion);
    for (const paso of pasos) {
      if (paso === 'soltar') soltar();
      else ultimo().recibir({ tipo: 'amigos' });
      await pasar(0);
    }
    expect(avisos.avisos().map((a) => a.texto)).toEqual(avisados.map((u) => conAislados(`‹${u}› te mandó una solicitud de amistad.`)));
    expect(almacen.estado().recibidas.map((r) => r.usuario.usuario)).toEqual(cargas.at(-1)!.de);
    conexion.detener();
  });
});
