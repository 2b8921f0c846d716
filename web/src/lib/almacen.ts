// Local storage can be full, disabled or hold garbage from older builds: every failure is swallowed.
export function get<T>(clave: string, porDefecto: T): T {
  try {
    const crudo = localStorage.getItem(clave);
    if (crudo === null || crudo === '') return porDefecto;
    return JSON.parse(crudo) as T;
  } catch {
    return porDefecto;
  }
}

export function set(clave: string, valor: unknown): void {
  try {
    localStorage.setItem(clave, JSON.stringify(valor));
  } catch {
    /* ignorado */
  }
}

export function remove(clave: string): void {
  try {
    localStorage.removeItem(clave);
  } catch {
    /* ignorado */
  }
}
