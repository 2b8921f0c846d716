import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as ajustes from '../../lib/ajustes';
import { conAislados } from '../../prueba/aislado';
import { emitirComunidad, fijarSocketComunidad, type MensajeComunidad } from '../../lib/comunidad/registro';
import type { EntradaCatalogo, InstalledGame, TrabajoDescarga } from '../../lib/juegos/tipos';
import { fijarPlataforma } from '../../lib/plataforma';
import { crearPuenteFalso, type PuenteFalso } from '../../lib/puente-falso';
import { redetectarPuente } from '../../lib/puente';

const d = vi.hoisted(() => {
  const oyentes = new Set<() => void>();
  return {
    trabajos: [] as Partial<TrabajoDescarga>[],
    oyentes,
    pause: vi.fn(async () => {}),
    resume: vi.fn(async () => {}),
    cancel: vi.fn(async () => {}),
    install: vi.fn(async () => {}),
  };
});
vi.mock('../../lib/juegos/descargas', () => ({
  list: () => d.trabajos,
  get: (id: string) => d.trabajos.find((j) => j.gameId === id),
  pause: d.pause,
  resume: d.resume,
  cancel: d.cancel,
  install: d.install,
  subscribe: (f: () => void) => {
    d.oyentes.add(f);
    return () => d.oyentes.delete(f);
  },
}));
const b = vi.hoisted(() => ({ instalados: [] as Partial<InstalledGame>[], propios: [] as string[], add: vi.fn(async () => {}) }));
vi.mock('../../lib/juegos/biblioteca', () => ({
  isInstalled: (id: string) => b.instalados.find((i) => i.gameId === id),
  owned: () => b.propios,
  add: b.add,
}));

import * as ejecucion from '../../lib/juegos/ejecucion';
import * as pc from './pedidos';

const juego = (id: string, extra: Partial<EntradaCatalogo> = {}) =>
  ({ id, title: id.toUpperCase(), sizeBytes: 1000, comingSoon: false, platforms: ['linux-x64'], ...extra }) as EntradaCatalogo;
const CATALOGO = [
  juego('glaciar'),
  juego('pronto', { comingSoon: true }),
  juego('oculto', { unavailable: 'oculto' }),
  juego('windows', { platforms: ['windows'] }),
  juego('enorme', { sizeBytes: 50 * 1024 ** 3 }),
];

let enviados: MensajeComunidad[];
let p: PuenteFalso;
const respuestas = () => enviados.filter((m) => m.tipo === 'remoto_respuesta');
const pedir = (pedido: Record<string, unknown>) =>
  pc.manejarPedido({ tipo: 'remoto_pedido', pedido: { id: 'p1', accion: 'instalar', juego: { slug: 'glaciar' }, ...pedido } });
const cambiarDescargas = () => d.oyentes.forEach((f) => f());

beforeEach(() => {
  pc.reiniciarParaPruebas();
  localStorage.clear();
  ajustes.update({ instalacionesCelular: undefined, installDir: '/juegos' });
  fijarPlataforma('linux-x64');
  enviados = [];
  fijarSocketComunidad({ readyState: 1, send: (t) => enviados.push(JSON.parse(t)) });
  d.trabajos = [];
  b.instalados = [];
  b.propios = ['glaciar'];
  for (const f of [d.pause, d.resume, d.cancel, d.install, b.add]) f.mockReset();
  p = crearPuenteFalso({ comandos: { espacio_libre: () => null, nombre_equipo: () => 'mi-pc', mostrar_ventana: () => null, notificar: () => null } });
  window.__TARVELAN__ = p;
  redetectarPuente();
  pc.iniciar(() => CATALOGO);
});
afterEach(() => {
  vi.useRealTimers();
  fijarSocketComunidad(null);
});

describe('pause, resume and cancel from the phone', () => {
  it.each<[string, string, boolean, unknown, keyof typeof d | null]>([
    ['pausar pauses', 'pausar', true, { resultado: 'hecho' }, 'pause'],
    ['reanudar resumes', 'reanudar', true, { resultado: 'hecho' }, 'resume'],
    ['cancelar cancels', 'cancelar', true, { resultado: 'hecho' }, 'cancel'],
    ['an unknown action cancels nothing', 'borrar_todo', true, { resultado: 'error', mensaje: 'Acción desconocida.' }, null],
    ['an empty action cancels nothing', '', true, { resultado: 'error', mensaje: 'Acción desconocida.' }, null],
    ['no job', 'pausar', false, { resultado: 'error', mensaje: 'Esa descarga ya no está.' }, null],
  ])('%s', async (_, accion, hayTrabajo, respuesta, llamada) => {
    if (hayTrabajo) d.trabajos = [{ gameId: 'glaciar', phase: 'downloading' }];
    await pedir({ accion });
    expect(respuestas()).toEqual([{ tipo: 'remoto_respuesta', pedido: 'p1', ...(respuesta as object) }]);
    for (const f of ['pause', 'resume', 'cancel'] as const) {
      expect(d[f], f).toHaveBeenCalledTimes(f === llamada ? 1 : 0);
    }
  });

  it('a failing action answers its text, cut to 200 characters', async () => {
    d.trabajos = [{ gameId: 'glaciar', phase: 'downloading' }];
    d.pause.mockRejectedValue('x'.repeat(300));
    await pedir({ accion: 'pausar' });
    expect(respuestas()[0]).toEqual({ tipo: 'remoto_respuesta', pedido: 'p1', resultado: 'error', mensaje: 'x'.repeat(200) });
  });
});

describe('install requests', () => {
  const vincular = () => pc.vincular({ id: 'tel-1', nombre: 'Moto G' });
  const TEL = { celular: { id: 'tel-1', nombre: 'Moto G' } };
  it.each<[string, () => void, Record<string, unknown>, string, string | undefined]>([
    ['unknown game', () => {}, { juego: { slug: 'nada' } }, 'no_disponible', 'No hay versión para esta PC.'],
    ['coming soon', () => {}, { juego: { slug: 'pronto' } }, 'no_disponible', 'No hay versión para esta PC.'],
    ['unavailable', () => {}, { juego: { slug: 'oculto' } }, 'no_disponible', 'No hay versión para esta PC.'],
    ['not for this platform', () => {}, { juego: { slug: 'windows' } }, 'no_disponible', 'No hay versión para esta PC.'],
    ['jam version without the jams part', () => {}, { versionJam: true }, 'no_disponible', 'No hay versión de la jam para esta PC.'],
    ['installed', () => void (b.instalados = [{ gameId: 'glaciar' }]), {}, 'ya_instalado', undefined],
    [
      'installed with the same jam version',
      () => {
        b.instalados = [{ gameId: 'glaciar', versionFija: '0.9' }];
        pc.fijarJam({ version: () => '0.9', instalar: async () => {} });
      },
      { versionJam: true },
      'ya_instalado',
      undefined,
    ],
    ['downloading', () => void (d.trabajos = [{ gameId: 'glaciar', phase: 'paused' }]), {}, 'ya_instalado', 'Ya se está descargando.'],
    ['turned off', () => ajustes.update({ instalacionesCelular: 'desactivado' }), TEL, 'desactivado', undefined],
    ['not enough space', () => void (p.comandos.espacio_libre = () => 1024 ** 3), { juego: { slug: 'enorme' } }, 'sin_espacio', undefined],
  ])('%s', async (_, preparar, pedido, resultado, mensaje) => {
    preparar();
    await pedir(pedido);
    expect(respuestas()).toEqual([
      { tipo: 'remoto_respuesta', pedido: 'p1', resultado, ...(mensaje ? { mensaje } : {}) },
    ]);
    expect(pc.preguntaActual()).toBeNull();
    expect(d.install).not.toHaveBeenCalled();
  });

  it('a request that comes before the catalogue waits for it instead of answering that there is no version', async () => {
    pc.reiniciarParaPruebas();
    const pendiente = pedir({});
    await new Promise((r) => setTimeout(r, 10));
    expect(respuestas()).toEqual([]);
    b.instalados = [{ gameId: 'glaciar' }];
    pc.iniciar(() => CATALOGO);
    await pendiente;
    expect(respuestas()).toEqual([{ tipo: 'remoto_respuesta', pedido: 'p1', resultado: 'ya_instalado' }]);
  });

  it('space: the game plus 5 % or at least 200 MiB', () => {
    expect(pc.espacioNecesario(1000)).toBe(1000 + 200 * 1024 * 1024);
    expect(pc.espacioNecesario(10 * 1024 ** 3)).toBe(10 * 1024 ** 3 * 1.05);
  });

  it('a free space just above what is needed lets it through', async () => {
    p.comandos.espacio_libre = () => pc.espacioNecesario(1000);
    vincular();
    await pedir(TEL);
    expect(respuestas().map((r) => r.resultado)).toEqual(['aceptado']);
    expect(p.llamadasDe('espacio_libre')).toEqual([{ ruta: '/juegos' }]);
  });

  it.each<[string, string | undefined, boolean, Record<string, unknown>, 'confiar' | 'confirmar' | null]>([
    ['linked phone, no questions: installs at once', 'sin_preguntar', true, TEL, null],
    ['linked phone, always ask: confirm', 'preguntar', true, TEL, 'confirmar'],
    ['unknown phone, no questions: trust', 'sin_preguntar', false, TEL, 'confiar'],
    ['unknown phone, always ask: trust', 'preguntar', false, TEL, 'confiar'],
    ['no phone information: confirm', 'sin_preguntar', false, {}, 'confirmar'],
    ['a phone without id counts as none', undefined, false, { celular: { nombre: 'X' } }, 'confirmar'],
  ])('%s', async (_, modo, vinculado, pedido, tipo) => {
    ajustes.update({ instalacionesCelular: modo as never });
    if (vinculado) vincular();
    await pedir(pedido);
    expect(pc.preguntaActual()?.tipo ?? null).toBe(tipo);
    expect(d.install).toHaveBeenCalledTimes(tipo ? 0 : 1);
    expect(respuestas().map((r) => r.resultado)).toEqual(tipo ? [] : ['aceptado']);
  });

  it('a jam request for a game installed with another fixed version asks, and installs the jam version', async () => {
    const instalarJam = vi.fn(async () => {});
    pc.fijarJam({ version: () => '0.9', instalar: instalarJam });
    b.instalados = [{ gameId: 'glaciar', versionFija: '0.8' }];
    await pedir({ versionJam: true });
    expect(pc.preguntaActual()).toMatchObject({ tipo: 'confirmar', versionJam: true });
    await pc.aceptar();
    expect(instalarJam).toHaveBeenCalledWith(CATALOGO[0], '0.9');
    expect(d.install).not.toHaveBeenCalled();
  });

  it('accepting trust links the phone, adds the game to the library first and shows the notice for 15 s', async () => {
    vi.useFakeTimers();
    b.propios = [];
    await pedir(TEL);
    const orden: string[] = [];
    b.add.mockImplementation(async () => void orden.push('add'));
    d.install.mockImplementation(async () => void orden.push(`install:${respuestas().length}`));
    await pc.aceptar();
    expect(orden).toEqual(['add', 'install:1']);
    expect(respuestas()).toEqual([{ tipo: 'remoto_respuesta', pedido: 'p1', resultado: 'aceptado' }]);
    expect(pc.celulares()).toMatchObject([{ id: 'tel-1', nombre: 'Moto G' }]);
    expect(pc.instalandoAhora()).toEqual([{ pedido: 'p1', juego: 'glaciar', titulo: 'GLACIAR', celular: 'Moto G' }]);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(pc.instalandoAhora()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(pc.instalandoAhora()).toHaveLength(0);
  });

  it('accepting a confirmation installs without a notice; declining answers rechazado', async () => {
    await pedir({});
    await pc.aceptar();
    expect(d.install).toHaveBeenCalledTimes(1);
    expect(pc.instalandoAhora()).toEqual([]);
    await pedir({ id: 'p2' });
    pc.rechazar();
    expect(respuestas().map((r) => [r.pedido, r.resultado])).toEqual([
      ['p1', 'aceptado'],
      ['p2', 'rechazado'],
    ]);
  });

  it('an install that fails after acceptance answers the failure', async () => {
    d.install.mockImplementation(async () => void (d.trabajos = [{ gameId: 'glaciar', phase: 'error', error: 'Disco lleno' }]));
    await pedir({});
    await pc.aceptar();
    expect(respuestas().map((r) => [r.resultado, r.mensaje])).toEqual([
      ['aceptado', undefined],
      ['error', 'Disco lleno'],
    ]);
  });

  it('answered elsewhere clears the question silently; a newer request replaces it', async () => {
    await pedir({});
    await pedir({ id: 'p2', ...TEL });
    expect(pc.preguntaActual()).toMatchObject({ pedido: 'p2', tipo: 'confiar' });
    emitirComunidad({ tipo: 'remoto_resuelto', pedido: 'p1' });
    expect(pc.preguntaActual()?.pedido).toBe('p2');
    emitirComunidad({ tipo: 'remoto_resuelto', pedido: 'p2' });
    expect(pc.preguntaActual()).toBeNull();
    expect(respuestas()).toEqual([]);
  });

  it('the connection stopping drops the question', async () => {
    await pedir({});
    emitirComunidad({ tipo: '__detener' });
    expect(pc.preguntaActual()).toBeNull();
  });

  it.each([
    ['no game running: the window is shown', false, 'mostrar_ventana', undefined],
    ['a game running: a desktop notification', true, 'notificar', { titulo: 'Pedido desde tu celular', texto: conAislados('¿Confiar en tu celular ‹Moto G› para instalar juegos? Abrí Tarvelan para contestar.'), accion: 'pc' }],
  ])('%s', async (_, jugando, cmd, args) => {
    if (jugando) ejecucion.marcar('otro', 'Otro');
    await pedir(TEL);
    ejecucion.desmarcar('otro');
    expect(p.llamadasDe(cmd)).toEqual([args ?? undefined]);
  });

  it('cancelling from the notice closes it and cancels the job', async () => {
    pc.vincular({ id: 'tel-1', nombre: 'Moto G' });
    await pedir(TEL);
    await pc.cancelarInstalacion('p1');
    expect(pc.instalandoAhora()).toEqual([]);
    expect(d.cancel).toHaveBeenCalledWith('glaciar');
  });

  it('linked phones are kept per user', () => {
    pc.vincular({ id: 'a', nombre: 'A' });
    pc.vincular({ id: 'a', nombre: 'A2' });
    pc.vincular({ id: 'b', nombre: 'B' });
    expect(pc.celulares().map((c) => c.nombre)).toEqual(['A2', 'B']);
    expect(JSON.parse(localStorage.getItem('tarvelan.celulares.nadie')!)).toHaveLength(2);
    pc.quitar('a');
    expect(pc.celulares().map((c) => c.id)).toEqual(['b']);
  });
});

describe('reports to the phone', () => {
  const estados = () => enviados.filter((m) => m.tipo === 'remoto_estado');
  const trabajo = (gameId: string, extra: Partial<TrabajoDescarga> = {}): Partial<TrabajoDescarga> => ({
    gameId,
    title: gameId,
    phase: 'downloading',
    downloaded: 10.4,
    total: 100.6,
    speed: 5.5,
    version: '1.0',
    ...extra,
  });

  it('greets on listo with the computer, version and platform, then the status and waiting update notices', async () => {
    pc.avisarActualizacion('glaciar', '1.1.0');
    expect(enviados).toEqual([]);
    d.trabajos = [trabajo('glaciar'), trabajo('revision', { review: {} as never }), trabajo('auto', { automatica: true })];
    emitirComunidad({ tipo: 'listo' });
    await vi.waitFor(() => expect(enviados.length).toBe(3));
    expect(enviados).toEqual([
      { tipo: 'remoto_hola', nombre: 'mi-pc', version: '1.26.0', sistema: 'linux-x64' },
      {
        tipo: 'remoto_estado',
        descargas: [
          { juego: 'glaciar', titulo: 'glaciar', fase: 'downloading', bajado: 10, total: 101, velocidad: 6, automatica: false },
          { juego: 'auto', titulo: 'auto', fase: 'downloading', bajado: 10, total: 101, velocidad: 6, automatica: true },
        ],
      },
      { tipo: 'remoto_aviso', aviso: 'actualizacion', juego: 'glaciar', version: '1.1.0' },
    ]);
    pc.avisarActualizacion('brasas', '2.0');
    expect(enviados.at(-1)).toEqual({ tipo: 'remoto_aviso', aviso: 'actualizacion', juego: 'brasas', version: '2.0' });
  });

  it('outside the shell the computer is "Navegador"; at most 10 downloads', async () => {
    window.__TARVELAN__ = undefined;
    redetectarPuente();
    d.trabajos = Array.from({ length: 12 }, (_, i) => trabajo(`j${i}`));
    emitirComunidad({ tipo: 'listo' });
    await vi.waitFor(() => expect(estados()).toHaveLength(1));
    expect(enviados[0]).toMatchObject({ nombre: 'Navegador' });
    expect((estados()[0].descargas as unknown[]).length).toBe(10);
  });

  it('two changes 200 ms apart send one status at once and one 800 ms later; an unchanged list sends nothing', async () => {
    vi.useFakeTimers();
    d.trabajos = [trabajo('glaciar')];
    emitirComunidad({ tipo: 'listo' });
    await vi.advanceTimersByTimeAsync(0);
    expect(estados()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1500);
    d.trabajos = [trabajo('glaciar', { downloaded: 50 })];
    cambiarDescargas();
    expect(estados()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(200);
    d.trabajos = [trabajo('glaciar', { downloaded: 60 })];
    cambiarDescargas();
    expect(estados()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(799);
    expect(estados()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(estados()).toHaveLength(3);
    expect(estados()[2].descargas).toMatchObject([{ bajado: 60 }]);
    await vi.advanceTimersByTimeAsync(2000);
    cambiarDescargas();
    expect(estados()).toHaveLength(3);
  });

  it('a finished job is announced once, automatic and review jobs never', async () => {
    d.trabajos = [
      trabajo('glaciar', { phase: 'done' }),
      trabajo('auto', { phase: 'done', automatica: true }),
      trabajo('rev', { phase: 'done', review: {} as never }),
    ];
    cambiarDescargas();
    cambiarDescargas();
    expect(enviados.filter((m) => m.aviso === 'terminada')).toEqual([{ tipo: 'remoto_aviso', aviso: 'terminada', juego: 'glaciar' }]);
  });

  it('nothing is reported before listo nor after the connection stops', async () => {
    d.trabajos = [trabajo('glaciar')];
    cambiarDescargas();
    expect(estados()).toEqual([]);
    emitirComunidad({ tipo: 'listo' });
    await vi.waitFor(() => expect(estados()).toHaveLength(1));
    emitirComunidad({ tipo: '__detener' });
    d.trabajos = [trabajo('glaciar', { downloaded: 99 })];
    await new Promise((r) => setTimeout(r, 1100));
    cambiarDescargas();
    expect(estados()).toHaveLength(1);
  });
});
