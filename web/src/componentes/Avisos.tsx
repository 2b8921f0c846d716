import { useSyncExternalStore } from 'react';
import { CircleCheck, TriangleAlert, X } from 'lucide-react';
import * as avisos from '../lib/avisos';
import { TextoAislado } from './ConNombres';

export function ListaAvisos({ className }: { className?: string }) {
  const lista = useSyncExternalStore(avisos.subscribe, avisos.avisos);
  // The live region stays mounted so that screen readers hear the first toast too.
  return (
    <div className={className ? `avisos ${className}` : 'avisos'} role="status" aria-live="polite">
      {lista.map((a) => (
        <div key={a.id} className={`aviso ${a.tipo}`}>
          {a.tipo === 'ok' ? <CircleCheck size={18} className="aviso-icono" /> : <TriangleAlert size={18} className="aviso-icono" />}
          <span className="aviso-texto">
            <TextoAislado texto={a.texto} />
          </span>
          {a.accion && (
            <button
              type="button"
              className="link-btn"
              onClick={() => {
                avisos.quitar(a.id);
                a.accion!.hacer();
              }}
            >
              {a.accion.texto}
            </button>
          )}
          <button type="button" className="aviso-cerrar" title="Cerrar" aria-label="Cerrar" onClick={() => avisos.quitar(a.id)}>
            <X size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
