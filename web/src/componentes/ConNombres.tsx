import { Fragment } from 'react';
import { equilibrado, partesAisladas } from '../lib/bidi';

/** A name or a text other users chose, in its own isolating element. */
export const Aislado = ({ texto, className }: { texto: string | null | undefined; className?: string }) => (
  <bdi className={className}>{equilibrado(texto ?? '')}</bdi>
);

/**
 * A text whose `{clave}` places hold names other users chose, each in its own isolating element:
 * the text reads the same, and a name's direction controls stay inside the name.
 */
export function ConNombres({ texto, nombres }: { texto: string; nombres: Record<string, string> }) {
  return (
    <>
      {texto.split(/(\{\w+\})/).map((p, i) => {
        const clave = /^\{(\w+)\}$/.exec(p)?.[1];
        return clave !== undefined && clave in nombres ? <Aislado key={i} texto={nombres[clave]} /> : <Fragment key={i}>{p}</Fragment>;
      })}
    </>
  );
}

/** Names joined by ", ", each isolated. */
export function ListaNombres({ nombres }: { nombres: readonly string[] }) {
  return (
    <>
      {nombres.map((n, i) => (
        <Fragment key={i}>
          {i > 0 && ', '}
          <Aislado texto={n} />
        </Fragment>
      ))}
    </>
  );
}

/**
 * A text built with `aislar` (a notice, a bell line, a preview): each isolated part is drawn in its
 * own isolating element without the marks, so the text reads and copies as it would plain.
 */
export function TextoAislado({ texto }: { texto: string }) {
  return (
    <>
      {partesAisladas(texto).map((p, i) => (p.aislado ? <bdi key={i}>{p.texto}</bdi> : <Fragment key={i}>{p.texto}</Fragment>))}
    </>
  );
}
