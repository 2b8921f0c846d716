// Chromium with fake media devices for the call tests: a fake microphone (a beeping tone), a fake
// screen for display capture, permissions granted without a prompt, audio playing without a gesture.
import { type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { control, ingresar, lanzar, nuevoContexto, paginaUrl } from './navegador';

export function lanzarConMedios(): Promise<Browser> {
  return lanzar([
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--auto-select-desktop-capture-source=Entire screen',
    '--autoplay-policy=no-user-gesture-required',
  ]);
}

/** Every peer connection the page makes, for the tests to read their statistics. */
const REGISTRAR_CONEXIONES = () => {
  const Original = window.RTCPeerConnection;
  const todas: RTCPeerConnection[] = [];
  (window as unknown as { __conexiones: RTCPeerConnection[] }).__conexiones = todas;
  window.RTCPeerConnection = class extends Original {
    constructor(c?: RTCConfiguration) {
      super(c);
      todas.push(this);
    }
  } as typeof RTCPeerConnection;
};

/** One browser per file; each test gets `cuantos` fresh contexts, after the stand-in's reset. */
export function usarDosNavegadores(alAbrir: (paginas: Page[]) => void, cuantos = 2): void {
  let navegador: Browser | undefined;
  let contextos: BrowserContext[] = [];
  beforeAll(async () => {
    navegador = await lanzarConMedios();
  });
  afterAll(() => navegador?.close());
  beforeEach(async () => {
    // The last test's pages go before the reset, so nothing of theirs reaches the fresh state.
    await Promise.all(contextos.map((c) => c.close()));
    await control('reiniciar');
    contextos = await Promise.all(
      Array.from({ length: cuantos }, () =>
        nuevoContexto(navegador!, { permissions: ['microphone', 'camera'] }),
      ),
    );
    const paginas = await Promise.all(contextos.map((c) => c.newPage()));
    for (const p of paginas) await p.addInitScript(REGISTRAR_CONEXIONES);
    alAbrir(paginas);
  });
}

export async function entrarComo(pagina: Page, email: string, clave = 'demo1234', idioma: 'es' | 'en' = 'es'): Promise<void> {
  if (idioma === 'en') {
    await pagina.addInitScript(() => localStorage.setItem('tarvelan.settings', JSON.stringify({ language: 'en' })));
  }
  await pagina.goto(paginaUrl());
  await pagina.waitForSelector('form.auth-card');
  await ingresar(pagina, email, clave);
  await pagina.waitForSelector('.sidebar');
}

/** Sums of the inbound RTP counters of every peer connection of the page, by kind. */
export function entrantes(pagina: Page): Promise<{ audioBytes: number; videoFrames: number; conexiones: number; abiertas: number }> {
  return pagina.evaluate(async () => {
    const todas = (window as unknown as { __conexiones: RTCPeerConnection[] }).__conexiones ?? [];
    let audioBytes = 0;
    let videoFrames = 0;
    for (const pc of todas) {
      if (pc.connectionState === 'closed') continue;
      const stats = await pc.getStats();
      stats.forEach((r) => {
        if (r.type !== 'inbound-rtp') return;
        if (r.kind === 'audio') audioBytes += r.bytesReceived ?? 0;
        if (r.kind === 'video') videoFrames += r.framesDecoded ?? 0;
      });
    }
    return { audioBytes, videoFrames, conexiones: todas.length, abiertas: todas.filter((p) => p.connectionState !== 'closed').length };
  });
}
