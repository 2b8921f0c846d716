// Text that other users chose (names, file names, messages, titles) can carry bidirectional
// controls: isolated, it cannot reorder what surrounds it; a file name also loses its controls, so
// "foto\u202Egnp.txt" cannot show as a picture's name.

const CONTROLES = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;
export const INICIO_AISLADO = '\u2068';
export const FIN_AISLADO = '\u2069';
const INICIOS = '\u2066\u2067\u2068';

/**
 * The text with its own isolates balanced: a closing mark that closes nothing of the text's own is
 * dropped (it would end the isolate around it early) and every one left open is closed.
 */
export function equilibrado(texto: string): string {
  let abiertos = 0;
  let r = '';
  for (const c of texto) {
    if (INICIOS.includes(c)) abiertos++;
    else if (c === FIN_AISLADO) {
      if (abiertos === 0) continue;
      abiertos--;
    }
    r += c;
  }
  return r + FIN_AISLADO.repeat(abiertos);
}

/** For a name or a text placed inside a sentence, a title, a placeholder or a label. */
export const aislar = (texto: string): string => `${INICIO_AISLADO}${equilibrado(texto)}${FIN_AISLADO}`;

/** A file name as shown: every bidirectional control replaced by a visible mark. */
export const nombreArchivoVisible = (nombre: string): string => nombre.replace(CONTROLES, '\uFFFD');

/**
 * A text made with `aislar` cut at its isolates: plain parts and isolated parts (marks removed, at
 * the outer level only), so a view can draw each isolated part in its own isolating element.
 */
export function partesAisladas(texto: string): { texto: string; aislado: boolean }[] {
  const partes: { texto: string; aislado: boolean }[] = [];
  let actual = '';
  let nivel = 0;
  const cerrar = (aislado: boolean) => {
    if (actual) partes.push({ texto: actual, aislado });
    actual = '';
  };
  for (const c of texto) {
    if (c === INICIO_AISLADO && nivel === 0) {
      cerrar(false);
      nivel = 1;
    } else if (c === FIN_AISLADO && nivel === 1) {
      cerrar(true);
      nivel = 0;
    } else {
      if (nivel > 0 && INICIOS.includes(c)) nivel++;
      else if (nivel > 1 && c === FIN_AISLADO) nivel--;
      actual += c;
    }
  }
  // An isolate left open runs to the end, as it would in the text itself.
  cerrar(nivel > 0);
  return partes;
}
