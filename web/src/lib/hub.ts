export type Oyente = () => void;

export interface Hub {
  subscribe(oyente: Oyente): () => void;
  emit(): void;
}

export function crearHub(): Hub {
  const oyentes = new Set<Oyente>();
  return {
    subscribe(oyente) {
      oyentes.add(oyente);
      return () => {
        oyentes.delete(oyente);
      };
    },
    emit() {
      // A listener may unsubscribe while we walk the set.
      for (const o of [...oyentes]) o();
    },
  };
}
