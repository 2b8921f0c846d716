import type { ReactNode } from 'react';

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

export { useTarea } from '../../lib/tarea';

export const Falla = ({ texto }: { texto: string }) => (texto ? <p className="set-error">{texto}</p> : null);
