import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { apiBase, capturar, control, ingresar, paginaUrl, sinAislar, socketAbierto, tokenDe, usarNavegador } from './navegador';

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

// A right-to-left name that ends in digits: left loose in a line, it takes the digits, the colon or
// the number after it into its own run and the line reads in another order.
const NOMBRE = '\u05D0\u05D1\u05D2 123';

async function entrar(): Promise<void> {
  await pagina.goto(paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'demo@tarvelan.test', 'demo1234');
  await pagina.waitForSelector('.sidebar');
}

/**
 * Waits until the page has its friend lists: a push about a friend it does not know yet is
 * dropped, and requests that were in its first lists are not new to it.
 */
async function conListas(): Promise<void> {
  await socketAbierto();
  await pagina.click('.btn-amigos');
  await pagina.waitForSelector('.ci-fila[data-amigo="u-caro"]');
  await pagina.click('.btn-amigos');
  await pagina.waitForSelector('.ci-panel', { state: 'detached' });
}

/** A REST request as another seeded player. */
async function como(email: string, metodo: string, ruta: string, cuerpo: unknown): Promise<void> {
  const r = await fetch(`${apiBase()}${ruta}`, {
    method: metodo,
    headers: { Authorization: `Bearer ${await tokenDe(email)}` },
    body: JSON.stringify(cuerpo),
  });
  expect(r.status, `${metodo} ${ruta}`).toBeLessThan(300);
}

interface Lugar {
  /** The player renamed to the right-to-left name before demo signs in. */
  quien?: string;
  /** What happens before demo signs in. */
  antes?: () => Promise<void>;
  /** What makes the name show; `revisar` looks at a place once it shows the name. */
  mostrar: (revisar: (donde: string) => Promise<void>) => Promise<void>;
  captura?: string;
}

const LUGARES: [string, Lugar][] = [
  [
    "the group list's last message line",
    {
      quien: 'u-caro',
      mostrar: async (revisar) => {
        await pagina.click('.btn-amigos');
        await pagina.click('.ci-pestanas button:has-text("Grupos")');
        await revisar('.ci-g-fila[data-grupo="g-asado"]');
      },
      captura: 'nombres-grupos',
    },
  ],
  [
    "a friend's sign-in card",
    {
      quien: 'u-caro',
      mostrar: async (revisar) => {
        await conListas();
        expect((await control('comunidad/presencia', { usuario: 'u-caro', estado: 'conectado' })).status).toBe(200);
        await revisar('.aa-tarjeta .aa-texto');
      },
    },
  ],
  [
    'the notice of a direct message',
    {
      quien: 'u-martin',
      mostrar: async (revisar) => {
        await socketAbierto();
        await como('martinp@tarvelan.test', 'POST', '/comunidad/chat/u-demo', { texto: '5 vidas' });
        await revisar('.avisos .aviso');
      },
      captura: 'nombres-aviso-mensaje',
    },
  ],
  [
    'the notice of a friend request',
    {
      quien: 'u-tomi',
      mostrar: async (revisar) => {
        await conListas();
        await como('tomi87@tarvelan.test', 'POST', '/comunidad/solicitudes', { usuarioId: 'u-demo' });
        await revisar('.avisos .aviso');
      },
    },
  ],
  [
    'a bell line',
    {
      antes: async () => {
        const r = await control('notificar', { usuario: 'u-demo', notificacion: { tipo: 'mensaje', datos: { de: NOMBRE, extracto: '5 vidas' } } });
        expect(r.status).toBe(200);
      },
      mostrar: async (revisar) => {
        await pagina.click('.campana-boton');
        await revisar('.campana-panel .campana-texto');
      },
    },
  ],
  [
    'forum authors in the thread list and in the thread',
    {
      quien: 'u-martin',
      antes: () => como('martinp@tarvelan.test', 'POST', '/foros/tarvelan/hilos', { titulo: 'Partida el sábado', seccion: 'general', texto: '5 lugares' }),
      mostrar: async (revisar) => {
        await pagina.waitForSelector('.comunidad-tab[data-pestana="foros"]');
        await pagina.click('.comunidad-tab[data-pestana="foros"]');
        await pagina.click('.fo-foro[data-foro="tarvelan"]');
        await revisar('.fo-fila');
        await pagina.click(`.fo-fila:has-text("${NOMBRE}")`);
        await revisar('.fo-hilo .fo-post .fo-autor');
      },
      captura: 'nombres-foro',
    },
  ],
  [
    'news comment authors',
    {
      quien: 'u-martin',
      antes: () => como('martinp@tarvelan.test', 'POST', '/noticias/n-glaciar-111/comentarios', { texto: '5 estrellas' }),
      mostrar: async (revisar) => {
        await pagina.waitForSelector('.nt-nota[data-noticia="n-glaciar-111"]');
        await pagina.click('.nt-nota[data-noticia="n-glaciar-111"]');
        await revisar('.nt-comentario');
      },
    },
  ],
  [
    "a game gallery's author line and the picture's author",
    {
      quien: 'u-admin',
      mostrar: async (revisar) => {
        await pagina.waitForSelector('.comunidad-tab[data-pestana="foros"]');
        await pagina.click('.comunidad-tab[data-pestana="foros"]');
        await pagina.click('.fo-foro[data-foro="glaciar-eterno"]');
        await pagina.click('.fo-tabs-foro .fo-tab >> nth=1');
        await revisar('.cap-medio[data-medio="m-glaciar-1"]');
        await pagina.click('.cap-medio[data-medio="m-glaciar-1"]');
        await revisar('.cap-detalle-barra .cap-autor');
      },
      captura: 'nombres-galeria',
    },
  ],
];

describe('names other players chose, in lines with other text', () => {
  it.each(LUGARES)('%s', async (_, l) => {
    if (l.quien) expect((await control('comunidad/nombre', { usuario: l.quien, nombre: NOMBRE })).ok).toBe(true);
    await l.antes?.();
    await entrar();
    await l.mostrar(async (donde) => expect(await sinAislar(pagina, NOMBRE, donde), donde).toEqual([]));
    if (l.captura) await capturar(pagina, l.captura);
  });
});
