// What the attachments feature gives the chat stores: the kind of a file, its upload and the local
// copy a pending message shows. The chat windows' pieces are in ./ventanas, which loads with them.
export { tipoDe } from './reglas';
export { subirAdjunto } from './subida';
export { adjuntoLocal, type Adjunto } from './tipos';
