import { describe, expect, it } from 'vitest';
import { usarApi, type ApiPrueba, type Pedido } from '../../prueba/api';
import type { EventoCola } from './cola';
import { cargar } from './prueba';

let api: ApiPrueba;
usarApi((a) => (api = a));

const eventos = (n: number, juego = 'g'): EventoCola[] =>
  Array.from({ length: n }, (_, i) => ({ id: `e${i}`, tipo: 'logro', juego, codigo: `c${i}`, ocurridoEn: '2026-01-01T00:00:00.000Z' }));

const cuerpoDe = (p: Pedido) => (p.cuerpo as { eventos: EventoCola[] }).eventos;

/** A server that takes every event it gets and counts one achievement and 60 s per event. */
const tomarTodo = (p: Pedido) => {
  const ev = cuerpoDe(p);
  return { cuerpo: { resultados: ev.map((e) => ({ id: e.id, ok: true })), logros: ev.length, segundos: 60 * ev.length, avatares: [] } };
};

describe('queue storage', () => {
  it('an achievement is stored once per game and code, in the secure store', async () => {
    const m = await cargar(api);
    expect(await m.cola.logro('g', 'a')).toBe(true);
    expect(await m.cola.logro('g', 'a')).toBe(false);
    expect(await m.cola.logro('h', 'a')).toBe(true);
    const guardado = JSON.parse(m.puente!.seguro.get('cola-sin-conexion')!);
    expect(guardado.map((e: EventoCola) => [e.tipo, e.juego])).toEqual([['logro', 'g'], ['logro', 'h']]);
    expect(guardado[0].id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('a session under one second queues nothing; otherwise start = end minus the seconds', async () => {
    const m = await cargar(api);
    expect(await m.cola.sesion('g', 0)).toBe(false);
    expect(await m.cola.sesion('g', 0.5)).toBe(false);
    expect(await m.cola.sesion('g', 90)).toBe(true);
    const [e] = (await m.cola.pendientes()) as Extract<EventoCola, { tipo: 'sesion' }>[];
    expect(Date.parse(e.fin) - Date.parse(e.inicio)).toBe(90_000);
  });

  it.each([
    ['missing', undefined],
    ['not JSON', '{roto'],
    ['not a list', '{"a":1}'],
  ])('a %s datum reads as an empty queue', async (_, valor) => {
    const m = await cargar(api);
    if (valor !== undefined) m.puente!.seguro.set('cola-sin-conexion', valor);
    expect(await m.cola.pendientes()).toEqual([]);
  });

  it('a failed write reaches the caller and the chain goes on', async () => {
    let fallar = true;
    const m = await cargar(api, {
      comandos: {
        seguro_guardar: () => {
          if (fallar) throw 'No se pudo guardar';
          return null;
        },
      },
    });
    await expect(m.cola.logro('g', 'a')).rejects.toBe('No se pudo guardar');
    fallar = false;
    expect(await m.cola.logro('g', 'b')).toBe(true);
  });

  it('a queue that cannot be read is never written over; new events wait in memory and join it later', async () => {
    let legible = false;
    const m = await cargar(api, {
      comandos: {
        seguro_leer: () => {
          if (!legible) throw 'llavero bloqueado';
          return JSON.stringify(eventos(2, 'viejo'));
        },
      },
    });
    const guardar = () => m.puente!.llamadasDe('seguro_guardar').filter((a) => (a as { nombre: string }).nombre === 'cola-sin-conexion');
    expect(await m.cola.logro('g', 'a')).toBe(true);
    expect(await m.cola.logro('g', 'a')).toBe(false);
    expect(await m.cola.sesion('g', 30)).toBe(true);
    expect(guardar()).toEqual([]);
    // A run that cannot read sends nothing and keeps the events.
    expect(await m.cola.sincronizar()).toBeNull();
    expect(api.pedidos('POST', '/sincronizar/sin-conexion')).toEqual([]);
    expect((await m.cola.pendientes()).map((e) => e.juego)).toEqual(['g', 'g']);

    legible = true;
    expect(await m.cola.logro('h', 'b')).toBe(true);
    const escrito: EventoCola[] = JSON.parse((guardar().at(-1) as { valor: string }).valor);
    expect(escrito.map((e) => [e.tipo, e.juego])).toEqual([
      ['logro', 'viejo'],
      ['logro', 'viejo'],
      ['logro', 'g'],
      ['sesion', 'g'],
      ['logro', 'h'],
    ]);
  });

  it('events held in memory go out with the next synchronisation once the queue reads again', async () => {
    let legible = false;
    const m = await cargar(api, {
      comandos: {
        seguro_leer: () => {
          if (!legible) throw 'llavero bloqueado';
          return m.puente!.seguro.get('cola-sin-conexion') ?? null;
        },
      },
    });
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(1, 'viejo')));
    await m.cola.logro('g', 'a');
    legible = true;
    api.fijar('POST /sincronizar/sin-conexion', tomarTodo);
    expect((await m.cola.sincronizar())?.logros).toBe(2);
    expect(cuerpoDe(api.pedidos('POST', '/sincronizar/sin-conexion')[0]).map((e) => e.juego)).toEqual(['viejo', 'g']);
    expect(await m.cola.pendientes()).toEqual([]);
  });

  it('concurrent additions all land (one serial chain)', async () => {
    const m = await cargar(api);
    await Promise.all([m.cola.logro('g', 'a'), m.cola.sesion('g', 5), m.cola.logro('g', 'b'), m.cola.logro('g', 'a')]);
    expect((await m.cola.pendientes()).length).toBe(3);
  });

  it('outside the shell it lives in local storage', async () => {
    const m = await cargar(api, { navegador: true });
    await m.cola.logro('g', 'a');
    expect(JSON.parse(localStorage.getItem('tarvelan.cola')!)).toHaveLength(1);
  });
});

describe('synchronisation', () => {
  it('450 events go in requests of 200, 200 and 50, oldest first, and the totals add up', async () => {
    const m = await cargar(api);
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(450)));
    api.fijar('POST /sincronizar/sin-conexion', (p) => {
      const r = tomarTodo(p);
      return { cuerpo: { ...r.cuerpo, avatares: [{ id: `av${cuerpoDe(p).length}` }] } };
    });
    const r = await m.cola.sincronizar();
    const pedidos = api.pedidos('POST', '/sincronizar/sin-conexion');
    expect(pedidos.map((p) => cuerpoDe(p).length)).toEqual([200, 200, 50]);
    expect(cuerpoDe(pedidos[1])[0].id).toBe('e200');
    expect(r).toMatchObject({ logros: 450, segundos: 27_000, avatares: [{ id: 'av200' }, { id: 'av200' }, { id: 'av50' }] });
    expect(r!.resultados).toHaveLength(450);
    expect(await m.cola.pendientes()).toEqual([]);
  });

  it('partial results leave the rest; an empty result list ends the run', async () => {
    const m = await cargar(api);
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(5)));
    let n = 0;
    api.fijar('POST /sincronizar/sin-conexion', () => ({
      cuerpo: n++ === 0 ? { resultados: [{ id: 'e1' }, { id: 'e3' }, { id: 'otro' }], logros: 2 } : { resultados: [] },
    }));
    const r = await m.cola.sincronizar();
    expect(n).toBe(2);
    expect(r).toEqual({ resultados: [{ id: 'e1' }, { id: 'e3' }, { id: 'otro' }], logros: 2, segundos: 0, avatares: [] });
    expect((await m.cola.pendientes()).map((e) => e.id)).toEqual(['e0', 'e2', 'e4']);
  });

  it('events queued while a request is out stay in the queue', async () => {
    const m = await cargar(api);
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(2)));
    let primero = true;
    api.fijar('POST /sincronizar/sin-conexion', async (p) => {
      if (primero) {
        primero = false;
        await m.cola.logro('nuevo', 'x');
        return tomarTodo(p);
      }
      return { cuerpo: { resultados: [] } };
    });
    await m.cola.sincronizar();
    const quedan = await m.cola.pendientes();
    expect(quedan.map((e) => e.juego)).toEqual(['nuevo']);
  });

  it('at most 20 requests a run', async () => {
    const m = await cargar(api);
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(30)));
    // Takes one event each time: the queue would need 30 rounds.
    api.fijar('POST /sincronizar/sin-conexion', (p) => ({ cuerpo: { resultados: [{ id: cuerpoDe(p)[0].id }], segundos: 1 } }));
    const r = await m.cola.sincronizar();
    expect(api.pedidos('POST', '/sincronizar/sin-conexion')).toHaveLength(20);
    expect(r!.segundos).toBe(20);
    expect(await m.cola.pendientes()).toHaveLength(10);
  });

  it.each<[string, boolean, number | null]>([
    ['a failure on the first request gives null', false, null],
    ['a failure after some results gives what was taken', true, 200],
  ])('%s and keeps the rest', async (_, unaVez, tomados) => {
    const m = await cargar(api);
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(300)));
    let n = 0;
    api.fijar('POST /sincronizar/sin-conexion', (p) => (unaVez && n++ === 0 ? tomarTodo(p) : { estado: 500, cuerpo: { message: 'caído' } }));
    const r = await m.cola.sincronizar();
    expect(r === null ? null : r.resultados.length).toBe(tomados);
    expect(await m.cola.pendientes()).toHaveLength(300 - (tomados ?? 0));
  });

  it('an empty queue sends nothing; a second call during a run shares it', async () => {
    const m = await cargar(api);
    expect(await m.cola.sincronizar()).toEqual({ resultados: [], logros: 0, segundos: 0, avatares: [] });
    expect(api.pedidos('POST', '/sincronizar/')).toEqual([]);
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(3)));
    api.fijar('POST /sincronizar/sin-conexion', tomarTodo);
    const a = m.cola.sincronizar();
    const b = m.cola.sincronizar();
    expect(a).toBe(b);
    await a;
    expect(api.pedidos('POST', '/sincronizar/sin-conexion')).toHaveLength(1);
  });

  it('back online: the synced toast with hours to one decimal, and avatars re-checked', async () => {
    const m = await cargar(api);
    const notif = await import('../notificaciones/ganchos');
    let revisados = 0;
    notif.fijarGanchos({ revisarAvatares: () => revisados++ });
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(2)));
    api.fijar('POST /sincronizar/sin-conexion', (p) => ({
      cuerpo: { resultados: cuerpoDe(p).map((e) => ({ id: e.id })), logros: 2, segundos: 5400 },
    }));
    // The library's achievement list listens for unlocks: achievements added by a sync count.
    const { toastsLogro } = await import('../notificaciones/logros');
    let listas = 0;
    toastsLogro.alCambiar(() => listas++);
    await m.sesiones.sincronizarYAvisar(() => 'Se sumaron {l} logro(s) y {h} h.');
    expect(m.avisos.avisos().map((a) => [a.tipo, a.texto])).toEqual([['ok', 'Se sumaron 2 logro(s) y 1,5 h.']]);
    expect(revisados).toBe(1);
    expect(listas).toBe(1);
    // Nothing added: no toast, no reload.
    await m.sesiones.sincronizarYAvisar(() => 'x');
    expect(m.avisos.avisos()).toHaveLength(1);
    expect(listas).toBe(1);
    // A short spell that adds minutes but neither a tenth of an hour nor an achievement: no toast.
    for (const segundos of [1, 179]) {
      m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(1)));
      api.fijar('POST /sincronizar/sin-conexion', (p) => ({ cuerpo: { resultados: cuerpoDe(p).map((e) => ({ id: e.id })), logros: 0, segundos } }));
      await m.sesiones.sincronizarYAvisar(() => '{l} y {h} h');
    }
    expect(m.avisos.avisos()).toHaveLength(1);
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(1)));
    api.fijar('POST /sincronizar/sin-conexion', (p) => ({ cuerpo: { resultados: cuerpoDe(p).map((e) => ({ id: e.id })), logros: 0, segundos: 180 } }));
    await m.sesiones.sincronizarYAvisar(() => '{l} y {h} h');
    expect(m.avisos.avisos().at(-1)?.texto).toBe('0 y 0,1 h');
    api.fijar('POST /sincronizar/sin-conexion', (p) => ({
      cuerpo: { resultados: cuerpoDe(p).map((e) => ({ id: e.id })), logros: 2, segundos: 5400 },
    }));
    // English takes the decimal point.
    m.ajustes.update({ language: 'en' });
    m.puente!.seguro.set('cola-sin-conexion', JSON.stringify(eventos(1)));
    await m.sesiones.sincronizarYAvisar(() => '{l} and {h} h');
    expect(m.avisos.avisos().at(-1)?.texto).toBe('2 and 1.5 h');
  });
});
