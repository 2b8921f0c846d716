import { describe, expect, it, vi } from 'vitest';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import { crearPuenteFalso } from '../../lib/puente-falso';

let api: ApiPrueba;
usarApi((a) => (api = a));

async function preparar(conPuente: boolean) {
  const puente = crearPuenteFalso();
  if (conPuente) window.__TARVELAN__ = puente;
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  (await import('../../lib/puente')).redetectarPuente();
  return { puente, subida: await import('./subida') };
}

const anunciar = () =>
  api.fijar('POST /comunidad/adjuntos', {
    cuerpo: { id: 'adj-1', subida: { url: `${api.base}/put/adj-1`, contentType: 'text/plain' }, miniatura: null },
  });

describe('attachment upload', () => {
  it.each([true, false])('announces the file, then PUTs its bytes (inside the shell: %s)', async (shell) => {
    const { puente, subida } = await preparar(shell);
    anunciar();
    const recibidos: unknown[] = [];
    api.fijar('PUT /put/adj-1', (p) => (recibidos.push(p.cuerpo), { estado: 200 }));
    const id = await subida.subirAdjunto({ para: 'u-martin' }, new File(['hola mundo'], 'notas.txt', { type: 'text/plain' }));
    expect(id).toBe('adj-1');
    expect(api.pedidos('POST', '/comunidad/adjuntos')[0].cuerpo).toEqual({
      destino: { para: 'u-martin' },
      tipo: 'archivo',
      nombre: 'notas.txt',
      mime: 'text/plain',
      bytes: 10,
    });
    expect(recibidos).toEqual(['hola mundo']);
    const llamadas = puente.llamadasDe('subir_adjunto');
    expect(llamadas).toHaveLength(shell ? 1 : 0);
  });

  it('a file without a name or type goes as "archivo", application/octet-stream', async () => {
    const { subida } = await preparar(false);
    anunciar();
    api.fijar('PUT /put/adj-1', { estado: 200 });
    await subida.subirAdjunto({ grupo: 'g-1' }, new File(['x'], ''));
    expect(api.pedidos('POST', '/comunidad/adjuntos')[0].cuerpo).toMatchObject({
      destino: { grupo: 'g-1' },
      nombre: 'archivo',
      mime: 'application/octet-stream',
    });
  });

  it.each([
    [true, /^El almacenamiento rechazó la subida \(403 Forbidden\)$/],
    [false, /^El almacenamiento rechazó la subida \(403\)\.$/],
  ])('a storage refusal fails the send (inside the shell: %s)', async (shell, texto) => {
    const { subida } = await preparar(shell);
    anunciar();
    api.fijar('PUT /put/adj-1', { estado: 403 });
    await expect(subida.subirAdjunto({ para: 'u-x' }, new File(['a'], 'a.txt', { type: 'text/plain' }))).rejects.toSatisfy((e) =>
      texto.test(e instanceof Error ? e.message : String(e)),
    );
  });

  it('download addresses are kept ten minutes, per attachment and thumbnail flag', async () => {
    const { subida } = await preparar(false);
    let n = 0;
    api.fijar('GET /comunidad/adjuntos/adj-1', (p) => ({ cuerpo: { url: `https://cdn/${p.ruta.includes('miniatura') ? 'min' : 'full'}/${++n}` } }));
    const t0 = 1_000_000;
    expect(await subida.direccionDescarga('adj-1', false, t0)).toBe('https://cdn/full/1');
    expect(await subida.direccionDescarga('adj-1', false, t0 + 599_999)).toBe('https://cdn/full/1');
    expect(await subida.direccionDescarga('adj-1', true, t0)).toBe('https://cdn/min/2');
    expect(await subida.direccionDescarga('adj-1', false, t0 + 600_000)).toBe('https://cdn/full/3');
    expect(api.pedidos('GET', '/comunidad/adjuntos/adj-1?miniatura=1')).toHaveLength(1);
  });
});
