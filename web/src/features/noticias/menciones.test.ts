// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { consultaEnCursor, elegirMencion, partesConMenciones, sugerencias } from './menciones';

const amigos = ['mario', 'amanda', 'Mateo', 'tomás', 'Émilie', 'zoe'].map((usuario) => ({ usuario }));
const nombres = (q: string) => sugerencias(amigos, q).map((a) => a.usuario);

describe('mention suggestions', () => {
  it.each([
    ['ma', ['mario', 'Mateo', 'amanda', 'tomás']],
    ['MA', ['mario', 'Mateo', 'amanda', 'tomás']],
    ['tomas', ['tomás']],
    ['emi', ['Émilie']],
    ['as', ['tomás']],
    ['x', []],
  ])('%j suggests %j, prefixes first, accents ignored', (q, esperado) => {
    expect(nombres(q)).toEqual(esperado);
  });

  it('an empty query offers the first six friends', () => {
    const muchos = Array.from({ length: 9 }, (_, i) => ({ usuario: `amigo${i}` }));
    expect(sugerencias(muchos, '').map((a) => a.usuario)).toEqual(muchos.slice(0, 6).map((a) => a.usuario));
  });
});

describe('query at the caret', () => {
  it.each([
    ['hola @ma', 8, { consulta: 'ma', inicio: 5 }],
    ['@', 1, { consulta: '', inicio: 0 }],
    ['(@juan', 6, { consulta: 'juan', inicio: 1 }],
    ['mail@juan', 9, null],
    ['@@juan', 6, null],
    ['@juan perez', 11, null],
    ['@' + 'a'.repeat(33), 34, null],
    ['hola @mario2 x', 9, { consulta: 'mar', inicio: 5 }],
  ])('%j at %i', (texto, cursor, esperado) => expect(consultaEnCursor(texto, cursor)).toEqual(esperado));
});

describe('choosing a friend', () => {
  it('replaces the rest of the word and one blank after it', () => {
    // caret between "mar" and "io2" in "@mario2 x"
    expect(elegirMencion('@mario2 x', 4, 0, 'mario', 1000)).toEqual({ texto: '@mario x', cursor: 7 });
  });

  it('keeps what comes before and adds one blank at the end', () => {
    expect(elegirMencion('hola @am', 8, 5, 'amanda', 1000)).toEqual({ texto: 'hola @amanda ', cursor: 13 });
  });

  it('cuts the result to the field limit', () => {
    expect(elegirMencion('12345@ma', 8, 5, 'mario', 10)).toEqual({ texto: '12345@mari', cursor: 10 });
  });
});

describe('mentions in shown text', () => {
  const menciones = (t: string) => partesConMenciones(t).filter((p) => p.mencion).map((p) => p.texto);
  it.each([
    ['hola @mario!', ['@mario']],
    ['@ana y @bo', ['@ana']],
    ['escribime a juan@mail.com', []],
    ['@@mario', []],
    ['(@lucia_rg)', ['@lucia_rg']],
    ['@' + 'a'.repeat(33), []],
  ])('%j', (texto, esperado) => expect(menciones(texto)).toEqual(esperado));

  it('the parts put back together are the text', () => {
    const t = 'hola @mario, mirá @ana_b y juan@x.com';
    expect(partesConMenciones(t).map((p) => p.texto).join('')).toBe(t);
  });
});
