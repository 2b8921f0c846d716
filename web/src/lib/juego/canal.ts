// Answers to the local channel's questions (a game asking to be attached, a game reporting an
// achievement) and the play requests of the command line ("--jugar <slug>").
import { elegir } from '../../i18n/idioma';
import { avisar } from '../avisos';
import { API_BASE } from '../config';
import * as conectividad from '../conectividad';
import { aTexto, enShell, invoke, listen } from '../puente';
import { ApiError } from '../rest';
import * as biblioteca from '../juegos/biblioteca';
import * as catalogo from '../juegos/catalogo';
import * as ejecucion from '../juegos/ejecucion';
import * as cola from './cola';
import {
  entradaRegistro,
  inicioOverlay,
  inicioSesion,
  necesitaConexion,
  pedirTokenLanzamiento,
  play,
  tituloCatalogo,
} from './sesiones';

export const ESPERA_JUGAR_MS = 2_500;

export interface PedidoAdjuntar {
  id: string;
  slug: string;
  pid: number;
  localUrl: string;
  localToken: string;
}

export interface PedidoLogro {
  id: string;
  gameId: string;
  codigo: string;
}

export interface Respuesta {
  estado: number;
  cuerpo: Record<string, unknown>;
}

function responder(id: string, r: Respuesta): void {
  invoke('canal_responder', { id, estado: r.estado, cuerpo: JSON.stringify(r.cuerpo) }).catch(() => {});
}

/** What the page answers a game that asks to be attached. */
export async function respuestaAdjuntar(p: PedidoAdjuntar): Promise<Respuesta> {
  const slug = p.slug;
  const inst = biblioteca.isInstalled(slug);
  if (!inst) {
    return { estado: 404, cuerpo: { error: 'no_instalado', message: 'Ese juego no está instalado con el launcher.' } };
  }
  const titulo = await tituloCatalogo(slug);
  if (ejecucion.corriendo(slug)) {
    return { estado: 409, cuerpo: { error: 'ya_abierto', message: `${titulo} ya está abierto.` } };
  }
  let modo: ejecucion.Modo = conectividad.estaOffline() ? 'offline' : 'online';
  let token: string | null = null;
  if (modo === 'online') {
    try {
      token = await pedirTokenLanzamiento(slug);
      if (token === null) modo = 'offline';
    } catch (e) {
      const codigo = e instanceof ApiError && e.code ? e.code : 'rechazado';
      return { estado: 403, cuerpo: { error: codigo, message: aTexto(e) } };
    }
  }
  if (modo === 'offline' && (await catalogo.requiereConexion(slug))) {
    return { estado: 409, cuerpo: { error: 'requiere_conexion', message: necesitaConexion(titulo) } };
  }
  inicioSesion(entradaRegistro(slug, titulo, inst), modo);
  inicioOverlay(slug, titulo);
  const cuerpo: Record<string, unknown> = { modo, slug, localUrl: p.localUrl, localToken: p.localToken };
  if (modo === 'online') {
    cuerpo.apiUrl = API_BASE;
    cuerpo.launchToken = token;
  }
  return { estado: 200, cuerpo };
}

/** What the page answers a game that reports an achievement. */
export async function respuestaLogro(p: PedidoLogro): Promise<Respuesta> {
  let nuevo: boolean;
  try {
    nuevo = await cola.logro(p.gameId, p.codigo);
  } catch (e) {
    return { estado: 500, cuerpo: { error: 'no_guardado', message: aTexto(e) } };
  }
  if (nuevo) {
    avisar(
      elegir(
        'Logro guardado: se suma a tu cuenta al volver la conexión.',
        'Achievement saved: it will be added to your account when you are back online.',
      ),
      'ok',
    );
  }
  if (!conectividad.estaOffline()) void cola.sincronizar();
  return { estado: 201, cuerpo: { ok: true, nuevo, encolado: true } };
}

let canalEscuchado = false;

/** The two channel questions, listened to once per page load. */
export function escucharCanal(): void {
  if (canalEscuchado) return;
  canalEscuchado = true;
  void listen<PedidoAdjuntar>('canal-adjuntar', async (e) => {
    const p = e.payload;
    if (!p || typeof p.id !== 'string') return;
    let r: Respuesta;
    try {
      r = await respuestaAdjuntar(p);
    } catch (err) {
      r = { estado: 403, cuerpo: { error: 'rechazado', message: aTexto(err) } };
    }
    responder(p.id, r);
  });
  void listen<PedidoLogro>('canal-logro', async (e) => {
    const p = e.payload;
    if (!p || typeof p.id !== 'string') return;
    responder(p.id, await respuestaLogro(p));
  });
}

const espera = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A play request: select the game, give the user a moment to see it, then start it. */
export async function pedidoJugar(slug: string, seleccionar: (slug: string) => void, esperaMs = ESPERA_JUGAR_MS): Promise<void> {
  if (typeof slug !== 'string' || !slug) return;
  if (!biblioteca.isInstalled(slug)) {
    await biblioteca.refresh().catch(() => {});
    if (!biblioteca.isInstalled(slug)) {
      avisar(elegir('Ese juego no está instalado en esta PC.', 'That game is not installed on this PC.'), 'alerta');
      return;
    }
  }
  seleccionar(slug);
  await espera(esperaMs);
  try {
    await play(slug, await tituloCatalogo(slug));
  } catch (e) {
    avisar(aTexto(e), 'alerta');
  }
}

let pedidosEscuchados = false;

/** Play requests from a second instance ("jugar-pedido") and from this instance's own command line. */
export function escucharPedidos(seleccionar: (slug: string) => void): void {
  if (pedidosEscuchados) return;
  pedidosEscuchados = true;
  void listen<string>('jugar-pedido', (e) => void pedidoJugar(e.payload, seleccionar));
  if (enShell()) {
    invoke<string | null>('pedido_jugar')
      .then((slug) => {
        if (typeof slug === 'string' && slug) void pedidoJugar(slug, seleccionar);
      })
      .catch(() => {});
  }
}

/** Tests listen again on a new fake bridge. */
export function reiniciarParaPruebas(): void {
  canalEscuchado = false;
  pedidosEscuchados = false;
}
