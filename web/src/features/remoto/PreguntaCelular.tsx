import { useSyncExternalStore } from 'react';
import { X } from 'lucide-react';
import { Aislado } from '../../componentes/ConNombres';
import { Dialogo } from '../../componentes/Dialogo';
import { tamano } from '../../i18n/formatos';
import * as pc from './pedidos';
import { useTextosRemoto } from './textos';

/** The question over every view while a phone request waits, and the installing notices. */
export function PreguntaCelular() {
  const pregunta = useSyncExternalStore(pc.subscribe, pc.preguntaActual);
  const instalando = useSyncExternalStore(pc.subscribe, pc.instalandoAhora);
  const t = useTextosRemoto();
  return (
    <>
      {pregunta && <Pregunta pregunta={pregunta} t={t} />}
      {instalando.length > 0 && (
        <div className="celular-avisos" role="status">
          {instalando.map((a) => (
            <div key={a.pedido} className="celular-aviso glass" data-juego={a.juego}>
              <div className="celular-aviso-texto">
                <b>
                  {t.instalando}
                  <Aislado texto={a.titulo} />
                </b>
                <small>
                  {t.pedidoDesde}
                  <Aislado texto={a.celular} />
                </small>
              </div>
              <button type="button" className="btn-play btn-no" onClick={() => void pc.cancelarInstalacion(a.pedido)}>
                {t.cancelar}
              </button>
              <button type="button" className="icon-btn" title={t.cerrar} aria-label={t.cerrar} onClick={() => pc.cerrarAviso(a.pedido)}>
                <X size={16} />
              </button>
            </div>
          ))}
        </div>
      )}
    </>
  );
}

function Pregunta({ pregunta: q, t }: { pregunta: pc.Pregunta; t: ReturnType<typeof useTextosRemoto> }) {
  const peso = q.game.sizeBytes > 0 ? ` (${tamano(q.game.sizeBytes)})` : '';
  const confiar = q.tipo === 'confiar';
  return (
    <Dialogo
      titulo={confiar ? t.confiarTitulo : t.confirmarTitulo}
      alCerrar={pc.rechazar}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" onClick={pc.rechazar}>
            {confiar ? t.rechazar : t.no}
          </button>
          <button type="button" className="btn-install" onClick={() => void pc.aceptar()}>
            {confiar ? t.confiar : t.instalar}
          </button>
        </>
      }
    >
      <p className="pedido-celular" data-tipo={q.tipo}>
        {confiar ? (
          <>
            <b>
              <Aislado texto={q.celular?.nombre ?? ''} />
            </b>
            {t.quiereInstalar}
            <b>
              <Aislado texto={q.game.title} />
            </b>
            {peso}
            {t.enEstaPc}
          </>
        ) : (
          <>
            {t.instalarPregunta}
            <b>
              <Aislado texto={q.game.title} />
            </b>
            {q.versionJam ? t.versionJam : ''}
            {peso}
            {t.enEstaPcPregunta}
          </>
        )}
      </p>
      <p className="hint">{confiar ? t.confiarHint : t.confirmarHint}</p>
    </Dialogo>
  );
}
