import { Fragment } from 'react';

/**
 * A text whose `{clave}` places hold names other users chose, each in its own isolating element:
 * the text reads the same, and a name's direction controls stay inside the name.
 */
export function ConNombres({ texto, nombres }: { texto: string; nombres: Record<string, string> }) {
  return (
    <>
      {texto.split(/(\{\w+\})/).map((p, i) => {
        const clave = /^\{(\w+)\}$/.exec(p)?.[1];
        return clave !== undefined && clave in nombres ? <bdi key={i}>{nombres[clave]}</bdi> : <Fragment key={i}>{p}</Fragment>;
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
          <bdi>{n}</bdi>
        </Fragment>
      ))}
    </>
  );
}
