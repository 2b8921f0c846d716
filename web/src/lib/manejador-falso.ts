// What a fake command answers with; shared by the fake bridge and the fakes it gathers.
import type { OpcionesInvoke } from './puente';

export type Manejador = (args: unknown, opciones?: OpcionesInvoke) => unknown | Promise<unknown>;
