import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';

// Markdown without raw HTML, and the output always sanitised before it reaches the page.
const md = new MarkdownIt({ html: false, linkify: true, breaks: true });

export function markdownSeguro(texto: string): string {
  return DOMPurify.sanitize(md.render(texto ?? ''));
}
