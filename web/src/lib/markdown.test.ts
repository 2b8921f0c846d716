import { describe, expect, it } from 'vitest';
import { enlaceAceptado, markdownSeguro } from './markdown';

const REL = 'rel="noopener noreferrer nofollow ugc"';

describe('rich text', () => {
  // [case, markdown, what the HTML must hold, what it must not]
  const casos: [string, string, string[], string[]][] = [
    ['raw script tag shows as text', 'hola <script>window.x=1</script>', ['&lt;script&gt;'], ['<script']],
    ['event attribute in raw HTML stays text', '<img src=x onerror="window.x=1">', ['&lt;img'], ['<img']],
    ['javascript: link is not a link', '[a](javascript:alert(1))', ['<p>a</p>'], ['<a', 'javascript']],
    ['entity-encoded javascript: link', '[a](jav&#x61;script:alert(1))', ['<p>a</p>'], ['<a', 'script:']],
    ['percent-encoded javascript: link', '[a](jav%61script:alert(1))', ['<p>a</p>'], ['<a']],
    ['control characters inside the scheme', '[a](java\tscript:alert(1))', [], ['<a']],
    ['data: link', '[a](data:text/html;base64,PHNjcmlwdD4=)', ['<p>a</p>'], ['<a', 'data:']],
    ['scheme-relative and empty host', '[a](//evil.com) [b](https:///evil.com)', ['<p>a b</p>'], ['<a', 'evil']],
    [
      'https link in capitals after a blank and a control character',
      '[a](<\u0001 HTTPS://ejemplo.com/x>)',
      ['<a href="HTTPS://ejemplo.com/x" target="_blank" ' + REL + '>a</a>'],
      ['%01', '%20'],
    ],
    ['http link is accepted', '[a](http://ejemplo.com)', ['href="http://ejemplo.com"', REL], []],
    ['bare addresses are not linked', 'mirá https://ejemplo.com', ['mirá https://ejemplo.com'], ['<a']],
    [
      'https image is lazy and sends no referrer',
      '![gato](https://ejemplo.com/g.png)',
      ['<img src="https://ejemplo.com/g.png" alt="gato" loading="lazy" referrerpolicy="no-referrer">'],
      [],
    ],
    ['http image becomes its escaped alternative text', '![gato <b>](http://ejemplo.com/g.png)', ['<p>gato &lt;b&gt;</p>'], ['<img']],
    ['data image becomes its alternative text', '![punto](data:image/png;base64,AAAA)', ['<p>punto</p>'], ['<img', 'data:']],
    ['image inside a refused link', '[![x](https://a.com/i.png)](javascript:1)', ['<img src="https://a.com/i.png"'], ['<a']],
    [
      'table alignment survives as align',
      '| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |',
      ['<th align="left">a</th>', '<th align="center">b</th>', '<td align="right">3</td>'],
      ['style='],
    ],
    ['mentions and mail addresses stay plain text', 'hola @mario, escribí a a@b.com', ['<p>hola @mario, escribí a a@b.com</p>'], ['<a']],
    ['soft breaks are not breaks; typography on', '"hola" -- (c)\notra', ['<p>“hola” – ©\notra</p>'], ['<br']],
    ['ordered list keeps its start', '3. tres\n4. cuatro', ['<ol start="3">'], []],
    ['null is empty', null as unknown as string, [], ['<']],
  ];

  it.each(casos)('%s', (_, texto, tiene, noTiene) => {
    const html = markdownSeguro(texto);
    for (const t of tiene) expect(html).toContain(t);
    for (const t of noTiene) expect(html).not.toContain(t);
  });

  it('the output never carries an event attribute, a style or a non-http address', () => {
    const html = markdownSeguro(casos.map((c) => c[1] ?? '').join('\n\n'));
    const doc = new DOMParser().parseFromString(html, 'text/html');
    for (const el of doc.body.querySelectorAll('*')) {
      for (const a of el.attributes) {
        expect(a.name).not.toMatch(/^on|^style$|^data-/);
        if (a.name === 'href' || a.name === 'src') expect(a.value).toMatch(/^https?:\/\//i);
      }
    }
  });

  it.each([
    ['https://a.com', true],
    [' \u0000HTTP://a.com', true],
    ['\u0085https://a.com', true],
    ['https:/a.com', false],
    ['https:///a.com', false],
    ['ftp://a.com', false],
    ['', false],
  ])('link rule: %j -> %s', (url, ok) => {
    expect(enlaceAceptado(url)).toBe(ok);
  });
});
