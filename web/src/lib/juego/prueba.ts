// Tests only: fresh play modules against a loopback API and a fake bridge.
import { vi } from 'vitest';
import type { ApiPrueba } from '../../prueba/api';
import { crearPuenteFalso, type Manejador, type PuenteFalso } from '../puente-falso';
import type { InstalledGame } from '../juegos/tipos';

// Fresh module graphs per test are slow to import on a busy machine.

export const instalado = (gameId: string, extra: Partial<InstalledGame> = {}): InstalledGame => ({
  gameId,
  version: '1.0.0',
  installDir: `/juegos/${gameId}`,
  exePath: `/juegos/${gameId}/bin/${gameId}.sh`,
  installedAt: '2025-01-01T00:00:00.000Z',
  launchArgs: [],
  savesDir: null,
  ...extra,
});

export interface Opciones {
  instalados?: InstalledGame[];
  comandos?: Record<string, Manejador>;
  /** No fake bridge: a plain browser. */
  navegador?: boolean;
  catalogo?: { slug: string; title: string; requiresConnection?: boolean }[];
}

export async function cargar(api: ApiPrueba, o: Opciones = {}) {
  let puente: PuenteFalso | null = null;
  if (!o.navegador) {
    puente = crearPuenteFalso({
      comandos: {
        get_installed: () => o.instalados ?? [],
        launch_game: () => 4242,
        overlay_juego_iniciado: () => null,
        overlay_juego_cerrado: () => null,
        canal_responder: () => null,
        pedido_jugar: () => null,
        ...o.comandos,
      },
    });
    window.__TARVELAN__ = puente;
  } else {
    localStorage.setItem('tarvelan.installed', JSON.stringify(o.instalados ?? []));
  }
  if (o.catalogo) localStorage.setItem('tarvelan.catalogo', JSON.stringify(o.catalogo));
  vi.stubEnv('VITE_API_BASE', api.base);
  vi.resetModules();
  const enviados: unknown[] = [];
  vi.doMock('../comunidad', () => ({
    comunidadEnVivo: { jugando: (juego: string | null) => enviados.push({ tipo: 'jugando', juego }) },
  }));
  const sesiones = await import('./sesiones');
  const cola = await import('./cola');
  const canal = await import('./canal');
  const ejecucion = await import('../juegos/ejecucion');
  const abiertos = await import('./abiertos');
  const biblioteca = await import('../juegos/biblioteca');
  const ganchos = await import('../juegos/ganchos');
  const conectividad = await import('../conectividad');
  const avisos = await import('../avisos');
  const sesion = await import('../sesion');
  const ajustes = await import('../ajustes');
  const compuertas = await import('../notificaciones/compuertas');
  await sesion.set({
    token: 'tok',
    user: { id: 'u1', username: 'demo', email: 'd@x', level: 1, role: 'user', avatar: null, emailVerified: true },
  });
  await biblioteca.refresh().catch(() => {});
  return {
    puente,
    sesiones,
    cola,
    canal,
    ejecucion,
    abiertos,
    biblioteca,
    ganchos,
    conectividad,
    avisos,
    ajustes,
    compuertas,
    /** Community socket messages sent by the page. */
    enviados,
  };
}

export type Modulos = Awaited<ReturnType<typeof cargar>>;

/** Lets pending promise chains settle. */
export const soltar = () => new Promise((r) => setTimeout(r, 0));
