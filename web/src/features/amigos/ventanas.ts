// The friends panel's pieces for other views that lay them out (the community's friends tab).
// Only lazily loaded views import this module (the first screen uses ./index).
export { BloqueCuenta, puedeChatear, useMenuAmigo } from './Comun';
export { Busqueda, ListaAmigos, Solicitudes } from './Panel';
export { useTextosAmigos } from './textos';
