import { useState, type ReactNode } from 'react';
import { aTexto } from '../../lib/puente';

/** A card of the settings column. */
export function Tarjeta({ titulo, id, clase, children }: { titulo: string; id?: string; clase?: string; children: ReactNode }) {
  return (
    <section className={clase ? `set-card glass ${clase}` : 'set-card glass'} id={id} data-tarjeta={id ?? titulo}>
      <h3>{titulo}</h3>
      {children}
    </section>
  );
}

export function Chips<V extends string | number>({
  opciones,
  valor,
  alElegir,
  deshabilitado,
}: {
  opciones: readonly (readonly [V, string])[];
  valor: V;
  alElegir: (v: V) => void;
  deshabilitado?: boolean;
}) {
  return (
    <div className="chips" role="group">
      {opciones.map(([v, texto]) => (
        <button
          key={String(v)}
          type="button"
          className={v === valor ? 'chip on' : 'chip'}
          aria-pressed={v === valor}
          disabled={deshabilitado}
          onClick={() => alElegir(v)}
        >
          {texto}
        </button>
      ))}
    </div>
  );
}

export function Casilla({
  texto,
  marcada,
  alCambiar,
  deshabilitada,
  children,
}: {
  texto: string;
  marcada: boolean;
  alCambiar: (v: boolean) => void;
  deshabilitada?: boolean;
  children?: ReactNode;
}) {
  return (
    <label className={deshabilitada ? 'set-check off' : 'set-check'}>
      <input type="checkbox" checked={marcada} disabled={deshabilitada} onChange={(e) => alCambiar(e.target.checked)} />
      <span>
        {texto}
        {children}
      </span>
    </label>
  );
}

/** One request of a card: busy flag, failure text, and the work itself. */
export function useTarea() {
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState('');
  const correr = async (tarea: () => Promise<void>) => {
    setError('');
    setOcupado(true);
    try {
      await tarea();
    } catch (e) {
      setError(aTexto(e));
    } finally {
      setOcupado(false);
    }
  };
  return { ocupado, error, setError, correr };
}

export const Falla = ({ texto }: { texto: string }) => (texto ? <p className="set-error">{texto}</p> : null);
