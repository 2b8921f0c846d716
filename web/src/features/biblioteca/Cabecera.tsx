import { ArrowDownUp, Star } from 'lucide-react';
import { useT } from '../../i18n/tabla';
import type { FiltroTipo, OpcionesBiblioteca } from './reglas';

interface Props {
  opciones: OpcionesBiblioteca;
  cambiar: (c: Partial<OpcionesBiblioteca>) => void;
  conChips: boolean;
  /** The selected game's favourite state; null hides the toggle. */
  favorito: boolean | null;
  alternarFavorito: () => void;
  abrirOrden: (x: number, y: number) => void;
}

export function Cabecera({ opciones, cambiar, conChips, favorito, alternarFavorito, abrirOrden }: Props) {
  const t = useT();
  const tipo = opciones.tipo ?? 'todo';
  const chips: [FiltroTipo, string][] = [
    ['juego', t.filterGames],
    ['software', t.filterSoftware],
    ['todo', t.filterAll],
  ];
  return (
    <div className="section-head lib-cabeza">
      <h2>{t.myGames}</h2>
      {conChips && (
        <div className="chips lib-chips">
          {chips.map(([v, texto]) => (
            <button
              key={v}
              type="button"
              className={tipo === v ? 'chip on' : 'chip'}
              aria-pressed={tipo === v}
              onClick={() => cambiar({ tipo: v })}
            >
              {texto}
            </button>
          ))}
        </div>
      )}
      <div className="lib-cabeza-botones">
        {favorito !== null && (
          <button
            type="button"
            className={favorito ? 'icon-btn on lib-fav' : 'icon-btn lib-fav'}
            title={favorito ? t.unfavorite : t.favorite}
            aria-pressed={favorito}
            onClick={alternarFavorito}
          >
            <Star size={17} fill={favorito ? 'currentColor' : 'none'} />
          </button>
        )}
        {conChips && (
          <button
            type="button"
            className="icon-btn lib-orden"
            title={t.sortAndFilter}
            onClick={(e) => abrirOrden(e.clientX, e.clientY)}
          >
            <ArrowDownUp size={17} />
          </button>
        )}
      </div>
    </div>
  );
}
