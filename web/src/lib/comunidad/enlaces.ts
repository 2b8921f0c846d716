// Links inside chat text: only plain https addresses to a dotted host become links.

export type Trozo = { tipo: 'texto'; texto: string } | { tipo: 'enlace'; texto: string; url: string; host: string };

const CANDIDATO = /https:\/\/[^\s<>"'`]+/gi;
const COLA = /[.,;:!?)\]}»”’]+$/;
const HOST = /^[a-z0-9.-]+$/i;

/** Whether an address may be shown as a link; answers its host when it may. */
export function enlaceSeguro(url: string): string | null {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' || u.username || u.password) return null;
  if (!HOST.test(u.hostname) || !u.hostname.includes('.')) return null;
  return u.hostname;
}

/** Splits text into plain runs and links; a trailing run of punctuation stays plain. */
export function partirEnlaces(texto: string): Trozo[] {
  const out: Trozo[] = [];
  let desde = 0;
  const plano = (t: string) => {
    if (!t) return;
    const ultimo = out.at(-1);
    if (ultimo?.tipo === 'texto') ultimo.texto += t;
    else out.push({ tipo: 'texto', texto: t });
  };
  for (const m of texto.matchAll(CANDIDATO)) {
    const inicio = m.index ?? 0;
    const cola = COLA.exec(m[0])?.[0] ?? '';
    const url = m[0].slice(0, m[0].length - cola.length);
    plano(texto.slice(desde, inicio));
    const host = enlaceSeguro(url);
    if (host) out.push({ tipo: 'enlace', texto: url, url, host });
    else plano(url);
    plano(cola);
    desde = inicio + m[0].length;
  }
  plano(texto.slice(desde));
  return out;
}
