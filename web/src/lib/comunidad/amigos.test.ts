// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { abrirChat, cerrarChat, cuerpoReporte, mezclarEntrante, mezclarRespuesta, unirViejos } from './amigos';
import { estado } from './almacen';
import { partirEnlaces } from './enlaces';
import type { MensajeDirecto } from './tipos';

const enlaces = (t: string) => partirEnlaces(t).map((x) => (x.tipo === 'enlace' ? `[${x.url}]` : x.texto)).join('');

describe('links in chat text', () => {
  it.each([
    ['mirá https://tarvelan.com/foros).', 'mirá [https://tarvelan.com/foros]).'],
    ['(https://a.b.c/x?y=1&z=2)', '([https://a.b.c/x?y=1&z=2])'],
    ['¿viste https://ej.com/a»?!', '¿viste [https://ej.com/a]»?!'],
    ['HTTPS://Ej.com/Mayus', '[HTTPS://Ej.com/Mayus]'],
    ['dos https://a.com y https://b.org.', 'dos [https://a.com] y [https://b.org].'],
    ['https://usuario:clave@banco.com/x', 'https://usuario:clave@banco.com/x'],
    ['https://usuario@banco.com', 'https://usuario@banco.com'],
    ['https://localhost/x', 'https://localhost/x'],
    ['http://sinseguro.com', 'http://sinseguro.com'],
    ['https://xn--bcher-kva.com/ok', '[https://xn--bcher-kva.com/ok]'],
    ['https://[::1]/x', 'https://[::1]/x'],
    ['javascript:alert(1) https://a.com"onmouseover', 'javascript:alert(1) [https://a.com]"onmouseover'],
    ['sin enlaces', 'sin enlaces'],
  ])('%s', (texto, esperado) => {
    expect(enlaces(texto)).toBe(esperado);
  });

  it('a link keeps its host for the confirmation', () => {
    expect(partirEnlaces('https://tienda.ej.com/x')).toEqual([
      { tipo: 'enlace', texto: 'https://tienda.ej.com/x', url: 'https://tienda.ej.com/x', host: 'tienda.ej.com' },
    ]);
  });
});

const msg = (id: string, texto: string, extra: Partial<MensajeDirecto> = {}): MensajeDirecto => ({
  id,
  de: 'yo',
  para: 'ana',
  texto,
  enviado: '2026-01-01T10:00:00.000Z',
  leido: null,
  adjunto: null,
  ...extra,
});

describe('merging sent messages with the socket', () => {
  it('the socket echo arriving before the POST answer leaves one copy', () => {
    let lista = [msg('m1', 'antes'), msg('tmp-1', 'hola', { pendiente: true })];
    const guardado = msg('m2', 'hola');
    lista = mezclarEntrante(lista, guardado)!;
    expect(lista.map((m) => m.id)).toEqual(['m1', 'm2']);
    lista = mezclarRespuesta(lista, 'tmp-1', guardado);
    expect(lista.map((m) => m.id)).toEqual(['m1', 'm2']);
  });

  it('the POST answer first replaces the pending copy; the later echo is ignored', () => {
    let lista = [msg('tmp-1', 'hola', { pendiente: true })];
    lista = mezclarRespuesta(lista, 'tmp-1', msg('m2', 'hola'));
    expect(lista.map((m) => m.id)).toEqual(['m2']);
    expect(mezclarEntrante(lista, msg('m2', 'hola'))).toBeNull();
  });

  it("a friend's message with the same text does not take an own pending one", () => {
    const lista = [msg('tmp-1', 'hola', { pendiente: true })];
    expect(mezclarEntrante(lista, msg('m9', 'hola', { de: 'ana', para: 'yo' }))!.map((m) => m.id)).toEqual(['tmp-1', 'm9']);
  });
});

describe('older pages', () => {
  const ids = (l: MensajeDirecto[]) => l.map((m) => m.id);
  it.each<[string, string[], string[], string[]]>([
    ['a page older than the chat goes in front, in order', ['m1', 'm2'], ['m3', 'm4'], ['m1', 'm2', 'm3', 'm4']],
    ['messages the chat already has (the socket brought them) appear once', ['m2', 'm3'], ['m3', 'm4'], ['m2', 'm3', 'm4']],
    ['a page the chat holds whole adds nothing', ['m3', 'm4'], ['m3', 'm4', 'tmp-1'], ['m3', 'm4', 'tmp-1']],
    ['an empty page leaves the chat', [], ['m3'], ['m3']],
    ['an empty chat takes the page', ['m1'], [], ['m1']],
  ])('%s', (_, pagina, chat, esperado) => {
    const resultado = unirViejos(pagina.map((id) => msg(id, id)), chat.map((id) => msg(id, id)));
    expect(ids(resultado)).toEqual(esperado);
  });
});

describe('dock and reports', () => {
  it('a seventh chat drops the oldest; closing the active one activates the last', () => {
    for (let i = 1; i <= 7; i++) abrirChat(`g:${i}`);
    expect(estado().abiertos).toEqual(['g:2', 'g:3', 'g:4', 'g:5', 'g:6', 'g:7']);
    expect(estado().activo).toBe('g:7');
    abrirChat('g:3');
    expect(estado().abiertos.at(-1)).toBe('g:3');
    cerrarChat('g:3');
    expect(estado().activo).toBe('g:7');
  });

  it.each([
    [undefined, false, { usuarioId: 'u', motivo: 'spam', avatar: false }],
    ['tmp-abc', false, { usuarioId: 'u', motivo: 'spam', avatar: false }],
    ['m-1', false, { usuarioId: 'u', motivo: 'spam', avatar: false, mensajeId: 'm-1' }],
    [null, true, { usuarioId: 'u', motivo: 'spam', avatar: true }],
  ])('report with message %s, photo %s', (mensajeId, foto, esperado) => {
    expect(cuerpoReporte('u', 'spam', mensajeId, foto)).toEqual(esperado);
  });
});
