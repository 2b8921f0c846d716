import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturar, control, ingresar, paginaUrl, usarNavegador } from './navegador';

// Installing through the page takes a while on a busy machine.

let pagina: Page;
usarNavegador((p) => {
  pagina = p;
});

interface Falso {
  __puenteFalso: {
    llamadas: { cmd: string; args: unknown }[];
    comandos: Record<string, (a: unknown) => unknown>;
    disparar(evento: string, payload?: unknown): void;
    instalador: { duracionMs: number };
  };
}

/** The shell calls that touch saves or processes, in order. */
const secuencia = () =>
  pagina.evaluate(() =>
    (window as unknown as Falso).__puenteFalso.llamadas
      .filter((l) => /^(review_saves_|launch_game|delete_partial_install)/.test(l.cmd))
      .map((l) => [l.cmd, l.args]),
  );
const tarjeta = (id: string) => pagina.locator(`.review-card[data-envio="${id}"]`);

async function abrirRevision({ idioma, puente = true }: { idioma?: string; puente?: boolean } = {}) {
  if (idioma) await pagina.addInitScript((l) => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: l })), idioma);
  await pagina.goto(puente ? `${paginaUrl()}/?puente=falso` : paginaUrl());
  if (puente) {
    await pagina.evaluate(() => {
      const f = (window as unknown as Falso).__puenteFalso;
      f.instalador.duracionMs = 300;
      Object.assign(f.comandos, {
        review_saves_enter: () => true,
        review_saves_exit: () => true,
        review_saves_delete: () => null,
        launch_game: () => 4242,
        canal_responder: () => null,
        pedido_jugar: () => null,
      });
    });
  }
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, 'admin@tarvelan.test', 'admin1234');
  await pagina.waitForSelector('.sidebar');
  await pagina.click('.side-nav .nav-item[data-vista="revision"]');
  await pagina.waitForSelector('.review-card');
}

describe('review of submitted builds', () => {
  it('lists the queue with seals and scan states; a risky build asks first; install, test with the saves swapped, uninstall', async () => {
    await abrirRevision();
    expect(await pagina.$$eval('.review-lista .review-card', (cs) => cs.map((c) => c.getAttribute('data-envio')))).toEqual([
      'env-ciudad-03',
      'env-glaciar-12',
      'env-tormenta-15',
      'env-mate-07',
    ]);
    expect(await tarjeta('env-mate-07').locator('.review-sello').textContent()).toBe('BLOQUEADO');
    expect(await tarjeta('env-ciudad-03').locator('.review-sello').textContent()).toBe('EN REVISIÓN');
    expect(await tarjeta('env-ciudad-03').textContent()).toContain('Estudio Abisal');
    expect(await tarjeta('env-tormenta-15').locator('.review-dato').first().textContent()).toBe('Estudio—');
    expect(await tarjeta('env-mate-07').textContent()).toContain('Malware detectado');

    // A blocked build asks before installing; cancelling installs nothing.
    await tarjeta('env-mate-07').locator('button:has-text("Instalar para probar")').click();
    expect(await tarjeta('env-mate-07').locator('.review-riesgo').textContent()).toContain('ClamAV detectó MALWARE en este build.');
    await capturar(pagina, 'revision-riesgo');
    await tarjeta('env-mate-07').locator('.review-riesgo button:has-text("Cancelar")').click();
    expect(await tarjeta('env-mate-07').locator('.review-riesgo').count()).toBe(0);

    // A clean build installs at once into _revision.
    await tarjeta('env-ciudad-03').locator('button:has-text("Instalar para probar")').click();
    await tarjeta('env-ciudad-03').locator('button:text-is("Probar")').waitFor();
    expect(await tarjeta('env-ciudad-03').textContent()).toContain('tus partidas de la versión publicada quedan apartadas');
    const [instalado] = await pagina.evaluate(() => JSON.parse(localStorage.getItem('tarvelan.revision.instalados')!));
    expect(instalado).toMatchObject({
      envioId: 'env-ciudad-03',
      dir: '/home/demo/.local/share/Tarvelan Games/Juegos/_revision/ciudad-sumergida-0.4.0_beta_1',
      exePath: '/home/demo/.local/share/Tarvelan Games/Juegos/_revision/ciudad-sumergida-0.4.0_beta_1/bin/ciudad-sumergida.sh',
      savesDir: '/home/demo/Documentos/Ciudad Sumergida/Partidas',
    });

    await tarjeta('env-ciudad-03').locator('button:text-is("Probar")').click();
    await tarjeta('env-ciudad-03').locator('button:has-text("Jugando")').waitFor();
    expect(await tarjeta('env-ciudad-03').locator('button:has-text("Desinstalar prueba")').isDisabled()).toBe(true);
    await capturar(pagina, 'revision-jugando');
    await pagina.evaluate(() =>
      (window as unknown as Falso).__puenteFalso.disparar('game-exited', { gameId: 'rev:env-ciudad-03', code: 0, seconds: 240 }),
    );
    await tarjeta('env-ciudad-03').locator('button:text-is("Probar")').waitFor();
    const saves = '/home/demo/Documentos/Ciudad Sumergida/Partidas';
    expect(await secuencia()).toEqual([
      ['review_saves_enter', { savesDir: saves }],
      [
        'launch_game',
        {
          gameId: 'rev:env-ciudad-03',
          path: instalado.exePath,
          env: { TARVELAN_REVIEW: '1', TARVELAN_API_URL: expect.stringMatching(/^http:\/\/127\.0\.0\.1:\d+$/) },
          args: [],
        },
      ],
      ['review_saves_exit', { savesDir: saves }],
    ]);

    await tarjeta('env-ciudad-03').locator('button:has-text("Desinstalar prueba")').click();
    await tarjeta('env-ciudad-03').locator('button:has-text("Instalar para probar")').waitFor();
    expect((await secuencia()).slice(3).map(([c]) => c)).toEqual(['review_saves_delete', 'delete_partial_install']);
  });

  it('a build that left the queue is listed apart with its resolved seal (English)', async () => {
    await pagina.addInitScript(() =>
      localStorage.setItem(
        'tarvelan.revision.instalados',
        JSON.stringify([
          { envioId: 'env-glaciar-12', slug: 'glaciar-eterno', nombre: 'Glaciar Eterno', version: '1.2.0-rc1', dir: '/r/g', exePath: '/r/g/bin/g.sh', savesDir: null, installedAt: '2026-12-13T00:00:00.000Z', launchArgs: [] },
          { envioId: 'env-viejo', slug: 'viejo', nombre: 'Juego Viejo', version: '0.1', dir: '/r/v', exePath: '/r/v/v.sh', savesDir: null, installedAt: '2026-12-13T00:00:00.000Z', launchArgs: [] },
        ]),
      ),
    );
    await control('revision/estado', { id: 'env-glaciar-12', estado: 'publicado' });
    await abrirRevision({ idioma: 'en' });
    await pagina.waitForSelector('.review-resuelta');
    expect(await pagina.textContent('.review-subtitulo')).toBe('Tests no longer under review');
    // The card is drawn before the server answers for the build, with the seal of a state not known.
    await expect.poll(() => pagina.locator('.review-resuelta[data-envio="env-glaciar-12"] .review-sello').textContent()).toBe('PUBLISHED');
    // Unknown to the server: its state cannot be asked.
    expect(await pagina.locator('.review-resuelta[data-envio="env-viejo"] .review-sello').textContent()).toBe('NO LONGER UNDER REVIEW');
    expect(await pagina.locator('.review-resuelta button').first().textContent()).toBe('Delete test');
    await capturar(pagina, 'revision-resueltas-en');
  });

  it('in a plain browser installing explains it needs the desktop app; a failed list shows its error line', async () => {
    await abrirRevision({ puente: false });
    await tarjeta('env-ciudad-03').locator('button:has-text("Instalar para probar")').click();
    await pagina.waitForSelector('.review-error');
    expect(await pagina.textContent('.review-error')).toBe('Los builds de revisión se instalan solo en la app de escritorio con la API real.');

    await control('fallas', { ruta: '/admin/revision', estado: 500, cuerpo: { message: 'Base caída.' } });
    await pagina.click('.side-nav .nav-item[data-vista="biblioteca"]');
    await pagina.click('.side-nav .nav-item[data-vista="revision"]');
    await pagina.waitForSelector('.review-error');
    expect(await pagina.textContent('.review-error')).toBe('No se pudo cargar la lista de revisión: Base caída.');
    expect(await pagina.locator('.review-card').count()).toBe(0);
    await capturar(pagina, 'revision-error');
  });
});
