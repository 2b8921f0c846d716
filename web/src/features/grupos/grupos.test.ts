import { describe, expect, it, vi } from 'vitest';
import { aislar } from '../../lib/bidi';
import { usarApi, type ApiPrueba } from '../../prueba/api';
import { accionesMiembro, leidoPor, lineaEscribiendo, lugaresLibres, mezclarEntrante, mezclarRespuesta, segundaLinea, type Relacion } from './reglas';
import type { MensajeGrupo, Miembro, Rol } from './tipos';

let api: ApiPrueba;
usarApi((a) => (api = a));

const nada: Relacion = { amigo: true, enviada: false, recibida: false };

describe('group roles', () => {
  it.each<[Rol, string, Rol, Partial<Relacion>, string[]]>([
    ['dueno', 'otro', 'miembro', {}, ['hacerAdmin', 'sacar']],
    ['dueno', 'otro', 'admin', {}, ['quitarAdmin', 'sacar']],
    ['dueno', 'yo', 'dueno', {}, []],
    ['admin', 'otro', 'miembro', {}, ['sacar']],
    ['admin', 'otro', 'admin', {}, []],
    ['admin', 'otro', 'dueno', {}, []],
    ['admin', 'yo', 'admin', {}, []],
    ['miembro', 'otro', 'miembro', {}, []],
    ['miembro', 'otro', 'dueno', { amigo: false }, ['agregarAmigo']],
    ['miembro', 'otro', 'admin', { amigo: false, enviada: true }, []],
    ['miembro', 'otro', 'miembro', { amigo: false, recibida: true }, ['aceptarSolicitud']],
    ['dueno', 'otro', 'miembro', { amigo: false }, ['agregarAmigo', 'hacerAdmin', 'sacar']],
    ['admin', 'otro', 'miembro', { amigo: false, recibida: true }, ['aceptarSolicitud', 'sacar']],
  ])('%s on %s (%s) %o -> %o', (miRol, quien, rol, rel, esperado) => {
    expect(accionesMiembro(miRol, 'yo', { id: quien, rol }, { ...nada, ...rel })).toEqual(esperado);
  });

  it('free places are the limit minus the members', () => {
    const miembros = Array.from({ length: 20 }, (_, i) => ({ id: String(i) }) as Miembro);
    expect(lugaresLibres({ maximo: 20, miembros })).toBe(0);
    expect(lugaresLibres({ maximo: 20, miembros: miembros.slice(0, 3) })).toBe(17);
  });
});

const msj = (id: string, de: string | null, texto: string, enviado: string, extra: Partial<MensajeGrupo> = {}): MensajeGrupo => ({
  id,
  grupo: 'g1',
  de,
  deUsuario: de,
  tipo: 'texto',
  texto,
  datos: null,
  enviado,
  adjunto: null,
  ...extra,
});

describe('group chat rules', () => {
  const miembros = (lecturas: Record<string, string | undefined>): Miembro[] =>
    Object.entries(lecturas).map(([id, leidoHasta]) => ({ id, usuario: id, avatar: null, rol: 'miembro', leidoHasta }));

  it.each([
    ['nobody read it', { yo: undefined, ana: '2026-01-01T10:00:00Z', beto: undefined }, null],
    ['one of two', { yo: undefined, ana: '2026-01-01T10:05:00Z', beto: '2026-01-01T09:00:00Z' }, { n: 1, todos: false }],
    ['everyone, one exactly at its time', { yo: undefined, ana: '2026-01-01T10:01:00Z', beto: '2026-01-01T10:05:00Z' }, { n: 2, todos: true }],
  ])('"read by": %s', (_, lecturas, esperado) => {
    const mensajes = [
      msj('1', 'yo', 'hola', '2026-01-01T09:30:00Z'),
      msj('2', 'yo', 'che', '2026-01-01T10:01:00Z'),
      msj('s', null, 'Ana se unió', '2026-01-01T10:02:00Z', { tipo: 'sistema' }),
      msj('tmp-1', 'yo', 'enviando', '2026-01-01T10:03:00Z', { pendiente: true }),
    ];
    const l = leidoPor({ miembros: miembros(lecturas) }, mensajes, 'yo');
    expect(l && { n: l.n, todos: l.todos }).toEqual(esperado);
    if (l) expect(l.mensaje).toBe('2');
  });

  it('typing line joins the running names', () => {
    expect(lineaEscribiendo({ ana: 2000, beto: 500 }, 1000)).toBe('ana escribiendo…');
    expect(lineaEscribiendo({ ana: 2000, beto: 3000 }, 1000)).toBe('ana, beto están escribiendo…');
    expect(lineaEscribiendo({ ana: 900 }, 1000)).toBe('');
  });

  it.each([
    [{ ultimoMensaje: null, miembros: 1 }, '1 miembro'],
    [{ ultimoMensaje: null, miembros: 4 }, '4 miembros'],
    [{ ultimoMensaje: msj('1', 'u', 'hola', ''), miembros: 4 }, `${aislar('u')}: ${aislar('hola')}`],
    // A right-to-left name ending in digits would otherwise take the colon and the message along.
    [{ ultimoMensaje: msj('1', '\u05D0\u05D1\u05D2 123', '5 vidas', ''), miembros: 4 }, '\u2068\u05D0\u05D1\u05D2 123\u2069: \u20685 vidas\u2069'],
    [{ ultimoMensaje: msj('1', null, 'Ana se unió al grupo', '', { tipo: 'sistema' }), miembros: 4 }, 'Ana se unió al grupo'],
    [{ ultimoMensaje: msj('1', 'u', '', '', { adjunto: { tipo: 'imagen' } as never }), miembros: 2 }, `${aislar('u')}: ${aislar('🖼️ Imagen')}`],
    [{ ultimoMensaje: msj('1', 'u', '', '', { deUsuario: null, adjunto: { tipo: 'archivo', nombre: 'a.pdf' } as never }), miembros: 2 }, `—: ${aislar('📎 a.pdf')}`],
  ])('second line %#', (g, texto) => expect(segundaLinea(g)).toBe(texto));

  it('the socket echo before the send answer leaves a single copy', () => {
    const pendiente = msj('tmp-1', 'yo', 'hola', 't', { pendiente: true });
    const guardado = msj('m-9', 'yo', 'hola', 't2');
    let lista = mezclarEntrante([msj('m-1', 'ana', 'buenas', 't0'), pendiente], guardado);
    expect(lista.map((m) => m.id)).toEqual(['m-1', 'm-9']);
    lista = mezclarRespuesta(lista, 'tmp-1', guardado);
    expect(lista.map((m) => m.id)).toEqual(['m-1', 'm-9']);
    // Answer first, echo later.
    lista = mezclarRespuesta([pendiente], 'tmp-1', guardado);
    expect(mezclarEntrante(lista, guardado).map((m) => m.id)).toEqual(['m-9']);
  });
});

async function preparar() {
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  const registro = await import('../../lib/comunidad/registro');
  const mod = await import('./almacen');
  const muelle = { activo: null as string | null, plegado: false, abiertos: [] as string[], cerrados: [] as string[] };
  mod.conectarMuelle({
    yo: () => ({ id: 'yo', usuario: 'demo' }),
    activo: () => muelle.activo,
    plegado: () => muelle.plegado,
    abiertos: () => muelle.abiertos,
    abrir: (id) => void muelle.abiertos.push(id),
    cerrar: (id) => void muelle.cerrados.push(id),
  });
  return { g: mod.gruposChat, emitir: registro.emitirComunidad, muelle };
}

const GRUPO = { id: 'g1', nombre: 'Asado', miembros: 3, noLeidos: 0, ultimoMensaje: null, actividad: '2026-01-01T00:00:00Z' };
const OTRO = { ...GRUPO, id: 'g2', nombre: 'Otro', actividad: '2026-01-02T00:00:00Z' };
const DETALLE = { id: 'g1', nombre: 'Asado', miRol: 'dueno', maximo: 20, miembros: [{ id: 'yo', usuario: 'demo', avatar: null, rol: 'dueno' }] };

describe('groups store', { timeout: 20_000 }, () => {
  it('a 503 on the list switches groups off; a later load switches them on', async () => {
    api.fijar('GET /comunidad/grupos', { estado: 503, cuerpo: { error: 'comunidad_apagada', message: 'No.' } });
    const { g } = await preparar();
    await g.recargar();
    expect(g.estado()).toMatchObject({ noDisponible: true, cargado: true, grupos: [] });
    api.fijar('GET /comunidad/grupos', { cuerpo: { grupos: [GRUPO] } });
    await g.recargar();
    expect(g.estado()).toMatchObject({ noDisponible: false, grupos: [GRUPO] });
  });

  it('incoming messages: unread for others, none for own or system ones, system ones reload the detail', async () => {
    api.fijar('GET /comunidad/grupos', { cuerpo: { grupos: [OTRO, GRUPO] } });
    api.fijar('GET /comunidad/grupos/g1', { cuerpo: DETALLE });
    api.fijar('GET /comunidad/grupos/g1/mensajes', { cuerpo: { mensajes: [], hayMas: false } });
    const { g, emitir } = await preparar();
    await g.recargar();
    await g.cargar('g1');
    emitir({ tipo: 'grupo_mensaje', mensaje: msj('m1', 'ana', 'hola', '2026-01-03T00:00:00Z') });
    expect(g.estado().grupos.map((x) => [x.id, x.noLeidos])).toEqual([['g1', 1], ['g2', 0]]);
    emitir({ tipo: 'grupo_mensaje', mensaje: msj('m2', 'yo', 'buenas', '2026-01-03T00:01:00Z') });
    const antes = api.pedidos('GET', '/comunidad/grupos/g1').filter((p) => p.ruta === '/comunidad/grupos/g1').length;
    emitir({ tipo: 'grupo_mensaje', mensaje: msj('m3', null, 'beto se unió', '2026-01-03T00:02:00Z', { tipo: 'sistema' }) });
    await vi.waitFor(() =>
      expect(api.pedidos('GET', '/comunidad/grupos/g1').filter((p) => p.ruta === '/comunidad/grupos/g1').length).toBe(antes + 1),
    );
    expect(g.estado().grupos[0].noLeidos).toBe(1);
    expect(g.estado().chats.g1.mensajes.map((m) => m.id)).toEqual(['m1', 'm2', 'm3']);
  });

  it('a message for the active, unfolded, focused window is read at once', async () => {
    api.fijar('GET /comunidad/grupos', { cuerpo: { grupos: [GRUPO] } });
    api.fijar('POST /comunidad/grupos/g1/leido', { estado: 204 });
    const { g, emitir, muelle } = await preparar();
    await g.recargar();
    muelle.activo = 'g:g1';
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    emitir({ tipo: 'grupo_mensaje', mensaje: msj('m1', 'ana', 'hola', '2026-01-03T00:00:00Z') });
    expect(g.estado().grupos[0].noLeidos).toBe(0);
    await vi.waitFor(() => expect(api.pedidos('POST', '/comunidad/grupos/g1/leido')).toHaveLength(1));
  });

  it('the community store marks a group read through the registry, never on the direct-chat route', async () => {
    api.fijar('GET /comunidad/grupos', { cuerpo: { grupos: [{ ...GRUPO, noLeidos: 4 }] } });
    api.fijar('POST /comunidad/grupos/g1/leido', { estado: 204 });
    const { g } = await preparar();
    const comunidad = await import('../../lib/comunidad/amigos');
    const { escucharComunidad } = await import('../../lib/comunidad/registro');
    const oidos: unknown[] = [];
    escucharComunidad((m) => void (m.tipo === '__leer_grupo' && oidos.push(m)));
    await g.recargar();
    await comunidad.marcarLeido('g:g1');
    expect(oidos).toEqual([{ tipo: '__leer_grupo', grupo: 'g1' }]);
    expect(g.estado().grupos[0].noLeidos).toBe(0);
    // Focusing the group's tab in the dock marks it too.
    comunidad.enfocar('g:g1');
    await vi.waitFor(() => expect(api.pedidos('POST', '/comunidad/grupos/g1/leido')).toHaveLength(2));
    expect(api.pedidos('POST', '/comunidad/chat/')).toEqual([]);
  });

  it('"grupos" for a group the user left closes its window and drops its detail', async () => {
    api.fijar('GET /comunidad/grupos', { cuerpo: { grupos: [GRUPO] } });
    api.fijar('GET /comunidad/grupos/g1', { cuerpo: DETALLE });
    const { g, emitir, muelle } = await preparar();
    await g.recargar();
    await g.detalle('g1');
    muelle.abiertos.push('g:g1');
    api.fijar('GET /comunidad/grupos', { cuerpo: { grupos: [] } });
    emitir({ tipo: 'grupos', grupo: 'g1' });
    await vi.waitFor(() => expect(muelle.cerrados).toEqual(['g:g1']));
    expect(g.estado().detalles.g1).toBeUndefined();
  });

  it('typing marks and read marks from the socket', async () => {
    api.fijar('GET /comunidad/grupos/g1', { cuerpo: { ...DETALLE, miembros: [...DETALLE.miembros, { id: 'ana', usuario: 'ana', avatar: null, rol: 'miembro' }] } });
    api.fijar('GET /comunidad/grupos/g1/mensajes', { cuerpo: { mensajes: [], hayMas: false } });
    const { g, emitir } = await preparar();
    await g.cargar('g1');
    emitir({ tipo: 'grupo_escribiendo', grupo: 'g1', usuario: 'ana' });
    expect(g.estado().chats.g1.escribiendo.ana).toBeGreaterThan(Date.now());
    emitir({ tipo: 'grupo_visto', grupo: 'g1', usuarioId: 'ana', hasta: '2026-01-05T00:00:00Z' });
    expect(g.estado().detalles.g1.miembros[1].leidoHasta).toBe('2026-01-05T00:00:00Z');
    emitir({ tipo: 'grupo_mensaje', mensaje: msj('m1', 'ana', 'listo', '2026-01-05T00:00:01Z', { deUsuario: 'ana' }) });
    expect(g.estado().chats.g1.escribiendo.ana).toBeUndefined();
  });

  it('a failed send stays failed with its text until retried', async () => {
    api.fijar('POST /comunidad/grupos/g1/mensajes', { estado: 403, cuerpo: { message: 'Ya no sos parte de este grupo.' } });
    const { g } = await preparar();
    await g.enviar('g1', '  hola  ');
    const [m] = g.estado().chats.g1.mensajes;
    expect(m).toMatchObject({ texto: 'hola', pendiente: false, error: 'Ya no sos parte de este grupo.', de: 'yo', deUsuario: 'demo' });
    api.fijar('POST /comunidad/grupos/g1/mensajes', (p) => ({ cuerpo: msj('m-5', 'yo', (p.cuerpo as { texto: string }).texto, 't') }));
    await g.reintentar('g1', m.id);
    expect(g.estado().chats.g1.mensajes.map((x) => x.id)).toEqual(['m-5']);
  });

  it('a report of a message still being sent goes without its id', async () => {
    api.fijar('POST /comunidad/grupos/g1/reportes', { cuerpo: { message: 'Gracias.' } });
    const { g } = await preparar();
    expect(await g.denunciar('g1', 'spam', 'tmp-abc')).toBe('Gracias.');
    await g.denunciar('g1', 'spam', 'm-1');
    expect(api.pedidos('POST', '/comunidad/grupos/g1/reportes').map((p) => p.cuerpo)).toEqual([
      { motivo: 'spam' },
      { motivo: 'spam', mensajeId: 'm-1' },
    ]);
  });
});
