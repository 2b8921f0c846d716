/**
 * The plain name components of a manifest path, or null when the path could lead anywhere else
 * (absolute, "..", a leading ".", empty, NUL): the rule the shell applies to every file it writes.
 */
export function componentesManifiesto(ruta: string): string[] | null {
  if (typeof ruta !== 'string' || !ruta || ruta.startsWith('/') || ruta.includes('\0')) return null;
  const piezas = ruta.split('/');
  if (piezas[0] === '.' || piezas.includes('..')) return null;
  const out = piezas.filter((p) => p !== '' && p !== '.');
  return out.length ? out : null;
}
