// Voice calls and screen sharing: the call store, the chat-header buttons, the bar and the layer.
import './depuracion';
import { BarraLlamada } from './BarraLlamada';

export { BotonCompartir, BotonLlamar } from './Botones';
export { BarraLlamada } from './BarraLlamada';
export { CapaLlamada } from './Capa';
export { agregarFuente as agregarFuenteLlamadas, type Directorio } from './directorio';
export { hayWebrtc, llamadas, useDisponible, useLlamadas } from './llamadas';
export type { Destino, Llamada } from './reglas';
export type { EstadoLlamada } from './tipos';

/** The top bar's call indicator: the call bar itself, inline. */
export function IndicadorLlamada() {
  return <BarraLlamada enCabecera />;
}
