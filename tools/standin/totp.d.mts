export function codigoTotp(secreto: string, ahoraMs?: number): string;
export function verificarTotp(secreto: string, codigo: string, ahoraMs?: number): boolean;
export function nuevoSecreto(): string;
