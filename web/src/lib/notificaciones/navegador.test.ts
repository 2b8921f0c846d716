import { describe, expect, it, vi } from 'vitest';
import { fijarGanchos } from './ganchos';
import { crearNavegador } from './navegador';
import type { Destino } from './tipos';

function preparar() {
  const llamadas: unknown[][] = [];
  const registrar =
    (nombre: string) =>
    (...args: unknown[]) =>
      llamadas.push([nombre, ...args]);
  const navegacion = {
    seccion: registrar('seccion'),
    tienda: registrar('tienda'),
    pestana: registrar('pestana'),
    foro: registrar('foro'),
    abrirNoticia: registrar('abrirNoticia'),
  };
  const ir = crearNavegador({
    navegacion,
    seleccionar: registrar('seleccionar'),
    catalogo: () => [
      { id: 'glaciar', kind: 'juego' },
      { id: 'pintor', kind: 'software' },
    ],
    abrirExterno: registrar('abrirExterno'),
  });
  return { ir, llamadas };
}

describe('notification navigator', () => {
  const casos: [string, Destino, unknown[][]][] = [
    ['library selects the game', { a: 'biblioteca', juego: 'glaciar' }, [['seleccionar', 'glaciar'], ['seccion', 'biblioteca']]],
    ['library without a game', { a: 'biblioteca', juego: '' }, [['seccion', 'biblioteca']]],
    ['store page of a game', { a: 'tienda', juego: 'glaciar' }, [['tienda', 'juego', 'glaciar']]],
    ['store page of software', { a: 'tienda', juego: 'pintor' }, [['tienda', 'software', 'pintor']]],
    ['store page of a game not in the catalogue', { a: 'tienda', juego: 'otro' }, [['tienda', 'juego', 'otro']]],
    ['chat without its hook opens the community', { a: 'chat', usuario: 'u1' }, [['seccion', 'comunidad']]],
    ['requests without their hook', { a: 'solicitudes' }, [['seccion', 'comunidad']]],
    ['avatars without their hook', { a: 'avatares' }, [['seccion', 'comunidad']]],
    ['forum thread', { a: 'hilo', hilo: 'h1' }, [['foro', { tipo: 'hilo', id: 'h1' }]]],
    ['thread without id: the forum list', { a: 'hilo', hilo: '' }, [['foro', { tipo: 'lista' }]]],
    ['news item', { a: 'noticia', id: 'n1' }, [['abrirNoticia', 'n1']]],
    ['news without id: the news tab', { a: 'noticia', id: '' }, [['pestana', 'noticias']]],
    ['captures', { a: 'capturas' }, [['pestana', 'capturas']]],
    ['outside address', { a: 'externo', url: 'https://panel.tarvelan.com/portal#/envio/1' }, [['abrirExterno', 'https://panel.tarvelan.com/portal#/envio/1']]],
    ['unknown target', { a: 'otro' } as unknown as Destino, []],
  ];
  it.each(casos)('%s', (_, destino, esperado) => {
    const { ir, llamadas } = preparar();
    ir(destino);
    expect(llamadas).toEqual(esperado);
  });

  it('chat, requests and avatars go through their hooks once set', () => {
    const { ir, llamadas } = preparar();
    const chat = vi.fn();
    const solicitudes = vi.fn();
    const avatares = vi.fn();
    const quitar = fijarGanchos({ chat, solicitudes, avatares });
    ir({ a: 'chat', usuario: 'g:7' });
    ir({ a: 'solicitudes' });
    ir({ a: 'avatares' });
    expect(chat).toHaveBeenCalledWith('g:7');
    expect(solicitudes).toHaveBeenCalledTimes(1);
    expect(avatares).toHaveBeenCalledTimes(1);
    expect(llamadas).toEqual([]);
    quitar();
    ir({ a: 'chat', usuario: 'u1' });
    expect(llamadas).toEqual([['seccion', 'comunidad']]);
  });

  it('the default opener lets only https addresses out', async () => {
    vi.resetModules();
    const { crearNavegador: crear } = await import('./navegador');
    const abrir = vi.spyOn(window, 'open').mockReturnValue(null);
    const ir = crear({ navegacion: { seccion() {}, tienda() {}, pestana() {}, foro() {}, abrirNoticia() {} } });
    for (const url of ['javascript:alert(1)', 'file:///etc/passwd', 'http://x', '']) ir({ a: 'externo', url });
    expect(abrir).not.toHaveBeenCalled();
    ir({ a: 'externo', url: 'https://x.test/a' });
    expect(abrir).toHaveBeenCalledWith('https://x.test/a', '_blank', 'noopener,noreferrer');
  });
});
