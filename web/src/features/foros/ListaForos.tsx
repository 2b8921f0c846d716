import { MessageSquare } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useIdioma } from '../../i18n/idioma';
import { aTexto } from '../../lib/puente';
import { haceForo } from '../../lib/comunidad/fechas';
import * as comunidad from '../../lib/comunidad/area';
import * as api from './api';
import { Cargando, LineaError } from './comunes';
import { nombreForo, plural, useTextos } from './textos';

export function ListaForos() {
  const t = useTextos();
  const idioma = useIdioma();
  const [lista, setLista] = useState<api.Foro[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    api.foros().then(
      (l) => vivo && setLista(l),
      (e) => vivo && setError(aTexto(e)),
    );
    return () => {
      vivo = false;
    };
  }, []);
  if (error) return <LineaError texto={error} />;
  if (!lista) return <Cargando />;
  const propio = lista.filter((f) => f.id === 'tarvelan');
  const juegos = lista.filter((f) => f.id !== 'tarvelan');
  const tarjeta = (f: api.Foro) => {
    const n = typeof f.hilos === 'number' ? f.hilos : 0;
    return (
      <button type="button" key={f.id} className="fo-foro glass" data-foro={f.id} onClick={() => comunidad.ir({ tipo: 'foro', id: f.id })}>
        {f.portada ? (
          <img className="fo-foro-logo" src={f.portada} alt="" loading="lazy" />
        ) : (
          <span className="fo-foro-logo fo-foro-icono">
            <MessageSquare size={22} />
          </span>
        )}
        <span className="fo-foro-datos">
          <span className="fo-foro-nombre">{nombreForo(f, idioma, t)}</span>
          <span className="fo-foro-linea">
            {n} {plural(n, t.hilo, t.hilos)}
            {f.ultimaActividad && ` · ${haceForo(f.ultimaActividad, idioma)}`}
          </span>
        </span>
      </button>
    );
  };
  return (
    <div className="fo-lista">
      {propio.length > 0 && (
        <>
          <h3 className="fo-titulo-grupo">{t.foroTarvelan}</h3>
          <div className="fo-foros">{propio.map(tarjeta)}</div>
        </>
      )}
      {juegos.length > 0 && (
        <>
          <h3 className="fo-titulo-grupo">{t.forosJuegos}</h3>
          <div className="fo-foros">{juegos.map(tarjeta)}</div>
        </>
      )}
    </div>
  );
}
