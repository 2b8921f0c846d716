// Text that other users chose (names, file names) can carry bidirectional controls: isolated, it
// cannot reorder what surrounds it; a file name also loses its controls, so "foto\u202Egnp.txt"
// cannot show as a picture's name.

const CONTROLES = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

/** For a name placed inside a sentence, a title or a placeholder. */
export const aislar = (texto: string): string => `\u2068${texto}\u2069`;

/** A file name as shown: every bidirectional control replaced by a visible mark. */
export const nombreArchivoVisible = (nombre: string): string => nombre.replace(CONTROLES, '\uFFFD');
