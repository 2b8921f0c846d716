import { abrirExterno as abrirExternoPorDefecto } from '../enlaces';
import type { EntradaCatalogo } from '../juegos/tipos';
import { ganchos } from './ganchos';
import type { Destino } from './tipos';

/** The navigation store's operations a notice needs; the page passes its own store in. */
export interface NavegacionAvisos {
  seccion(v: 'biblioteca' | 'comunidad'): void;
  tienda(tipo: 'juego' | 'software', ficha: string | null): void;
  pestana(pestana: string): void;
  foro(posicion: { tipo: 'lista' } | { tipo: 'hilo'; id: string }): void;
  abrirNoticia(id: string): void;
}

export interface DependenciasNavegador {
  navegacion: NavegacionAvisos;
  /** Selects a game in the library view. */
  seleccionar?: (juego: string) => void;
  catalogo?: () => readonly Pick<EntradaCatalogo, 'id' | 'kind'>[];
  abrirExterno?: (url: string) => void;
}

/** Maps a notice target to its view; the chat, requests and avatar targets go through hooks. */
export function crearNavegador(dep: DependenciasNavegador): (d: Destino) => void {
  const { navegacion } = dep;
  const abrirExterno = dep.abrirExterno ?? abrirExternoPorDefecto;
  const comunidad = () => navegacion.seccion('comunidad');
  return (d) => {
    switch (d.a) {
      case 'biblioteca':
        if (d.juego) dep.seleccionar?.(d.juego);
        navegacion.seccion('biblioteca');
        return;
      case 'tienda': {
        const entrada = d.juego ? dep.catalogo?.().find((e) => e.id === d.juego) : undefined;
        navegacion.tienda(entrada?.kind === 'software' ? 'software' : 'juego', d.juego || null);
        return;
      }
      case 'chat': {
        const g = ganchos().chat;
        if (g && d.usuario) g(d.usuario);
        else comunidad();
        return;
      }
      case 'solicitudes':
      case 'avatares': {
        const g = d.a === 'solicitudes' ? ganchos().solicitudes : ganchos().avatares;
        if (g) g();
        else comunidad();
        return;
      }
      case 'hilo':
        navegacion.foro(d.hilo ? { tipo: 'hilo', id: d.hilo } : { tipo: 'lista' });
        return;
      case 'noticia':
        if (d.id) navegacion.abrirNoticia(d.id);
        else navegacion.pestana('noticias');
        return;
      case 'capturas':
        navegacion.pestana('capturas');
        return;
      case 'externo':
        if (typeof d.url === 'string') abrirExterno(d.url);
        return;
    }
  };
}
