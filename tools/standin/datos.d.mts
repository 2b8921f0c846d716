export const DOSPASOS_SECRETO: string;
export const DOSPASOS_RECUPERACION: string[];
