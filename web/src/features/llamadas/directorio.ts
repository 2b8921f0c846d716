// Names and call permissions come from the community's stores (friends, group members, the own
// community record). They plug in here so the call store does not load them itself.
import { crearHub } from '../../lib/hub';

export interface Directorio {
  amigo(id: string): string | undefined;
  miembro(id: string): string | undefined;
  grupo(id: string): string | undefined;
  /** The own community record's call features; null while it is not loaded. */
  permisos(): { llamadas: boolean; pantalla: boolean } | null;
  subscribe(oyente: () => void): () => void;
}

const hub = crearHub();
const vacio: Directorio = {
  amigo: () => undefined,
  miembro: () => undefined,
  grupo: () => undefined,
  permisos: () => null,
  subscribe: hub.subscribe,
};
let actual: Directorio = vacio;
const fuentes: Partial<Directorio>[] = [];

export function directorio(): Directorio {
  return actual;
}

/** Each source answers what it knows; the first answer wins. Answers the removal. */
export function agregarFuente(f: Partial<Directorio>): () => void {
  fuentes.push(f);
  rehacer();
  return () => {
    const i = fuentes.indexOf(f);
    if (i >= 0) fuentes.splice(i, 1);
    rehacer();
  };
}

function primero<K extends 'amigo' | 'miembro' | 'grupo'>(k: K) {
  return (id: string) => {
    for (const f of fuentes) {
      const v = f[k]?.(id);
      if (v) return v;
    }
    return undefined;
  };
}

function rehacer(): void {
  const subs = fuentes.map((f) => f.subscribe).filter((s): s is Directorio['subscribe'] => !!s);
  actual = {
    amigo: primero('amigo'),
    miembro: primero('miembro'),
    grupo: primero('grupo'),
    permisos: () => {
      for (const f of fuentes) {
        const p = f.permisos?.();
        if (p) return p;
      }
      return null;
    },
    subscribe: (o) => {
      const quitar = [hub.subscribe(o), ...subs.map((s) => s(o))];
      return () => quitar.forEach((q) => q());
    },
  };
  hub.emit();
}
