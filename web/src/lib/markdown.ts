import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';

// User text (forum posts, store descriptions) to HTML. Raw HTML is off, links and pictures are
// checked on their decoded address, and the output always goes through the sanitiser: it is
// imported here, so no text can be rendered before it is ready.

const md = new MarkdownIt({ html: false, linkify: false, typographer: true, breaks: false });

const ETIQUETAS = [
  'p', 'br', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'strong', 'em', 's', 'del', 'code', 'pre',
  'blockquote', 'ul', 'ol', 'li', 'a', 'img', 'table', 'thead', 'tbody', 'tr', 'th', 'td',
];
const ATRIBUTOS = ['href', 'title', 'target', 'rel', 'src', 'alt', 'loading', 'referrerpolicy', 'start', 'align'];
const REL = 'noopener noreferrer nofollow ugc';

/** Control characters and blanks removed, lower-cased: what the browser would act on. */
export function normalizarDireccion(url: string): string {
  // eslint-disable-next-line no-control-regex
  return url.replace(/[\u0000-\u0020\u007f-\u009f]/g, '').toLowerCase();
}

export function enlaceAceptado(url: string): boolean {
  return /^https?:\/\/[^/]/.test(normalizarDireccion(url));
}

export function imagenAceptada(url: string): boolean {
  return /^https:\/\/[^/]/.test(normalizarDireccion(url));
}

// markdown-it hands over its percent-encoded form; the check looks at what it decodes to.
const decodificada = (url: string): string => {
  try {
    return md.normalizeLinkText(url);
  } catch {
    return url;
  }
};

// Every address reaches the renderers below, which decide; a refused link keeps its text and a
// refused picture its alternative text.
md.validateLink = () => true;

type Regla = NonNullable<typeof md.renderer.rules.link_open>;
interface EntornoRender {
  enlaces?: boolean[];
}
const pila = (env: unknown): boolean[] => ((env as EntornoRender).enlaces ??= []);

const propia: Regla = (tokens, idx, options, _env, self) => self.renderToken(tokens, idx, options);

md.renderer.rules.link_open = ((tokens, idx, options, env, self) => {
  const t = tokens[idx];
  const href = decodificada(String(t.attrGet('href') ?? ''));
  const ok = enlaceAceptado(href);
  pila(env).push(ok);
  if (!ok) return '';
  // The address as checked: blanks and control characters gone.
  // eslint-disable-next-line no-control-regex
  t.attrSet('href', md.normalizeLink(href.replace(/[\u0000-\u0020\u007f-\u009f]/g, '')));
  t.attrSet('target', '_blank');
  t.attrSet('rel', REL);
  return propia(tokens, idx, options, env, self);
}) satisfies Regla;

md.renderer.rules.link_close = ((tokens, idx, options, env, self) =>
  pila(env).pop() ? propia(tokens, idx, options, env, self) : '') satisfies Regla;

md.renderer.rules.image = ((tokens, idx, options, env, self) => {
  const t = tokens[idx];
  const alt = self.renderInlineAsText(t.children ?? [], options, env);
  if (!imagenAceptada(decodificada(String(t.attrGet('src') ?? '')))) return md.utils.escapeHtml(alt);
  t.attrSet('alt', alt);
  t.attrSet('loading', 'lazy');
  t.attrSet('referrerpolicy', 'no-referrer');
  return self.renderToken(tokens, idx, options);
}) satisfies Regla;

// Table alignment arrives as a style, which the sanitiser drops; the align attribute survives.
const celda: Regla = (tokens, idx, options, env, self) => {
  const t = tokens[idx];
  const m = /text-align:\s*(left|right|center)/.exec(String(t.attrGet('style') ?? ''));
  if (t.attrs) t.attrs = t.attrs.filter(([n]) => n !== 'style');
  if (m) t.attrSet('align', m[1]);
  return propia(tokens, idx, options, env, self);
};
md.renderer.rules.th_open = celda;
md.renderer.rules.td_open = celda;

const OPCIONES_PURIFICAR = {
  ALLOWED_TAGS: ETIQUETAS,
  ALLOWED_ATTR: ATRIBUTOS,
  ALLOWED_URI_REGEXP: /^https?:\/\//i,
  ALLOW_DATA_ATTR: false,
  // Plain words, not addresses: the address rule must not apply to them.
  ADD_URI_SAFE_ATTR: ['target', 'rel', 'loading', 'referrerpolicy', 'start', 'align'],
};

/** Markdown (null counts as empty) to sanitised HTML. */
export function markdownSeguro(texto: string | null | undefined): string {
  const html = md.render(texto ?? '', {});
  return String(DOMPurify.sanitize(html, OPCIONES_PURIFICAR));
}
