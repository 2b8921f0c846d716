// What the groups feature gives others: its chat store and the community it is handed at start.
export { gruposChat } from './almacen';
export { fijarComunidad, type Comunidad } from './comunidad';
