import { beforeEach, describe, expect, it, vi } from 'vitest';
import { centrada, destino, limitar, tamanoMostrado, zoomRueda } from './recorte';
import { porcentaje, revisarArchivo, textoProgreso, textoRequisito, type Requisito } from './servicio';

describe('requirement texts', () => {
  it.each<[string, Requisito, 'es' | 'en', string, string | null]>([
    ['one hour is singular', { tipo: 'horas', juego: 'Glaciar', horas: 1, horasJugadas: 0.25 }, 'es', 'Jugá 1 hora a Glaciar', '0,3 de 1 hora'],
    ['played never above the target', { tipo: 'horas', juego: 'Glaciar', horas: 2.5, horasJugadas: 3 }, 'es', 'Jugá 2,5 horas a Glaciar', '2,5 de 2,5 horas'],
    ['English', { tipo: 'horas', juego: 'Glacier', horas: 10, horasJugadas: 2.25 }, 'en', 'Play Glacier for 10 hours', '2.3 of 10 hours'],
    ['English singular, nothing played', { tipo: 'horas', juego: 'Glacier', horas: 1 }, 'en', 'Play Glacier for 1 hour', '0 of 1 hour'],
    ['library', { tipo: 'biblioteca', juego: 'Brasas', texto: 'x' }, 'es', 'Tené Brasas en tu biblioteca', null],
    ['library, English', { tipo: 'biblioteca', juego: 'Brasas' }, 'en', 'Have Brasas in your library', null],
    ['without a game the server text', { tipo: 'horas', horas: 3, texto: 'Del servidor' }, 'es', 'Del servidor', '0 de 3 horas'],
    ['another kind', { tipo: 'evento', juego: 'Brasas', texto: 'Participá del evento' }, 'es', 'Participá del evento', null],
  ])('%s', (_, r, idioma, texto, progreso) => {
    expect(textoRequisito(r, idioma)).toBe(texto);
    expect(textoProgreso(r, idioma)).toBe(progreso);
  });

  it.each([
    [{ horas: 4, horasJugadas: 1 }, 25],
    [{ horas: 2, horasJugadas: 9 }, 100],
    [{ horas: 0, horasJugadas: 0.5 }, 50],
    [{ horasJugadas: 3 }, 100],
  ])('bar of %o is %d %', (r, p) => {
    expect(porcentaje(r)).toBe(p);
  });
});

describe('own picture file', () => {
  it.each([
    ['PNG at exactly 5 MB', { type: 'image/png', size: 5_242_880 }, null],
    ['one byte more', { type: 'image/png', size: 5_242_881 }, 'La imagen pesa más de 5 MB.'],
    ['JPEG', { type: 'image/jpeg', size: 10 }, null],
    ['WebP', { type: 'image/webp', size: 10 }, null],
    ['GIF', { type: 'image/gif', size: 10 }, 'Ese archivo no es una imagen PNG, JPG o WebP.'],
    ['SVG', { type: 'image/svg+xml', size: 10 }, 'Ese archivo no es una imagen PNG, JPG o WebP.'],
    ['no type', { type: '', size: 10 }, 'Ese archivo no es una imagen PNG, JPG o WebP.'],
  ])('%s', (_, f, error) => {
    expect(revisarArchivo(f)).toBe(error);
  });
});

describe('crop', () => {
  it('a 3000 × 1500 picture at zoom 1 shows 600 × 300, centred at x = −150, kept within −300..0', () => {
    expect(tamanoMostrado(3000, 1500, 1)).toEqual({ w: 600, h: 300 });
    expect(centrada(3000, 1500)).toEqual({ zoom: 1, x: -150, y: 0 });
    expect(limitar({ zoom: 1, x: -500, y: 40 }, 3000, 1500)).toEqual({ zoom: 1, x: -300, y: 0 });
    expect(limitar({ zoom: 1, x: 20, y: -40 }, 3000, 1500)).toEqual({ zoom: 1, x: 0, y: 0 });
  });

  it('zoom stays within 1 and 4; zooming out pulls the offset back in', () => {
    expect(zoomRueda(1, 600)).toBe(1);
    expect(zoomRueda(1, -600)).toBe(2);
    expect(zoomRueda(3.5, -6000)).toBe(4);
    expect(limitar({ zoom: 1, x: -1000, y: -1000 }, 1000, 1000)).toEqual({ zoom: 1, x: 0, y: 0 });
    expect(limitar({ zoom: 2, x: -1000, y: -1000 }, 1000, 1000)).toEqual({ zoom: 2, x: -300, y: -300 });
  });

  it('the framed part fills the 512 × 512 output', () => {
    expect(destino({ zoom: 1, x: -150, y: 0 }, 3000, 1500)).toEqual({ x: -256, y: 0, w: 1024, h: 512 });
  });
});

// The service reaches the REST client and the notices; both are stood in for here.
const pedido = vi.hoisted(() => ({ respuestas: [] as unknown[], llamadas: [] as { ruta: string; opciones?: { method?: string; body?: string } }[] }));
vi.mock('../../lib/rest', async (original) => {
  const real = await original<typeof import('../../lib/rest')>();
  return {
    ...real,
    pedir: vi.fn(async (ruta: string, opciones?: { method?: string; body?: string }) => {
      pedido.llamadas.push({ ruta, opciones });
      const r = pedido.respuestas.shift();
      if (r instanceof Error) throw r;
      return r;
    }),
  };
});
vi.mock('../cuenta/servicio', () => ({ refreshMe: vi.fn(async () => {}) }));

describe('unlock notices', async () => {
  const s = await import('./servicio');
  const { notificaciones, avisos } = await import('../../lib/notificaciones');
  const { ApiError } = await import('../../lib/rest');
  const av = (id: string, desbloqueado = true) => ({ id, nombre: `Avatar ${id}`, desbloqueado });
  const galeria = (ids: string[], bloqueados: string[] = []) => ({
    tarvelan: [...ids.slice(0, 3).map((i) => av(i)), ...bloqueados.map((i) => av(i, false))],
    juegos: [{ juego: { slug: 'g', nombre: 'G' }, avatares: ids.slice(3).map((i) => av(i)) }],
    actual: { avatarId: null, tipo: 'predeterminado' },
    personalizado: null,
    cambiosRestantes: 5,
  });
  const locales = () => notificaciones.lista().filter((n) => n.tipo === 'avatar');

  beforeEach(() => {
    localStorage.clear();
    pedido.respuestas = [];
    pedido.llamadas = [];
    notificaciones.limpiar();
  });

  it('the first check only records; a later one announces each new unlock once', async () => {
    pedido.respuestas.push(galeria(['a', 'b', 'c', 'd', 'e'], ['x']));
    const antes = avisos().length;
    await s.revisarDesbloqueos();
    expect(JSON.parse(localStorage.getItem(s.CLAVE_DESBLOQUEADOS)!)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(avisos()).toHaveLength(antes);
    expect(locales()).toHaveLength(0);

    pedido.respuestas.push(galeria(['a', 'b', 'c', 'd', 'e', 'f']));
    await s.revisarDesbloqueos();
    expect(avisos().slice(antes).map((a) => [a.texto, a.tipo, a.accion?.texto])).toEqual([
      ['¡Nuevo avatar desbloqueado! «Avatar f»', 'ok', 'Verlo'],
    ]);
    expect(locales().map((n) => [n.texto, n.datos])).toEqual([['¡Nuevo avatar desbloqueado! «Avatar f»', { nombre: 'Avatar f' }]]);
    avisos().at(-1)!.accion!.hacer();
    expect(s.estaAbierto()).toBe(true);
    s.cerrar();
  });

  it('a failing gallery is ignored and leaves the stored list alone', async () => {
    localStorage.setItem(s.CLAVE_DESBLOQUEADOS, '["a"]');
    pedido.respuestas.push(new ApiError(500, 'caído'));
    await expect(s.revisarDesbloqueos()).resolves.toBeUndefined();
    expect(localStorage.getItem(s.CLAVE_DESBLOQUEADOS)).toBe('["a"]');
  });

  it('avatars unlocked by a play session join the stored list without duplicates', () => {
    localStorage.setItem(s.CLAVE_DESBLOQUEADOS, '["a"]');
    const antes = avisos().length;
    s.desbloqueadosEnSesion([av('a'), av('z')]);
    expect(JSON.parse(localStorage.getItem(s.CLAVE_DESBLOQUEADOS)!)).toEqual(['a', 'z']);
    expect(avisos().length - antes).toBe(2);
  });

  it('outside the shell the upload PUTs the bytes with the given headers; a refusal names its status', async () => {
    const put = vi.fn(async () => new Response(null, { status: 200 }));
    pedido.respuestas.push({ url: 'http://almacen.test/a', headers: { 'Content-Type': 'image/webp' }, subidaId: 's1' }, undefined);
    await s.subir(new Blob([new Uint8Array([1, 2, 3])], { type: 'image/webp' }), put as unknown as typeof fetch);
    expect(pedido.llamadas.map((l) => [l.ruta, l.opciones?.body])).toEqual([
      ['/avatar/personalizado/subida', JSON.stringify({ bytes: 3, mime: 'image/webp' })],
      ['/avatar/personalizado', JSON.stringify({ subidaId: 's1' })],
    ]);
    const [url, init] = put.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://almacen.test/a');
    expect(init.method).toBe('PUT');
    expect([...(init.body as Uint8Array)]).toEqual([1, 2, 3]);

    pedido.llamadas = [];
    pedido.respuestas.push({ url: 'http://almacen.test/b', headers: {}, subidaId: 's2' });
    const rechazo = vi.fn(async () => new Response(null, { status: 403 }));
    await expect(s.subir(new Blob([new Uint8Array([9])]), rechazo as unknown as typeof fetch)).rejects.toThrow(
      'El almacenamiento rechazó la subida (403).',
    );
    expect(pedido.llamadas.map((l) => l.ruta)).toEqual(['/avatar/personalizado/subida']);
    expect(JSON.parse(pedido.llamadas[0].opciones!.body!)).toEqual({ bytes: 1, mime: 'image/webp' });
  });
});
