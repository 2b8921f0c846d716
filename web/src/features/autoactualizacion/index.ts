// What the self-update feature gives others: the manual check and the release notes.
export { buscar, type ResultadoBusqueda } from './almacen';
export { notasDe } from './notas';
