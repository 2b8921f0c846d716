import { useEffect, useState } from 'react';
import * as conectividad from '../../lib/conectividad';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { ArteGenerado } from './ArteGenerado';
import { elegirPortada, type Forma } from './arte';

interface Props {
  juego: Pick<EntradaCatalogo, 'id' | 'title' | 'subtitle' | 'theme' | 'coverUrl' | 'capsuleUrl' | 'bannerUrl'>;
  semilla?: number;
  conTitulo?: boolean;
  forma?: Forma;
  /** Natural size of a filling picture once loaded. */
  alCargar?: (ancho: number, alto: number) => void;
}

/**
 * A game's picture for its shape; without one (or with a broken or landscape "vertical" one) the
 * generated art and, unless told otherwise, the title block.
 */
export function Portada({ juego, semilla = 0, conTitulo = true, forma = 'vertical', alCargar }: Props) {
  const eleccion = elegirPortada(juego, forma);
  // Remembered per address, so a new game's picture gets its chance.
  const [descartada, setDescartada] = useState<string | null>(null);
  // A picture that failed while the server was away gets another chance once it is back.
  useEffect(() => conectividad.alVolver(() => setDescartada(null)), []);
  const foto = eleccion && eleccion.url !== descartada ? eleccion : null;

  if (!foto) {
    return (
      <div className="cover cover-generada">
        <ArteGenerado tema={juego.theme} semilla={semilla} />
        {conTitulo && (
          <div className="cover-title">
            <strong>{juego.title}</strong>
            {juego.subtitle && <span>{juego.subtitle}</span>}
          </div>
        )}
      </div>
    );
  }
  const descartar = () => setDescartada(foto.url);
  if (foto.entera) {
    return (
      <div className="cover cover-entera">
        <img className="cover-fondo" src={foto.url} alt="" aria-hidden="true" loading="lazy" onError={descartar} />
        <img className="cover-frente" src={foto.url} alt={juego.title} loading="lazy" onError={descartar} />
      </div>
    );
  }
  return (
    <div className="cover">
      <img
        src={foto.url}
        alt={juego.title}
        loading="lazy"
        onError={descartar}
        onLoad={(e) => {
          const { naturalWidth: w, naturalHeight: h } = e.currentTarget;
          if (forma === 'vertical' && w > h) {
            descartar();
            return;
          }
          alCargar?.(w, h);
        }}
      />
    </div>
  );
}
