// What the chat windows of other features take from attachments: the bubble, the preview, the
// attach button, the input and its texts. Only lazily loaded windows import this module, so these
// pieces stay out of the first screen (the stores use ./index).
export { AdjuntoMensaje, BotonAdjuntar, PreviaAdjunto } from './Componentes';
export { EntradaAdjunto } from './Entrada';
export { useEntradaAdjunto } from './entrada';
export { useTextosAdjuntos } from './textos';
