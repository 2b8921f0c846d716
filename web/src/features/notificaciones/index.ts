export { Campana } from './Campana';
export { TarjetasAmigos } from './TarjetasAmigos';
export { ToastsLogro } from './ToastsLogro';
