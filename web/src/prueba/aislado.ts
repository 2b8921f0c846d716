// Expected texts of tests written with ‹…› where a part is isolated: ‹ana› stands for "\u2068ana\u2069".
export const conAislados = (texto: string): string => texto.replaceAll('‹', '\u2068').replaceAll('›', '\u2069');
