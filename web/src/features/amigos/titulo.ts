import type { TextosAmigos } from './textos';

/** The friends button's tooltip: new messages, or why chat is out. */
export function textoTituloBoton(t: TextosAmigos, n: number, apagada: boolean): string {
  if (apagada) return t.apagada;
  return n > 0 ? `${t.amigos} · ${n} ${t.mensajesNuevos}` : t.amigos;
}
