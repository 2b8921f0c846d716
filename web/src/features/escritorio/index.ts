// What the desktop integration gives others: its start-up settings, the avatar picture and the
// portal opener.
export { integracionEscritorio } from './integracion';
export { FotoAvatar } from './FotoAvatar';
export { abrirPortal } from './portal';
