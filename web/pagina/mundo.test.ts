// A player with a large world (the stand-in's world switch): the long lists draw only what is near
// the view, yet scrolling through each still shows every entry once, in order, and the chat keeps
// its place while older pages arrive.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { alInicio, apiBase, cerrarChats, entrarComoDemo, SIN_PRISA, usarMundo, usarNavegador, usarSesion } from './navegador';

const N = 300;
let pagina: Page;
usarMundo(N);

/**
 * Scrolls `lista` from top to bottom a view at a time and answers the values of `atributo` of the
 * `elementos` drawn along the way, in order of first appearance, with the most drawn at once.
 * Views that only touch are enough (every entry lies in one, so one the window leaves out never
 * shows up), and each step costs frames of the whole page.
 */
async function recorrer(lista: string, elementos: string, atributo: string) {
  return pagina.evaluate(
    async ([lista, elementos, atributo]) => {
      const el = document.querySelector<HTMLElement>(lista)!;
      const vistos: string[] = [];
      const ya = new Set<string>();
      let masDibujados = 0;
      el.scrollTop = 0;
      for (let i = 0; i < 2000; i++) {
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const dibujados = Array.from(el.querySelectorAll(elementos), (e) => e.getAttribute(atributo)!);
        masDibujados = Math.max(masDibujados, dibujados.length);
        for (const v of dibujados) if (!ya.has(v)) (ya.add(v), vistos.push(v));
        if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) break;
        el.scrollTop += el.clientHeight;
      }
      return { vistos, masDibujados };
    },
    [lista, elementos, atributo],
  );
}

/**
 * From the newest message of the chat scrolled by `lista`, pages back to `primero`: each older
 * page keeps the message that was at the top where it was, and only a window of bubbles is drawn.
 */
async function hastaElPrimero(lista: string, primero: string) {
  // Opened at its newest message.
  expect(
    await pagina.$eval(lista, (el) => el.scrollHeight - el.scrollTop - el.clientHeight),
  ).toBeLessThan(2);

  // Each older page keeps the message that was at the top where it was.
  for (let paginas = 0; paginas < 20; paginas++) {
    if (await pagina.$(`[data-mensaje="${primero}"]`)) break;
    // Near the top, drawn and settled (rows measured on the way may bring a page first); then
    // into the top, which asks for the page before: what the view showed must stay where it is.
    const quieta = await pagina.$eval(lista, async (el) => {
      const cuadros = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      for (let i = 0; i < 400; i++) {
        if (!document.querySelector('.ci-cargando')) el.scrollTop = 60;
        await cuadros();
        await cuadros();
        // Settled: no page on its way, and two more frames without anything moving.
        if (document.querySelector('.ci-cargando') || Math.abs(el.scrollTop - 60) >= 1) continue;
        await cuadros();
        if (!document.querySelector('.ci-cargando') && Math.abs(el.scrollTop - 60) < 1) return true;
      }
      return false;
    });
    expect(quieta).toBe(true);
    if (await pagina.$(`[data-mensaje="${primero}"]`)) break;
    const antes = await pagina.$eval(lista, (el) => {
      el.scrollTop = 30;
      const arriba = el.getBoundingClientRect().top;
      const b = Array.from(el.querySelectorAll<HTMLElement>('[data-mensaje]')).find((x) => x.getBoundingClientRect().bottom > arriba)!;
      return { id: b.dataset.mensaje!, y: b.getBoundingClientRect().top - arriba, total: el.scrollHeight };
    });
    await pagina.waitForFunction(
      ([lista, total]) => {
        const el = document.querySelector(lista)!;
        return el.scrollHeight > total && !document.querySelector('.ci-cargando');
      },
      [lista, antes.total] as const,
      SIN_PRISA,
    );
    await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const despues = await pagina.$eval(
      lista,
      (el, id) => {
        const b = el.querySelector<HTMLElement>(`[data-mensaje="${id}"]`);
        return b ? b.getBoundingClientRect().top - el.getBoundingClientRect().top : null;
      },
      antes.id,
    );
    expect(despues).not.toBeNull();
    expect(Math.abs(despues! - antes.y)).toBeLessThan(2);
  }
  await pagina.$eval(lista, (el) => (el.scrollTop = 0));
  await pagina.waitForSelector(`[data-mensaje="${primero}"]`);
  expect(await pagina.$$eval(`${lista} .ci-burbuja`, (b) => b.length)).toBeLessThan(80);
}

/** Scrolls the friends panel until martin.p's row is drawn: he is further down than the first rows. */
async function hastaMartin() {
  await pagina.evaluate(async () => {
    const el = document.querySelector('.ci-panel .ci-cuerpo')!;
    while (!document.querySelector('.ci-panel .ci-fila[data-amigo="u-martin"]')) {
      el.scrollTop += el.clientHeight;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }
  });
}

/**
 * Two frames after a change, the heights (from the top of `lista`'s view) at which the part of
 * `rejilla` in view shows no drawn row: empty when every row in view is drawn. With `tempranero`,
 * instead: `lista` is scrolled a view down, and the timer the list set while handling that scroll's
 * event is held; then it is scrolled another view and the held timer is run at once, before the
 * browser sends the second scroll's event; the view is looked at as soon as the timer returns.
 */
function sinFilas(lista: string, rejilla: string, tempranero = false) {
  return pagina.evaluate(
    async ([lista, rejilla, tempranero]) => {
      const el = document.querySelector<HTMLElement>(lista)!;
      if (!tempranero) {
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      } else {
        let retenido: (() => void) | null = null;
        const poner = window.setTimeout;
        window.setTimeout = ((fn: () => void, ms?: number, ...resto: unknown[]) => {
          if (window.event?.type !== 'scroll') return poner(fn, ms, ...resto);
          retenido ??= fn;
          return poner(() => {}, 0);
        }) as typeof window.setTimeout;
        try {
          const movida = new Promise((r) => el.addEventListener('scroll', r, { once: true }));
          el.scrollTop += el.clientHeight;
          await movida;
          if (!retenido) throw new Error('la lista no puso un temporizador al desplazarse');
          el.scrollTop += el.clientHeight;
          (retenido as () => void)();
        } finally {
          window.setTimeout = poner;
        }
      }
      const vista = el.getBoundingClientRect();
      const g = document.querySelector(rejilla)!;
      const caja = g.getBoundingClientRect();
      const x = caja.left + caja.width / 2;
      const vacias: number[] = [];
      for (let y = Math.max(vista.top, caja.top) + 1; y < Math.min(vista.bottom, caja.bottom) - 1; y += 20) {
        const fila = document.elementFromPoint(x, y)?.closest('[data-fila]');
        if (!fila || fila.parentElement !== g) vacias.push(Math.round(y - vista.top));
      }
      return vacias;
    },
    [lista, rejilla, tempranero] as const,
  );
}

const colador = new Intl.Collator('es', { sensitivity: 'base' });

describe('a large world', () => {
  // The cases only look (a chat opened is marked read, which none of them reads; each long chat is
  // paged back by one case only): one sign-in, into a world that takes seconds to draw.
  usarSesion(
    (p) => entrarComoDemo(p),
    async (p) => {
      // The window size comes back, chats and the friends panel close, and the view goes back to
      // the one the sign-in shows, so the view a case used is drawn anew when the next opens it.
      await p.setViewportSize({ width: 1280, height: 800 });
      await cerrarChats(p);
      await alInicio(p);
    },
    (p) => {
      pagina = p;
    },
  );

  it('the library and the store draw a window of their grids and scroll through every title in order', async () => {
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego]');
    const biblioteca = await recorrer('.vista-biblioteca .grid', '.tile[data-juego]', 'title');
    // demo's seven plus the world's titles, sorted by title, each once.
    expect(biblioteca.vistos).toHaveLength(7 + N);
    expect(biblioteca.vistos).toEqual([...biblioteca.vistos].sort(colador.compare));
    expect(biblioteca.masDibujados).toBeLessThan(60);
    // The first tile is still the selected one after scrolling back up.
    await pagina.evaluate(() => (document.querySelector('.vista-biblioteca .grid')!.scrollTop = 0));
    await pagina.waitForSelector('.grid .tile[aria-pressed="true"]');

    await pagina.click('.tabs .tab[data-vista="tienda"]');
    await pagina.waitForSelector('.vista-tienda .store-grid .store-card[data-juego]');
    const tienda = await recorrer('.vista-tienda .store-scroll', '.store-card[data-juego]', 'data-juego');
    const juegos = ((await (await fetch(`${apiBase()}/games?tipo=juego`)).json()) as unknown[]).length;
    // Compatible games only (the default filter) are fewer than the tab holds, and each shows once.
    expect(new Set(tienda.vistos).size).toBe(tienda.vistos.length);
    expect(tienda.vistos.length).toBeGreaterThan(N / 2);
    expect(tienda.vistos.length).toBeLessThanOrEqual(juegos);
    expect(tienda.masDibujados).toBeLessThan(80);
  });

  it('a grid drawn again after the window changed width lays its cards in the new columns', async () => {
    const porFila = () =>
      pagina.$eval('.vista-tienda .store-grid', (g) => ({
        columnas: getComputedStyle(g).gridTemplateColumns.split(' ').length,
        // Cards the grid says are in its first drawn row, and how many share that row's top.
        fila: g.querySelectorAll(`.store-card[data-fila="${g.querySelector<HTMLElement>('.store-card')!.dataset.fila}"]`).length,
        arriba: new Set(
          Array.from(g.querySelectorAll<HTMLElement>('.store-card'), (c) => Math.round(c.getBoundingClientRect().top)),
        ).size,
        dibujadas: g.querySelectorAll('.store-card').length,
      }));
    const cuadros = () => pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await pagina.click('.tabs .tab[data-vista="tienda"]');
    await pagina.waitForSelector('.vista-tienda .store-grid .store-card[data-juego]');
    await cuadros();
    const ancha = await porFila();
    try {
      for (const ancho of [980, 1280]) {
        await pagina.click('.tabs .tab[data-vista="biblioteca"]');
        await pagina.waitForSelector('.vista-biblioteca');
        await pagina.setViewportSize({ width: ancho, height: 800 });
        await pagina.click('.tabs .tab[data-vista="tienda"]');
        await pagina.waitForSelector('.vista-tienda .store-grid .store-card[data-juego]');
        await cuadros();
        const f = await porFila();
        expect(f.fila).toBe(f.columnas);
        expect(f.dibujadas / f.columnas).toBe(f.arriba);
        if (ancho === 980) expect(f.columnas).toBeLessThan(ancha.columnas);
        else expect(f).toEqual(ancha);
      }
    } finally {
      await pagina.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('Tab walks the library tiles past the drawn window', async () => {
    await pagina.click('.tabs .tab[data-vista="biblioteca"]');
    await pagina.waitForSelector('.vista-biblioteca .grid .tile[data-juego]');
    const primeros = await pagina.$$eval('.grid .tile[data-juego]', (t) => t.map((x) => x.getAttribute('title')));
    await pagina.focus('.grid .tile[data-juego]');
    // A frame between presses, as between a person's: each brings the next rows in.
    for (let i = 0; i < 80; i++) {
      await pagina.keyboard.press('Tab');
      await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
    const enfocado = await pagina.evaluate(() => (document.activeElement?.matches('.tile') ? document.activeElement.getAttribute('title') : null));
    expect(enfocado).not.toBeNull();
    expect(primeros).not.toContain(enfocado);
    // The focused tile is in view.
    expect(
      await pagina.evaluate(() => {
        const r = document.activeElement!.getBoundingClientRect();
        const g = document.querySelector('.vista-biblioteca .grid')!.getBoundingClientRect();
        return r.top >= g.top - 1 && r.bottom <= g.bottom + 1;
      }),
    ).toBe(true);
  });

  it('the community friends tab lays the friends out side by side and scrolls through all of them in the panel\'s order', async () => {
    await pagina.click('.btn-amigos');
    await pagina.waitForSelector('.ci-panel .ci-fila[data-amigo]');
    const panel = await recorrer('.ci-panel .ci-cuerpo', '.ci-fila[data-amigo]', 'data-amigo');
    await pagina.click('.tabs .tab[data-vista="comunidad"]');
    await pagina.click('.comunidad-tab[data-pestana="amigos"]');
    await pagina.waitForSelector('.comunidad-amigos-lista .ci-fila[data-amigo]');
    // Several friends to a row at this width, each row full but a section's last.
    const columnas = await pagina.$$eval('.comunidad-amigos-lista .ci-fila-grupo', (g) => g.map((x) => x.children.length));
    expect(Math.max(...columnas)).toBeGreaterThan(1);
    const pestana = await recorrer('.comunidad-cuerpo', '.comunidad-amigos-lista .ci-fila[data-amigo]', 'data-amigo');
    expect(pestana.vistos).toEqual(panel.vistos);
    expect(pestana.masDibujados).toBeLessThan(120);
    await pagina.$eval('.comunidad-cuerpo', (el) => (el.scrollTop = 0));
    await pagina.waitForFunction((n) => document.querySelector('.comunidad-amigos-lista .ci-seccion')?.textContent === `Jugando ${n}`, N / 10 + 1, SIN_PRISA);
  });

  it('the friends panel scrolls through every friend by section, and the long chat pages back to its first message in place', async () => {
    await pagina.click('.btn-amigos');
    await pagina.waitForSelector('.ci-panel .ci-fila[data-amigo]');
    const amigos = await recorrer('.ci-panel .ci-cuerpo', '.ci-fila[data-amigo]', 'data-amigo');
    expect(amigos.vistos).toHaveLength(4 + N);
    expect(amigos.masDibujados).toBeLessThan(60);
    // One in ten of the world plays, as martin.p does: the first heading counts them all.
    await pagina.$eval('.ci-panel .ci-cuerpo', (el) => (el.scrollTop = 0));
    await pagina.waitForFunction((n) => document.querySelector('.ci-panel .ci-seccion')?.textContent === `Jugando ${n}`, N / 10 + 1, SIN_PRISA);

    // martin.p plays too, after the world's players by name: further down than the drawn rows.
    await hastaMartin();
    await pagina.click('.ci-panel .ci-fila[data-amigo="u-martin"]');
    await pagina.waitForSelector('.ci-ventana[data-ventana="u-martin"] .ci-burbuja');
    const lista = '.ci-ventana[data-ventana="u-martin"] .ci-mensajes';
    await hastaElPrimero(lista, 'msg-mundo-1');
  });

  it("the group's long chat pages back to its first line in place too", async () => {
    await pagina.click('.btn-amigos');
    await pagina.click('.ci-pestanas button:has-text("Grupos")');
    await pagina.click('.ci-g-fila[data-grupo="g-asado"]');
    await pagina.waitForSelector('[data-chat="g:g-asado"] .ci-burbuja');
    await hastaElPrimero('[data-chat="g:g-asado"] .ci-mensajes', 'gm-semilla-1');
  });
});

describe("a large world, a friend's profile on a page of its own", () => {
  // Its scroll-through missed rows of the profile's list in two of three loaded runs on the shared
  // page (and in one of four on fresh ones): a fresh sign-in until that is understood.
  usarNavegador((p) => {
    pagina = p;
  });

  it("a friend's profile lists the world's games too, a window of them at a time and all in order", async () => {
    await entrarComoDemo(pagina);
    await pagina.click('.btn-amigos');
    await pagina.waitForSelector('.ci-panel .ci-fila[data-amigo]');
    await hastaMartin();
    await pagina.click('.ci-panel .ci-fila[data-amigo="u-martin"]', { button: 'right' });
    await pagina.click('.menu-ctx >> text=Ver perfil');
    await pagina.waitForSelector('.pf-tarjeta .pf-juego[data-juego]');
    const juegos = await recorrer('.pf-tarjeta', '.pf-juego[data-juego]', 'data-juego');
    // Each once; the world's games (programs are not listed), played one an hour, newest first.
    expect(new Set(juegos.vistos).size).toBe(juegos.vistos.length);
    const todos = (await (await fetch(`${apiBase()}/games?tipo=todos`)).json()) as { slug: string; kind?: string }[];
    const delMundo = todos.filter((j) => j.slug.startsWith('mundo-') && j.kind !== 'software').map((j) => j.slug);
    expect(delMundo.length).toBeGreaterThan(N / 2);
    expect(juegos.vistos.filter((j) => j.startsWith('mundo-'))).toEqual(delMundo);
    expect(juegos.masDibujados).toBeLessThan(40);

    // What lies above the list can change height once the list is laid out (a font or a picture
    // arriving late does): the rows in view stay drawn, whichever way it moved.
    await pagina.$eval('.pf-tarjeta', (el) => (el.scrollTop = el.scrollHeight / 3));
    for (const alto of ['600px', '0px']) {
      await pagina.$eval('.pf-cabeza', (c, alto) => ((c as HTMLElement).style.paddingBottom = alto), alto);
      expect(await sinFilas('.pf-tarjeta', '.pf-juegos'), `la cabecera con ${alto} de más`).toEqual([]);
    }

    // The list's end-of-scroll timer (set while it handles a scroll event) can read a newer offset
    // before the browser sends that scroll's event, as on a loaded machine: the rows of that view are
    // drawn by the time the timer returns, as in a scroll event.
    const vacias = await sinFilas('.pf-tarjeta', '.pf-juegos', true);
    expect(vacias, 'la vista tras un paso que el temporizador leyó antes que su evento').toEqual([]);
  });
});
