// The account feature's card for the settings view. Only the lazily loaded settings import this
// module (the first screen uses ./index).
export { TarjetaSeguridad } from './TarjetaSeguridad';
