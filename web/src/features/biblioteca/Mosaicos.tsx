import { memo } from 'react';
import { ArrowUpCircle, Star } from 'lucide-react';
import { Portada } from '../../componentes/juego/Portada';
import { elegir } from '../../i18n/idioma';
import type { EntradaCatalogo, TrabajoDescarga } from '../../lib/juegos/tipos';
import { porcentajeTrabajo, trabajoEnCurso } from './reglas';
import { etiquetaFuera } from './textos';

interface Props {
  juego: EntradaCatalogo;
  posicion: number;
  /** Row in the windowed grid, which measures its rows by it. */
  fila?: number;
  elegido: boolean;
  favorito: boolean;
  desarrollador: boolean;
  actualizacion: boolean;
  trabajo?: TrabajoDescarga;
  alElegir: (id: string) => void;
  alMenu: (juego: EntradaCatalogo, x: number, y: number) => void;
}

export const Mosaico = memo(function Mosaico(p: Props) {
  const { juego, trabajo } = p;
  return (
    <button
      type="button"
      className={p.elegido ? 'tile elegido' : 'tile'}
      data-juego={juego.id}
      data-fila={p.fila}
      aria-pressed={p.elegido}
      title={juego.title}
      onClick={() => p.alElegir(juego.id)}
      onContextMenu={(e) => {
        e.preventDefault();
        p.alMenu(juego, e.clientX, e.clientY);
      }}
    >
      <Portada juego={juego} semilla={p.posicion} />
      {juego.tag && !juego.unavailable && <span className="ribbon">{juego.tag}</span>}
      {juego.unavailable && (
        <span className={`tile-fuera ${juego.unavailable}`}>{etiquetaFuera(juego.unavailable, p.desarrollador)}</span>
      )}
      {p.favorito && (
        <span className="tile-fav">
          <Star size={14} fill="currentColor" />
        </span>
      )}
      {p.actualizacion && (
        <span className="tile-act" title={elegir('Hay una actualización', 'Update available')}>
          <ArrowUpCircle size={16} />
        </span>
      )}
      {trabajoEnCurso(trabajo) && (
        <span className="tile-progreso">
          <i style={{ width: `${porcentajeTrabajo(trabajo!)}%` }} />
        </span>
      )}
    </button>
  );
});
