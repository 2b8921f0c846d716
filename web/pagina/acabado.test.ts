// What a new user sees in the first hour: nothing cut or spilling out at the layout's widths,
// colour emoji, styled check boxes, and the loading signs after sign-in.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { alInicio, cambiarIdioma, capturar, control, ingresar, paginaUrl, usarNavegador, usarSesion } from './navegador';

let pagina: Page;
const tomar = (p: Page) => {
  pagina = p;
};

// The widths the layout changes at (1150 and 980 and below), and a common laptop's.
const ANCHOS = [1280, 1150, 980];

async function entrar(email: string, { idioma = 'es', ancho = 1280 }: { idioma?: string; ancho?: number } = {}) {
  await pagina.setViewportSize({ width: ancho, height: 800 });
  await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  await pagina.goto(`${paginaUrl()}/?puente=falso`);
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, email, email.startsWith('admin') ? 'admin1234' : 'demo1234');
  await pagina.waitForSelector('.sidebar');
}

/**
 * For each selector, what of its text does not fit: cut (scrolls inside its box) or broken over
 * more lines than allowed. Answers one line per fault.
 */
function faltas(reglas: { css: string; lineas?: number }[]): Promise<string[]> {
  return pagina.evaluate((rs) => {
    const out: string[] = [];
    for (const { css, lineas } of rs) {
      const els = [...document.querySelectorAll<HTMLElement>(css)];
      if (els.length === 0) out.push(`${css}: no está`);
      for (const el of els) {
        const nombre = `${css} «${el.textContent?.trim().slice(0, 40)}»`;
        if (el.scrollWidth > el.clientWidth + 1) out.push(`${nombre}: cortado a lo ancho (${el.scrollWidth} > ${el.clientWidth})`);
        if (el.scrollHeight > el.clientHeight + 1) out.push(`${nombre}: cortado a lo alto (${el.scrollHeight} > ${el.clientHeight})`);
        if (lineas !== undefined) {
          const r = document.createRange();
          r.selectNodeContents(el);
          const filas = new Set([...r.getClientRects()].filter((x) => x.width > 0).map((x) => Math.round(x.bottom)));
          if (filas.size > lineas) out.push(`${nombre}: ${filas.size} líneas`);
        }
      }
    }
    return out;
  }, reglas);
}

/** The panel and the page fit the window exactly: no scrolling of the document at all. */
const desborde = () =>
  pagina.evaluate(() => {
    const app = document.querySelector('.app')!.getBoundingClientRect();
    const doc = document.scrollingElement!;
    return { abajo: Math.round(app.bottom), alto: innerHeight, scroll: doc.scrollHeight - doc.clientHeight };
  });

describe('nothing is cut or spills out', () => {
  // The cases only look: one administrator's page, taken to each width and language in turn (the
  // views a case checks are drawn after that).
  usarSesion(
    (p) => {
      tomar(p);
      return entrar('admin@tarvelan.test');
    },
    async (p) => {
      await alInicio(p);
    },
    tomar,
  );
  for (const [ancho, idioma] of ANCHOS.flatMap((a) => [[a, 'es'], [a, 'en']] as const)) {
    it(`sidebar, store cards and the frame at ${ancho}px (${idioma})`, async () => {
      await pagina.setViewportSize({ width: ancho, height: 800 });
      await cambiarIdioma(pagina, idioma);
      await pagina.waitForSelector(`.side-monedas b:has-text("${idioma === 'es' ? '50.000' : '50,000'} TVC")`);
      await pagina.click('.tabs .tab[data-vista="tienda"]');
      await pagina.waitForSelector('.store-grid .store-card[data-juego]');
      await capturar(pagina, `acabado-tienda-${ancho}-${idioma}`);
      expect(
        await faltas([
          { css: '.side-monedas b', lineas: 1 },
          { css: '.side-comprar', lineas: 2 },
          { css: '.brand-tag', lineas: 1 },
          { css: '.store-card .store-precio', lineas: 1 },
          { css: '.store-card .store-propio', lineas: 1 },
        ]),
      ).toEqual([]);
      const d = await desborde();
      expect(d.scroll).toBe(0);
      expect(d.abajo).toBeLessThanOrEqual(d.alto - 14);
      // Bringing a control into view scrolls its own list, never the panel.
      await pagina.click('.sidebar [data-vista="ajustes"]');
      await pagina.waitForSelector('.settings-wrap input[type="checkbox"]');
      const panel = await pagina.evaluate(() => {
        const c = document.querySelectorAll('.settings-wrap input[type="checkbox"]');
        c[c.length - 1].scrollIntoView({ block: 'end' });
        const app = document.querySelector('.app')!;
        return { arriba: app.getBoundingClientRect().top, scroll: app.scrollTop };
      });
      expect(panel).toEqual({ arriba: 14, scroll: 0 });
    });
  }
});

describe('long texts of the frame fit at the narrowest width', () => {
  usarNavegador(tomar);
  for (const idioma of ['es', 'en']) {
    it(`the download summary keeps the state of a long title, and the offline strip fits (${idioma})`, async () => {
      await entrar('admin@tarvelan.test', { ancho: 980, idioma });
      await pagina.click('.sidebar [data-vista="revision"]');
      await pagina.click('.review-card[data-envio="env-ciudad-03"] .review-acciones button');
      const estado = pagina.locator('.bottombar .dl-etiqueta-estado');
      await estado.waitFor();
      expect(await pagina.getAttribute('.bottombar .dl-etiqueta', 'title')).toMatch(idioma === 'es' ? /^\[Revisión\] Ciudad Sumergida · / : /^\[Review\] Ciudad Sumergida · /);
      const dentro = await pagina.evaluate(() => {
        const caja = document.querySelector('.bottombar .dl-etiqueta')!.getBoundingClientRect();
        const e = document.querySelector('.bottombar .dl-etiqueta-estado')!.getBoundingClientRect();
        return e.width > 0 && e.left >= caja.left && e.right <= caja.right + 0.5;
      });
      expect(dentro).toBe(true);
      await capturar(pagina, `acabado-resumen-descarga-${idioma}`);
      await pagina.click('.side-offline');
      await pagina.waitForSelector('.barra-sin-conexion');
      await capturar(pagina, `acabado-sin-conexion-${idioma}`);
      expect(await faltas([{ css: '.barra-sin-conexion' }, { css: '.barra-sin-conexion button', lineas: 1 }])).toEqual([]);
    });
  }
});

describe('after sign-in the content area shows it is loading', () => {
  usarNavegador(tomar);
  for (const idioma of ['es', 'en']) {
    it(`while the community's code and the news arrive (${idioma})`, async () => {
      // Slow network: the community view's code and the news list take their time.
      let soltar!: () => void;
      const codigo = new Promise<void>((r) => (soltar = r));
      await pagina.route(/VistaComunidad[^/]*\.js$/, async (ruta) => {
        await codigo;
        await ruta.continue();
      });
      await control('fallas', { ruta: '/noticias', metodo: 'GET', demora: 3000 });
      await entrar('demo@tarvelan.test', { idioma });
      const esqueleto = pagina.locator('.content-vista [aria-busy="true"]');
      await expect.poll(() => esqueleto.count()).toBeGreaterThan(0);
      expect(await pagina.textContent('.content-vista .section-head h2')).toBe(idioma === 'es' ? 'Comunidad' : 'Community');
      expect(await pagina.locator('.content-vista .lib-brillo').count()).toBeGreaterThan(0);
      await capturar(pagina, `acabado-cargando-vista-${idioma}`);
      soltar();
      await pagina.waitForSelector('.comunidad-tabs');
      // The news list on its way: the paper's shape shimmers in place.
      await pagina.waitForSelector('.comunidad-cuerpo [role="status"][aria-busy="true"] .lib-brillo');
      expect(await pagina.locator('.comunidad-cuerpo p.muted-note').count()).toBe(0);
      await capturar(pagina, `acabado-cargando-noticias-${idioma}`);
    });
  }
});

describe('controls and pictures look finished', () => {
  usarNavegador(tomar);
  it('check boxes are drawn in the page colours, unticked and ticked (settings, store)', async () => {
    await entrar('demo@tarvelan.test');
    await pagina.click('.sidebar [data-vista="ajustes"]');
    await pagina.waitForSelector('.settings-wrap input[type="checkbox"]');
    await capturar(pagina, 'acabado-casillas-ajustes');
    const estilos = () =>
      pagina.$$eval('input[type="checkbox"]', (cs) =>
        cs.map((c) => {
          const e = getComputedStyle(c);
          return { aspecto: e.appearance, fondo: e.backgroundColor, marcada: (c as HTMLInputElement).checked };
        }),
      );
    const ajustes = await estilos();
    expect(ajustes.length).toBeGreaterThan(3);
    for (const c of ajustes) {
      expect(c.aspecto).toBe('none');
      if (c.marcada) expect(c.fondo).toBe('rgb(46, 197, 245)');
      else expect(c.fondo).toBe('rgba(0, 0, 0, 0.25)');
    }
    await pagina.click('.tabs .tab[data-vista="tienda"]');
    await pagina.waitForSelector('.store-grid .store-card[data-juego]');
    expect(await estilos()).toEqual([{ aspecto: 'none', fondo: 'rgb(46, 197, 245)', marcada: true }]);
  });

  it('a review build the scan blocked offers no primary install button', async () => {
    await entrar('admin@tarvelan.test');
    await pagina.click('.sidebar [data-vista="revision"]');
    await pagina.waitForSelector('.review-card[data-envio="env-mate-07"]');
    const clase = (id: string) => pagina.getAttribute(`.review-card[data-envio="${id}"] .review-acciones button`, 'class');
    expect(await clase('env-mate-07')).toBe('btn-play danger');
    expect(await clase('env-ciudad-03')).toBe('btn-install');
    await capturar(pagina, 'acabado-revision-bloqueado');
  });

  it('emoji are drawn in colour', async () => {
    await pagina.goto(`${paginaUrl()}/?puente=falso`);
    // A trophy drawn with the page's own fonts: a colour font paints saturated pixels.
    const colores = await pagina.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = c.height = 40;
      const g = c.getContext('2d')!;
      g.font = `32px ${getComputedStyle(document.body).fontFamily}`;
      g.fillText('🏆', 2, 34);
      const d = g.getImageData(0, 0, 40, 40).data;
      let saturados = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) saturados++;
      return saturados;
    });
    expect(colores).toBeGreaterThan(50);
  });
});
