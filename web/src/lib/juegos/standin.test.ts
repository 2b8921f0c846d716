// The catalogue, library, install manager and installation service against the stand-in server's
// real routes, over the fake bridge's install commands.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { iniciarStandin, type Standin } from '../../prueba/standin';
import { crearPuenteFalso } from '../puente-falso';

let sb: Standin;

beforeAll(async () => {
  sb = await iniciarStandin();
});
afterAll(() => sb.s.cerrar());
beforeEach(async () => {
  await sb.control('reiniciar');
});

async function preparar() {
  const puente = crearPuenteFalso();
  puente.instalador.pasoMs = 5;
  puente.instalador.duracionMs = 40;
  puente.instalador.pasoVerificacionMs = 1;
  window.__TARVELAN__ = puente;
  vi.stubEnv('VITE_API_BASE', sb.base + '/');
  vi.resetModules();
  (await import('../plataforma')).fijarPlataforma('linux-x64');
  const cuenta = await import('../../features/cuenta/servicio');
  await cuenta.login('demo@tarvelan.test', 'demo1234');
  return {
    puente,
    catalogo: await import('./catalogo'),
    biblioteca: await import('./biblioteca'),
    descargas: await import('./descargas'),
    servicio: await import('../../features/biblioteca/instalacion'),
  };
}

const planes = () => sb.registro().filter((e) => e.metodo === 'POST' && e.ruta.endsWith('/download-urls'));

// The first request builds every game's files (zstd runs), which takes a while on a busy machine.
describe('against the stand-in server', { timeout: 30_000 }, () => {
  it('lists the store with the hidden and removed games the user owns; the library knows the developer title', async () => {
    const c = await preparar();
    const lista = await c.catalogo.list();
    const porId = new Map(lista.map((e) => [e.id, e]));
    expect(porId.get('ciudad-sumergida')?.unavailable).toBe('oculto');
    expect(porId.get('refugio-austral')?.unavailable).toBe('eliminado');
    expect(c.catalogo.cabeEnEstaPc(porId.get('forja-de-titanes')!)).toBe(false);
    expect(c.catalogo.cabeEnEstaPc(porId.get('glaciar-eterno')!)).toBe(true);
    await c.biblioteca.refresh();
    expect(c.biblioteca.owned()).toHaveLength(7);
    expect(c.biblioteca.esPropio('ciudad-sumergida')).toBe(true);
  });

  it('installs a game through three expired plans, then verifies and repairs one damaged file', async () => {
    const c = await preparar();
    const juego = (await c.catalogo.list()).find((e) => e.id === 'glaciar-eterno')!;
    await sb.control('urls', { vencerProximos: 3 });
    await c.descargas.install(juego);
    expect(c.descargas.get('glaciar-eterno')).toMatchObject({ phase: 'done' });
    expect(planes()).toHaveLength(4);
    const instalado = c.biblioteca.isInstalled('glaciar-eterno')!;
    expect(instalado).toMatchObject({
      installDir: '/home/demo/.local/share/Tarvelan Games/Juegos/glaciar-eterno',
      exePath: '/home/demo/.local/share/Tarvelan Games/Juegos/glaciar-eterno/bin/glaciar-eterno.sh',
    });
    expect(instalado.savesDir).toMatch(/^\/home\/demo\/\.local\/share\/.+/);
    await vi.waitFor(async () => {
      const hechas = await (await sb.control('descargas', undefined, 'GET')).json();
      expect(hechas).toHaveLength(1);
    });

    const dir = instalado.installDir;
    const [primero] = c.puente.instalador.carpetas.get(dir)!.archivos.keys();
    c.puente.instalador.danar(dir, primero);
    await c.servicio.verificar(juego, instalado);
    expect(c.servicio.verificacion()).toMatchObject({ fase: 'listo', malos: [primero] });
    expect(planes().at(-1)!.cuerpo).toEqual({ paths: [primero] });
  });

  it('a fourth expired plan ends the job with the URL_VENCIDA text', async () => {
    const c = await preparar();
    const juego = (await c.catalogo.list()).find((e) => e.id === 'brasas-del-sur')!;
    await sb.control('urls', { vencidas: true });
    await c.descargas.install(juego);
    expect(c.descargas.get('brasas-del-sur')?.error).toMatch(/^URL_VENCIDA/);
    expect(planes()).toHaveLength(4);
  });
});
