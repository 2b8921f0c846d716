// @-mentions of friends in news comments: the query at the caret, the suggestions, choosing one,
// and finding mentions in shown text.

export interface Consulta {
  consulta: string;
  inicio: number;
}

/** "@" and up to 32 word characters right before the caret, the "@" not inside a word. */
export function consultaEnCursor(texto: string, cursor: number): Consulta | null {
  const antes = texto.slice(0, Math.max(0, cursor));
  const m = /(^|[^A-Za-z0-9_@])@([A-Za-z0-9_]{0,32})$/.exec(antes);
  if (!m) return null;
  return { consulta: m[2], inicio: antes.length - m[2].length - 1 };
}

/** Lower case without accents, so "ma" finds "tomás" and "Mateo". */
export const plano = (s: string): string => s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

export const MAX_SUGERENCIAS = 6;

/** Friends whose name starts with the query, then (for a non-empty query) those containing it. */
export function sugerencias<T extends { usuario: string }>(amigos: T[], consulta: string): T[] {
  const q = plano(consulta);
  const empiezan = amigos.filter((a) => plano(a.usuario).startsWith(q));
  const contienen = q ? amigos.filter((a) => !plano(a.usuario).startsWith(q) && plano(a.usuario).includes(q)) : [];
  return [...empiezan, ...contienen].slice(0, MAX_SUGERENCIAS);
}

/**
 * The text with the chosen name in place of the query: the rest of the word under the caret and
 * one blank after it go, one blank follows the name. Answers the text (cut to the limit) and the
 * caret right after that blank.
 */
export function elegirMencion(
  texto: string,
  cursor: number,
  inicio: number,
  nombre: string,
  limite: number,
): { texto: string; cursor: number } {
  const antes = texto.slice(0, inicio);
  const resto = texto.slice(cursor).replace(/^[A-Za-z0-9_]+/, '').replace(/^ /, '');
  const puesto = `${antes}@${nombre} `;
  return { texto: (puesto + resto).slice(0, limite), cursor: Math.min(puesto.length, limite) };
}

export type Parte = { texto: string; mencion: boolean };

/** Shown text split into plain runs and mentions ("@" and 3 to 32 word characters, not inside a word). */
export function partesConMenciones(texto: string): Parte[] {
  const partes: Parte[] = [];
  const re = /(^|[^A-Za-z0-9_@])(@[A-Za-z0-9_]{3,32})\b/g;
  let ultimo = 0;
  for (let m = re.exec(texto); m; m = re.exec(texto)) {
    const desde = m.index + m[1].length;
    if (desde > ultimo) partes.push({ texto: texto.slice(ultimo, desde), mencion: false });
    partes.push({ texto: m[2], mencion: true });
    ultimo = desde + m[2].length;
  }
  if (ultimo < texto.length) partes.push({ texto: texto.slice(ultimo), mencion: false });
  return partes;
}
