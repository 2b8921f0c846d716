import { describe, expect, it } from 'vitest';
import type { EntradaCatalogo, Fase } from '../../lib/juegos/tipos';
import { juego as entrada } from '../tienda/prueba';
import {
  accionPrincipal,
  entradasBiblioteca,
  leerOpciones,
  listaBiblioteca,
  menuJuego,
  ordenar,
  otrosInstalados,
  resumenDescargas,
  seleccionada,
  type ContextoAccion,
} from './reglas';

const juego = (id: string, extra: Partial<EntradaCatalogo> = {}) => entrada(id, { price: '0', ...extra });

const ids = (l: EntradaCatalogo[]) => l.map((e) => e.id);

describe('library entries', () => {
  it('owned and released, or installed; the first occurrence of an id wins', () => {
    const cat = [
      juego('a', { title: 'primero' }),
      juego('pronto', { comingSoon: true }),
      juego('pronto-instalado', { comingSoon: true }),
      juego('ajeno'),
      juego('a', { title: 'repetido' }),
      juego('solo-instalado'),
    ];
    const l = entradasBiblioteca(cat, ['a', 'pronto', 'pronto-instalado'], ['pronto-instalado', 'solo-instalado']);
    expect(ids(l)).toEqual(['a', 'pronto-instalado', 'solo-instalado']);
    expect(l[0].title).toBe('primero');
  });

  it('an installed id without a catalogue entry lists nothing', () => {
    expect(entradasBiblioteca([juego('a')], [], ['fantasma'])).toEqual([]);
  });
});

describe('filters and order', () => {
  const cat = [
    juego('zeta', { title: 'Zeta' }),
    juego('edicion', { title: 'édición', kind: 'software' }),
    juego('alfa', { title: 'alfa' }),
    juego('eco', { title: 'Eco' }),
    juego('beta', { title: 'Beta' }),
  ];
  const propios = ids(cat);
  const base = { favoritos: [] as string[], ultimoUso: {}, instalados: [] as string[] };

  it.each([
    ['juego', ['alfa', 'beta', 'eco', 'zeta']],
    ['software', ['edicion']],
    ['todo', ['alfa', 'beta', 'eco', 'edicion', 'zeta']],
    [undefined, ['alfa', 'beta', 'eco', 'edicion', 'zeta']],
  ] as const)('tipo %s', (tipo, esperado) => {
    const { visibles, todas } = listaBiblioteca(cat, propios, { orden: 'nombre', soloInstalados: false, tipo }, base);
    expect(ids(visibles)).toEqual(esperado);
    expect(todas).toHaveLength(5);
  });

  it('titles collate in Spanish, ignoring case and accents', () => {
    const l = [juego('z', { title: 'zorro' }), juego('n', { title: 'Ñandú' }), juego('a2', { title: 'alfa' }), juego('a1', { title: 'Ábaco' }), juego('n2', { title: 'nube' })];
    expect(ids(ordenar(l, 'nombre', base))).toEqual(['a1', 'a2', 'n2', 'n', 'z']);
  });

  it('soloInstalados keeps only installed entries', () => {
    const d = { ...base, instalados: ['zeta', 'beta'] };
    const { visibles } = listaBiblioteca(cat, propios, { orden: 'nombre', soloInstalados: true }, d);
    expect(ids(visibles)).toEqual(['beta', 'zeta']);
  });

  it.each([
    ['nombre', { favoritos: ['zeta'] }, ['zeta', 'alfa', 'beta', 'eco', 'edicion']],
    ['instalados', { instalados: ['zeta', 'eco'] }, ['eco', 'zeta', 'alfa', 'beta', 'edicion']],
    ['instalados', { instalados: ['zeta', 'eco'], favoritos: ['beta'] }, ['beta', 'eco', 'zeta', 'alfa', 'edicion']],
    // newest first; never started last, by title among themselves
    ['recientes', { ultimoUso: { beta: 10, zeta: 30, eco: 20 } }, ['zeta', 'eco', 'beta', 'alfa', 'edicion']],
    // a favourite never started still comes first
    ['recientes', { ultimoUso: { beta: 10, zeta: 30 }, favoritos: ['edicion'] }, ['edicion', 'zeta', 'beta', 'alfa', 'eco']],
    // same time: title decides
    ['recientes', { ultimoUso: { zeta: 5, alfa: 5 } }, ['alfa', 'zeta', 'beta', 'eco', 'edicion']],
    // garbage in the stored times counts as never started
    ['recientes', { ultimoUso: { zeta: 'ayer' as unknown as number, beta: 1 } }, ['beta', 'alfa', 'eco', 'edicion', 'zeta']],
  ] as const)('orden %s %j', (orden, extra, esperado) => {
    expect(ids(ordenar(cat, orden, { ...base, ...extra }))).toEqual(esperado);
  });

  it('stored options are read defensively', () => {
    expect(leerOpciones(null)).toEqual({ orden: 'nombre', soloInstalados: false });
    expect(leerOpciones({ orden: 'raro', soloInstalados: 'si', tipo: 'x' })).toEqual({ orden: 'nombre', soloInstalados: false });
    expect(leerOpciones({ orden: 'recientes', soloInstalados: true, tipo: 'software' })).toEqual({
      orden: 'recientes',
      soloInstalados: true,
      tipo: 'software',
    });
  });

  it('the selection is the held id when listed, else the first entry', () => {
    expect(seleccionada(cat, 'eco')?.id).toBe('eco');
    expect(seleccionada(cat, 'otro')?.id).toBe('zeta');
    expect(seleccionada(cat, null)?.id).toBe('zeta');
    expect(seleccionada([], 'eco')).toBeNull();
  });
});

describe('other installed games', () => {
  const cat = [
    juego('a'),
    juego('b'),
    juego('c', { comingSoon: true }),
    juego('d', { kind: 'software' }),
    juego('e'),
    juego('f'),
    juego('g'),
  ];
  it.each([
    [['a', 'b', 'a', 'e'], 'a', 'todo', ['b', 'e']],
    [['a', 'c', 'x', 'd', 'b'], null, 'todo', ['a', 'd', 'b']],
    [['a', 'd', 'b'], null, 'juego', ['a', 'b']],
    [['a', 'd', 'b'], null, 'software', ['d']],
    [['a', 'b', 'e', 'f', 'g'], 'b', 'todo', ['a', 'e', 'f']],
    [[], 'a', 'todo', []],
  ] as const)('%j without %s, tipo %s', (inst, sel, tipo, esperado) => {
    expect(ids(otrosInstalados(inst, cat, sel, tipo))).toEqual(esperado);
  });
});

describe('main action button', () => {
  const act = { version: '2.0.0', tamano: 5_000_000, obligatoria: false, instalada: '1.0.0' };
  const oblig = { ...act, obligatoria: true };
  const trabajo = (phase: Fase, downloaded = 0, total = 0, extract = 0) => ({ phase, downloaded, total, extract });
  const base: ContextoAccion = {
    juego: { kind: 'juego', comingSoon: false, requiresConnection: false, platforms: ['linux-x64'] },
    ejecutando: false,
    instalado: false,
    offline: false,
    actualizacion: null,
    cabe: true,
    hayTarjetaCelular: true,
    hayJugarWeb: true,
  };
  const con = (c: Partial<ContextoAccion>, j: Partial<ContextoAccion['juego']> = {}): ContextoAccion => ({
    ...base,
    ...c,
    juego: { ...base.juego, ...j },
  });

  it.each<[string, ContextoAccion, unknown]>([
    ['1 running game', con({ ejecutando: true, instalado: true, trabajo: trabajo('downloading') }), { tipo: 'ejecutando', software: false }],
    ['1 running software', con({ ejecutando: true, instalado: true }, { kind: 'software' }), { tipo: 'ejecutando', software: true }],
    ['2 downloading', con({ trabajo: trabajo('downloading', 333, 1000) }), { tipo: 'pausar', porcentaje: 33 }],
    ['2 retrying, total unknown', con({ trabajo: trabajo('retrying', 10, 0) }), { tipo: 'pausar', porcentaje: 0 }],
    ['2 paused', con({ trabajo: trabajo('paused'), instalado: true }), { tipo: 'reanudar' }],
    ['2 error', con({ trabajo: trabajo('error') }), { tipo: 'reintentar' }],
    ['2 verifying', con({ trabajo: trabajo('verifying', 999, 1000) }), { tipo: 'ocupado', fase: 'verifying', porcentaje: 99 }],
    ['2 extracting', con({ trabajo: trabajo('extracting', 0, 0, 0.456) }), { tipo: 'ocupado', fase: 'extracting', porcentaje: 45 }],
    ['2 a done job does not count', con({ trabajo: trabajo('done'), instalado: true }), { tipo: 'jugar', software: false }],
    ['3 installed, offline, needs connection', con({ instalado: true, offline: true, actualizacion: oblig }, { requiresConnection: true }), { tipo: 'requiereConexion' }],
    ['4 required update offline', con({ instalado: true, offline: true, actualizacion: oblig }), { tipo: 'actualizarConConexion', actualizacion: oblig }],
    ['4 optional update offline plays', con({ instalado: true, offline: true, actualizacion: act }), { tipo: 'jugar', software: false }],
    ['5 update online', con({ instalado: true, actualizacion: act }), { tipo: 'actualizar', actualizacion: act }],
    ['5 required update online', con({ instalado: true, actualizacion: oblig }), { tipo: 'actualizar', actualizacion: oblig }],
    ['5 never for a removed game', con({ instalado: true, actualizacion: oblig }, { unavailable: 'eliminado' }), { tipo: 'jugar', software: false }],
    ['6 installed game', con({ instalado: true }), { tipo: 'jugar', software: false }],
    ['6 installed software', con({ instalado: true }, { kind: 'software' }), { tipo: 'jugar', software: true }],
    ['6 installed removed game still plays', con({ instalado: true }, { unavailable: 'eliminado' }), { tipo: 'jugar', software: false }],
    ['6 installed, offline, no connection needed', con({ instalado: true, offline: true }), { tipo: 'jugar', software: false }],
    ['7 removed', con({}, { unavailable: 'eliminado', comingSoon: true }), { tipo: 'eliminado' }],
    ['8 coming soon', con({}, { comingSoon: true }), { tipo: 'pronto' }],
    ['8 hidden but coming soon', con({}, { comingSoon: true, unavailable: 'oculto' }), { tipo: 'pronto' }],
    ['9 phones only', con({ cabe: false }, { platforms: ['android'] }), { tipo: 'celular' }],
    ['9 phones only, no phone card', con({ cabe: false, hayTarjetaCelular: false }, { platforms: ['android'] }), { tipo: 'noParaSistema' }],
    ['9 web only', con({ cabe: false }, { platforms: ['web'] }), { tipo: 'web' }],
    ['9 web and android', con({ cabe: false }, { platforms: ['android', 'web'] }), { tipo: 'web' }],
    ['9 web, no web button', con({ cabe: false, hayJugarWeb: false }, { platforms: ['web'] }), { tipo: 'noParaSistema' }],
    ['9 web and linux installs', con({}, { platforms: ['web', 'linux-x64'] }), { tipo: 'instalar', offline: false }],
    ['10 fits, online', con({}), { tipo: 'instalar', offline: false }],
    ['10 fits, offline', con({ offline: true }), { tipo: 'instalar', offline: true }],
    ['11 not for this system', con({ cabe: false }, { platforms: ['windows'] }), { tipo: 'noParaSistema' }],
  ])('%s', (_, c, esperado) => {
    expect(accionPrincipal(c)).toEqual(esperado);
  });
});

describe('context menu', () => {
  const base = { instalado: true, ejecutando: false, offline: false, cabe: true, eliminado: false };
  const deshab = (c: Parameters<typeof menuJuego>[0]) =>
    Object.fromEntries(menuJuego(c).map((e) => [e.accion, e.deshabilitada]));

  it.each([
    ['idle', base, { verificar: false, carpeta: false, propiedades: false, desinstalar: false }],
    ['running', { ...base, ejecutando: true }, { verificar: true, carpeta: false, propiedades: false, desinstalar: true }],
    ['paused job', { ...base, trabajo: { phase: 'paused' as const } }, { verificar: true, carpeta: false, propiedades: false, desinstalar: true }],
    ['done job', { ...base, trabajo: { phase: 'done' as const } }, { verificar: false, carpeta: false, propiedades: false, desinstalar: false }],
    ['not installed', { ...base, instalado: false }, { instalar: false, quitar: false }],
    ['not installed, offline', { ...base, instalado: false, offline: true }, { instalar: true, quitar: false }],
    ['not installed, other system', { ...base, instalado: false, cabe: false }, { instalar: true, quitar: false }],
    ['not installed, removed', { ...base, instalado: false, eliminado: true }, { instalar: true, quitar: false }],
    ['not installed, downloading', { ...base, instalado: false, trabajo: { phase: 'downloading' as const } }, { instalar: true, quitar: true }],
  ])('%s', (_, c, esperado) => {
    expect(deshab(c)).toEqual(esperado);
  });

  it('uninstall and remove are danger entries after a separator', () => {
    for (const inst of [true, false]) {
      const ultima = menuJuego({ ...base, instalado: inst }).at(-1)!;
      expect(ultima).toMatchObject({ peligro: true, separador: true });
    }
  });
});

describe('downloads summary', () => {
  const t = (phase: Fase, downloaded: number, total: number, speed = 0) => ({ phase, downloaded, total, speed });
  it.each([
    ['no jobs', [], { cantidad: 0, porcentaje: 0, vivo: false, velocidad: null }],
    ['totals unknown', [t('downloading', 5, 0, 7)], { cantidad: 1, porcentaje: 0, vivo: true, velocidad: 7 }],
    [
      'weighted by size',
      [t('downloading', 500, 1000, 100), t('retrying', 0, 3000, 50), t('extracting', 0, 1000)],
      { cantidad: 3, porcentaje: 30, vivo: true, velocidad: 150 },
    ],
    ['all paused', [t('paused', 1, 2), t('paused', 0, 2)], { cantidad: 2, porcentaje: 25, vivo: false, velocidad: 'pausa' }],
    ['paused and failed', [t('paused', 1, 2), t('error', 0, 2)], { cantidad: 2, porcentaje: 25, vivo: false, velocidad: null }],
    ['verifying is not live', [t('verifying', 2, 2, 9)], { cantidad: 1, porcentaje: 100, vivo: false, velocidad: null }],
  ])('%s', (_, trabajos, esperado) => {
    expect(resumenDescargas(trabajos)).toEqual(esperado);
  });
});
