import { beforeEach, describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso } from './puente-falso';

const SESION = { token: 't1', refreshToken: 'r1', user: { id: 'u1', username: 'ana' } };

async function enShell(seguro = new Map<string, string>()) {
  const p = crearPuenteFalso({ seguro });
  window.__TARVELAN__ = p;
  vi.resetModules();
  const sesion = await import('./sesion');
  return { p, sesion };
}

beforeEach(() => vi.restoreAllMocks());

describe('session store inside the shell', () => {
  it('persists through the secure store and tells every window', async () => {
    const { p, sesion } = await enShell();
    await sesion.set(SESION as never);
    expect(JSON.parse(p.seguro.get('sesion')!)).toEqual(SESION);
    expect(p.llamadasDe('emit:sesion-cambio')).toEqual([null]);
    expect(localStorage.getItem('tarvelan.session')).toBeNull();
    await sesion.set(null);
    expect(p.seguro.has('sesion')).toBe(false);
  });

  it('moves a session left in local storage into an empty secure store and removes the key', async () => {
    localStorage.setItem('tarvelan.session', JSON.stringify(SESION));
    const { p, sesion } = await enShell();
    expect(await sesion.cargar()).toEqual(SESION);
    expect(JSON.parse(p.seguro.get('sesion')!)).toEqual(SESION);
    expect(localStorage.getItem('tarvelan.session')).toBeNull();
  });

  it('keeps the secure store session over a stale local one', async () => {
    localStorage.setItem('tarvelan.session', JSON.stringify({ ...SESION, token: 'viejo' }));
    const { sesion } = await enShell(new Map([['sesion', JSON.stringify(SESION)]]));
    expect((await sesion.cargar())!.token).toBe('t1');
    expect(localStorage.getItem('tarvelan.session')).toBeNull();
  });

  it.each([
    ['unreadable value', 'no es json'],
    ['wrong shape', JSON.stringify({ hola: 1 })],
  ])('%s reads as no session', async (_, valor) => {
    const { sesion } = await enShell(new Map([['sesion', valor]]));
    expect(await sesion.cargar()).toBeNull();
  });

  it('a failing secure store reads as no session and a failed write only logs', async () => {
    const { p, sesion } = await enShell();
    p.comandos.seguro_leer = () => Promise.reject(new Error('llavero bloqueado'));
    p.comandos.seguro_guardar = () => Promise.reject('sin llavero');
    const aviso = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await sesion.cargar()).toBeNull();
    await sesion.set(SESION as never);
    expect(sesion.get()).toEqual(SESION);
    expect(aviso).toHaveBeenCalledWith('[Tarvelan] No se pudo guardar la sesión en el almacén seguro:', 'sin llavero');
  });

  it('a lost store key is told once, in the player\'s language, when a sign-in cannot be kept', async () => {
    for (const idioma of ['es', 'en'] as const) {
      localStorage.setItem('tarvelan.settings', JSON.stringify({ language: idioma }));
      const { p, sesion } = await enShell();
      const avisos = await import('./avisos');
      const error = 'No se encontró la clave del almacén seguro y hay datos cifrados que dependen de ella';
      p.comandos.seguro_leer = () => Promise.reject(error);
      p.comandos.seguro_guardar = () => Promise.reject(error);
      vi.spyOn(console, 'warn').mockImplementation(() => {});
      expect(await sesion.cargar()).toBeNull();
      expect(avisos.avisos()).toEqual([]);
      await sesion.set(SESION as never);
      await sesion.set(null);
      await sesion.set(SESION as never);
      const textos = avisos.avisos().map((a) => [a.tipo, a.texto]);
      expect(textos).toHaveLength(1);
      expect(textos[0][0]).toBe('alerta');
      expect(textos[0][1]).toMatch(idioma === 'es' ? /^Tarvelan no va a recordar tu sesión: .*llavero/ : /^Tarvelan will not remember your session: .*keyring/);
      // Any other failure of the store only logs, as before.
      const otro = await enShell();
      const avisosOtro = await import('./avisos');
      otro.p.comandos.seguro_guardar = () => Promise.reject('sin llavero');
      await otro.sesion.set(SESION as never);
      expect(avisosOtro.avisos()).toEqual([]);
    }
    localStorage.removeItem('tarvelan.settings');
  });

  it('a store that cannot be read keeps the session when a window says it changed', async () => {
    const { p, sesion } = await enShell();
    const error = 'No se encontró la clave del almacén seguro y hay datos cifrados que dependen de ella';
    p.comandos.seguro_leer = () => Promise.reject(error);
    p.comandos.seguro_guardar = () => Promise.reject(error);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await sesion.cargar()).toBeNull();
    await sesion.set(SESION as never);
    // The shell hands a page's own "sesion-cambio" back to it as well.
    p.disparar('sesion-cambio', null);
    await new Promise((r) => setTimeout(r, 10));
    expect(sesion.get()).toEqual(SESION);
  });

  it.each([
    ['a sign-in', SESION, null],
    ['a sign-out', null, SESION],
  ])('a load that ends after the page rendered does not undo %s made meanwhile', async (_, hecho, guardado) => {
    const { p, sesion } = await enShell();
    // The first read hangs on a locked keyring; the retry answers and the page renders.
    let soltar: (v: string | null) => void = () => {};
    const leer = p.comandos.seguro_leer;
    p.comandos.seguro_leer = () => new Promise((r) => (soltar = r));
    const primera = sesion.cargar();
    p.comandos.seguro_leer = leer;
    await sesion.cargar();
    await sesion.set(hecho as never);
    soltar(guardado ? JSON.stringify(guardado) : null);
    await primera;
    expect(sesion.get()).toEqual(hecho);
  });

  it('"sesion-cambio" from the other window reloads, and notifies only on a real change', async () => {
    const { p, sesion } = await enShell();
    await sesion.cargar();
    const avisos = vi.fn();
    sesion.alCambiar(avisos);
    p.seguro.set('sesion', JSON.stringify(SESION));
    p.disparar('sesion-cambio', null);
    await vi.waitFor(() => expect(sesion.get()).toEqual(SESION));
    expect(avisos).toHaveBeenCalledTimes(1);
    p.disparar('sesion-cambio', null);
    await new Promise((r) => setTimeout(r, 10));
    expect(avisos).toHaveBeenCalledTimes(1);
  });
});

describe('bridge', () => {
  it('rejects with plain strings, coercing Error objects', async () => {
    const { p } = await enShell();
    p.comandos.roto = () => Promise.reject(new Error('falló'));
    const puente = await import('./puente');
    await expect(puente.invoke('roto')).rejects.toBe('falló');
    await expect(puente.invoke('no_existe')).rejects.toBe('Command no_existe not found');
    await expect(puente.invoke('marco:ventana|fijar_tamano')).rejects.toBe(
      'Command marco:ventana|fijar_tamano not allowed by ACL',
    );
  });

  it('listen hands the payload wrapped; unlisten stops it', async () => {
    const { p } = await enShell();
    const puente = await import('./puente');
    const h = vi.fn();
    const quitar = await puente.listen('bandeja', h);
    p.disparar('bandeja', 'salir');
    quitar();
    p.disparar('bandeja', 'otra');
    expect(h.mock.calls).toEqual([[{ payload: 'salir' }]]);
  });

  it('outside the shell every operation takes its fallback', async () => {
    vi.resetModules();
    const puente = await import('./puente');
    expect(puente.enShell()).toBe(false);
    expect(puente.ventanaActual()).toBeNull();
    expect(await puente.unirRuta(['C:', 'Juegos', 'x'])).toBe('C:\\Juegos\\x');
    const quitar = await puente.listen('x', () => {});
    expect(quitar()).toBeUndefined();
    await expect(puente.emit('x')).resolves.toBeUndefined();
    await expect(puente.invoke('seguro_leer')).rejects.toEqual(expect.any(String));
  });
});
