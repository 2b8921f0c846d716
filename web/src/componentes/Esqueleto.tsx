// Loading shapes drawn in place of content that is on its way.

/** A tab's content on its way: a front page's shape, shimmering. */
export function EsqueletoPortada({ texto }: { texto: string }) {
  return (
    <div className="comunidad-esqueleto-portada" role="status" aria-busy="true" aria-label={texto}>
      <div className="lib-brillo" />
      <div className="comunidad-esqueleto-lado">
        <div className="lib-brillo" />
        <div className="lib-brillo" />
      </div>
    </div>
  );
}
