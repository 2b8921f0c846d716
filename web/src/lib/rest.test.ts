import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { iniciarStandin, type Standin } from '../prueba/standin';

let sb: Standin;

beforeAll(async () => {
  sb = await iniciarStandin();
});
afterAll(() => sb.s.cerrar());

// Fresh module instances bound to the stand-in's address.
async function modulos() {
  vi.stubEnv('VITE_API_BASE', sb.base + '/');
  vi.resetModules();
  const rest = await import('./rest');
  const sesion = await import('./sesion');
  const conectividad = await import('./conectividad');
  const cuenta = await import('../features/cuenta/servicio');
  return { rest, sesion, conectividad, cuenta };
}

const rutas = (metodo: string, ruta: string) => sb.registro().filter((e) => e.metodo === metodo && e.ruta === ruta);

beforeEach(async () => {
  await sb.control('reiniciar');
});

describe('REST helper', () => {
  it('sends the bearer and launcher headers and the JSON content type only with a body', async () => {
    const { rest, cuenta } = await modulos();
    await cuenta.login('demo@tarvelan.test', 'demo1234');
    await rest.pedir('/me');
    const [yo] = rutas('GET', '/me');
    expect(yo.cabeceras.authorization).toMatch(/^Bearer [0-9a-f]{48}$/);
    expect(yo.cabeceras.launcher).toBe('1.26.0');
    expect(yo.cabeceras.contentType).toBeNull();
    // The server's texts come in the page's language.
    expect(yo.cabeceras.idioma).toBe('es-AR');
    const [ingreso] = rutas('POST', '/auth/login');
    expect(ingreso.cabeceras.contentType).toBe('application/json');
  });

  it('turns a failure into the API error shape', async () => {
    const { rest } = await modulos();
    await sb.control('fallas', { ruta: '/games', estado: 418, veces: 1, cuerpo: { error: 'tetera', message: 'Soy una tetera' } });
    await expect(rest.pedir('/games')).rejects.toMatchObject({
      status: 418,
      message: 'Soy una tetera',
      code: 'tetera',
      data: { error: 'tetera', message: 'Soy una tetera' },
    });
    await sb.control('fallas', { ruta: '/games', estado: 500, cuerpo: { error: 7 } });
    const e = (await rest.pedir('/games').catch((x) => x)) as InstanceType<typeof rest.ApiError>;
    expect(e).toBeInstanceOf(rest.ApiError);
    expect(e.code).toBeUndefined();
    expect(e.message).toBe('Internal Server Error');
  });

  it('a closed connection is status 0 "sin_conexion" and probes the server', async () => {
    const { rest } = await modulos();
    await sb.control('fallas', { ruta: '/games', cerrar: true, veces: 1 });
    await expect(rest.pedir('/games')).rejects.toMatchObject({ status: 0, code: 'sin_conexion' });
    await vi.waitFor(() => expect(rutas('GET', '/health')).toHaveLength(1));
  });

  it('two requests failing with 401 at once cause one refresh and two retries', async () => {
    const { rest, cuenta, sesion } = await modulos();
    await cuenta.login('demo@tarvelan.test', 'demo1234');
    const primera = sesion.get()!;
    await sb.control('tokens/vencer');
    const [a, b] = await Promise.all([rest.pedir<{ id: string }>('/me'), rest.pedir<unknown[]>('/library')]);
    expect(a.id).toBe('u-demo');
    expect(Array.isArray(b)).toBe(true);
    expect(rutas('POST', '/auth/refresh')).toHaveLength(1);
    expect(rutas('GET', '/me').map((e) => e.status)).toEqual([401, 200]);
    expect(rutas('GET', '/library').map((e) => e.status)).toEqual([401, 200]);
    expect(sesion.get()!.token).not.toBe(primera.token);
    // The refresh call carries only the content type.
    expect(rutas('POST', '/auth/refresh')[0].cabeceras).toMatchObject({ authorization: null, launcher: null });
  });

  it('a 401 after a successful refresh and retry signs the user out', async () => {
    const { rest, cuenta, sesion } = await modulos();
    await cuenta.login('demo@tarvelan.test', 'demo1234');
    await sb.control('tokens/vencer');
    await sb.control('fallas', { ruta: '/me', metodo: 'GET', estado: 401, veces: 2 });
    await expect(rest.pedir('/me')).rejects.toMatchObject({ status: 401, message: 'La sesión venció; volvé a ingresar.' });
    expect(rutas('POST', '/auth/refresh')).toHaveLength(1);
    expect(sesion.get()).toBeNull();
  });

  it('a 401 on /auth/login never refreshes', async () => {
    const { cuenta } = await modulos();
    await cuenta.login('demo@tarvelan.test', 'demo1234');
    await expect(cuenta.login('demo@tarvelan.test', 'mala-clave')).rejects.toMatchObject({
      status: 401,
      message: 'Correo o contraseña incorrectos.',
    });
    expect(rutas('POST', '/auth/refresh')).toHaveLength(0);
  });

  it('a refresh that fails signs out with the expired message', async () => {
    const { rest, cuenta, sesion } = await modulos();
    await cuenta.login('demo@tarvelan.test', 'demo1234');
    await sb.control('tokens/vencer');
    await sb.control('fallas', { ruta: '/auth/refresh', estado: 500 });
    await expect(rest.pedir('/me')).rejects.toMatchObject({ status: 401 });
    expect(sesion.get()).toBeNull();
  });

  it('while offline every call fails at once without touching the network', async () => {
    const { rest, conectividad } = await modulos();
    conectividad.pasarSinConexion();
    await sb.control('registro', undefined, 'DELETE');
    await expect(rest.pedir('/games')).rejects.toMatchObject({
      status: 0,
      code: 'sin_conexion',
      message: 'Modo sin conexión: esto necesita Internet.',
    });
    expect(sb.registro()).toHaveLength(0);
    conectividad.reiniciarParaPruebas();
  });
});

describe('account service', () => {
  it('sends the email trimmed and lower-cased with the device fields', async () => {
    const { cuenta } = await modulos();
    await cuenta.login('  DEMO@Tarvelan.TEST ', 'demo1234');
    const [r] = rutas('POST', '/auth/login');
    expect(r.cuerpo).toMatchObject({ email: 'demo@tarvelan.test', dispositivo: expect.stringMatching(/^Launcher en /) });
    expect(r.cuerpo).not.toHaveProperty('confianza');
  });

  it('refuses bad input before any request', async () => {
    const { cuenta } = await modulos();
    await expect(cuenta.register('ab', 'x@y.z', '12345678', true)).rejects.toThrow(
      'El usuario debe tener de 3 a 32 letras, números o _.',
    );
    expect(sb.registro()).toHaveLength(0);
  });

  it('a 403 without "requiere_2fa" is a plain error, with it a challenge', async () => {
    const { cuenta } = await modulos();
    await sb.control('fallas', { ruta: '/auth/login', estado: 403, veces: 1, cuerpo: { message: 'Cuenta suspendida.' } });
    const e = await cuenta.login('demo@tarvelan.test', 'demo1234').catch((x) => x);
    expect(e).not.toBeInstanceOf(cuenta.DesafioDosPasos);
    expect(e.message).toBe('Cuenta suspendida.');
    const d = await cuenta.login('dospasos@tarvelan.test', 'demo1234').catch((x) => x);
    expect(d).toBeInstanceOf(cuenta.DesafioDosPasos);
    expect(d.desafio).toMatch(/^[0-9a-f]+$/);
  });

  it('a two-step answer with "confianza" stores it and the next sign-in sends it; without it nothing changes', async () => {
    const { cuenta, sesion } = await modulos();
    const { codigoTotp } = await import('../../../tools/standin/totp.mjs');
    const { DOSPASOS_SECRETO } = await import('../../../tools/standin/datos.mjs');
    localStorage.setItem('tarvelan.confianza', JSON.stringify('previo'));
    let d = await cuenta.login('dospasos@tarvelan.test', 'demo1234').catch((x) => x);
    await cuenta.verificarDosPasos(d.desafio, { codigo: codigoTotp(DOSPASOS_SECRETO) }, false);
    expect(JSON.parse(localStorage.getItem('tarvelan.confianza')!)).toBe('previo');
    expect(sesion.get()!.user.username).toBe('dospasos');
    expect(sesion.get()).not.toHaveProperty('confianza');

    d = await cuenta.login('dospasos@tarvelan.test', 'demo1234').catch((x) => x);
    await cuenta.verificarDosPasos(d.desafio, { recuperacion: 'AAAAA-11111' }, true);
    const token = JSON.parse(localStorage.getItem('tarvelan.confianza')!);
    expect(token).toMatch(/^[0-9a-f]{48}$/);
    await cuenta.login('dospasos@tarvelan.test', 'demo1234');
    expect(rutas('POST', '/auth/login').at(-1)!.cuerpo).toMatchObject({ confianza: token });
  });

  it('refreshMe merges /me into the user; logout drops the session even when the server fails', async () => {
    const { cuenta, sesion } = await modulos();
    await cuenta.login('demo@tarvelan.test', 'demo1234');
    await sesion.set({ ...sesion.get()!, user: { ...sesion.get()!.user, level: 1, extra: 'x' } });
    await cuenta.refreshMe();
    expect(sesion.get()!.user).toMatchObject({ level: 7, extra: 'x' });
    await sb.control('fallas', { ruta: '/auth/logout', cerrar: true });
    await cuenta.logout();
    expect(sesion.get()).toBeNull();
    expect(cuenta.sesionActual()).toBeNull();
  });

  it('ignores demonstration sessions', async () => {
    const { cuenta, sesion } = await modulos();
    await sesion.set({ token: 'mock-1', user: { id: 'x' } as never });
    expect(cuenta.sesionActual()).toBeNull();
  });
});
