import { useSyncExternalStore } from 'react';
import * as avisos from '../lib/avisos';

export function ListaAvisos() {
  const lista = useSyncExternalStore(avisos.subscribe, avisos.avisos);
  if (!lista.length) return null;
  return (
    <div className="avisos" role="status">
      {lista.map((a) => (
        <div key={a.id} className={a.tipo === 'ok' ? 'aviso ok' : 'aviso'}>
          <span>{a.texto}</span>
          {a.accion && (
            <button
              type="button"
              className="link-btn"
              onClick={() => {
                a.accion!.hacer();
                avisos.quitar(a.id);
              }}
            >
              {a.accion.texto}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
