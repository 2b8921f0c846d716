// The community gallery of one game's screenshots or clips, with its detail dialog; the forum
// view's "Capturas" and "Clips" tabs show it.
import { useEffect, useState } from 'react';
import { Heart, MessageCircle } from 'lucide-react';
import { Aislado } from '../../componentes/ConNombres';
import { duracion } from '../../lib/capturas/formato';
import { galeria, type OrdenGaleria } from '../../lib/capturas/medios';
import type { PaginaMedios } from '../../lib/capturas/tipos';
import { aTexto } from '../../lib/puente';
import { DetalleMedio } from './DetalleMedio';
import { useTextosCapturas } from './textos';

export function GaleriaJuego({ juego, tipo }: { juego: string; tipo: 'captura' | 'clip' }) {
  const t = useTextosCapturas();
  const [orden, setOrden] = useState<OrdenGaleria>('recientes');
  const [pagina, setPagina] = useState(1);
  const [datos, setDatos] = useState<PaginaMedios | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [abierto, setAbierto] = useState<string | null>(null);
  const [vuelta, setVuelta] = useState(0);

  useEffect(() => {
    setPagina(1);
  }, [juego, tipo]);

  useEffect(() => {
    let vivo = true;
    setDatos(null);
    setError(null);
    galeria(juego, tipo, orden, pagina).then(
      (d) => vivo && setDatos(d),
      (e) => vivo && setError(aTexto(e)),
    );
    return () => {
      vivo = false;
    };
  }, [juego, tipo, orden, pagina, vuelta]);

  const cambiarOrden = (o: OrdenGaleria) => {
    setOrden(o);
    setPagina(1);
  };

  return (
    <div className="cap-galeria" data-galeria={`${juego}/${tipo}`}>
      <div className="cap-chips">
        {(['recientes', 'populares'] as const).map((o) => (
          <button key={o} type="button" className={`chip${orden === o ? ' on' : ''}`} onClick={() => cambiarOrden(o)}>
            {t[o]}
          </button>
        ))}
      </div>
      {error ? (
        <p className="cap-error">{error}</p>
      ) : !datos ? (
        <p className="empty">{t.cargando}</p>
      ) : datos.medios.length === 0 ? (
        <p className="empty">{t.nadaAca}</p>
      ) : (
        <>
          <div className="cap-grid">
            {datos.medios.map((m) => (
              <button key={m.id} type="button" className="cap-card cap-medio" data-medio={m.id} onClick={() => setAbierto(m.id)}>
                <span className="cap-thumb">
                  {m.miniatura ? <img className="cap-mini" src={m.miniatura} alt="" loading="lazy" /> : <span className="cap-mini cap-mini-vacia" />}
                  {m.tipo === 'clip' && m.duracionMs ? <span className="cap-dur">{duracion(m.duracionMs)}</span> : null}
                </span>
                <span className="cap-info">
                  {m.titulo && (
                    <strong className="cap-titulo">
                      <Aislado texto={m.titulo} />
                    </strong>
                  )}
                  <span className="cap-linea hint">
                    <Aislado texto={m.autor.usuario} /> · <Heart size={12} /> {m.meGusta} · <MessageCircle size={12} /> {m.comentarios}
                  </span>
                </span>
              </button>
            ))}
          </div>
          {datos.paginas > 1 && (
            <div className="cap-paginas">
              <button type="button" className="btn-play btn-no" disabled={pagina <= 1} onClick={() => setPagina(pagina - 1)}>
                ← {t.anterior}
              </button>
              <span>
                {pagina} / {datos.paginas}
              </span>
              <button type="button" className="btn-play btn-no" disabled={pagina >= datos.paginas} onClick={() => setPagina(pagina + 1)}>
                {t.siguiente} →
              </button>
            </div>
          )}
        </>
      )}
      {abierto && datos && (
        <DetalleMedio
          id={abierto}
          ids={datos.medios.map((m) => m.id)}
          alCambiar={setAbierto}
          alCerrar={() => {
            setAbierto(null);
            setVuelta((v) => v + 1);
          }}
        />
      )}
    </div>
  );
}
