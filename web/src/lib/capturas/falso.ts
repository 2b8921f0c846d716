// The shell's capture and upload commands imitated in memory for the fake bridge: a few seeded
// captures of the demo user's games, uploads that really PUT their bytes (so the stand-in server
// receives them) with progress events, and the Linux answers of the recording and export
// commands. Tests and browser mode steer it through window.__puenteFalso.capturas.
import type { Manejador } from '../manejador-falso';
import type { Captura } from './tipos';

export interface CapturasFalsas {
  comandos: Record<string, Manejador>;
  lista: Captura[];
  /** Milliseconds an upload of the capture file takes, spread over its progress events. */
  duracionSubidaMs: number;
  /** Bodies the fake uploads sent: address -> byte count. */
  subidas: { url: string; bytes: number; tipo: string }[];
}

const JUEGO_VALIDO = /^[a-z0-9-]+$/;
const ID_VALIDO = /^[0-9A-Fa-f-]{1,40}$/;
const esperar = (ms: number) => new Promise((r) => setTimeout(r, ms));

export const SEMILLA_CAPTURAS = (): Captura[] => [
  captura('a1f3c2d4-0001', 'glaciar-eterno', 'captura', 1920, 1080, null, 412_337, 1_763_000_000_000),
  captura('a1f3c2d4-0002', 'glaciar-eterno', 'clip', 1920, 1080, 42_000, 18_400_512, 1_762_900_000_000),
  captura('b2e4d6f8-0003', 'brasas-del-sur', 'captura', 2560, 1440, null, 903_114, 1_762_800_000_000),
  captura('c3d5e7f9-0004', 'tormenta-pampa', 'captura', 1280, 720, null, 221_760, 1_762_700_000_000),
];

function captura(
  id: string,
  juego: string,
  tipo: string,
  ancho: number,
  alto: number,
  duracionMs: number | null,
  bytes: number,
  creado: number,
): Captura {
  const ext = tipo === 'clip' ? 'mp4' : 'jpg';
  return {
    id,
    juego,
    tipo,
    archivo: `${id}.${ext}`,
    miniatura: `${id}-min.jpg`,
    ancho,
    alto,
    duracionMs,
    bytes,
    miniaturaBytes: 24_576,
    creado,
    subido: null,
  };
}

/** The shell's upload address rule: https anywhere, plain http only to this machine. */
export function comprobarDireccion(url: string): URL {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    throw 'URL inválida';
  }
  if (u.protocol === 'https:') return u;
  if (u.protocol === 'http:' && (u.hostname === 'localhost' || u.hostname === '127.0.0.1')) return u;
  throw 'Solo se sube por https';
}

async function poner(url: string, cuerpo: Uint8Array, tipo: string): Promise<void> {
  comprobarDireccion(url);
  let r: Response;
  try {
    r = await fetch(url, { method: 'PUT', body: cuerpo as BodyInit, headers: { 'Content-Type': tipo }, redirect: 'error' });
  } catch (e) {
    throw `No se pudo subir: ${e instanceof Error ? e.message : String(e)}`;
  }
  if (!r.ok) throw `El almacenamiento rechazó la subida (${r.status} ${r.statusText || '<unknown status code>'})`;
}

/** Stand-in bytes of a file: a repeating pattern the receiving side can check. */
export function bytesDe(n: number): Uint8Array {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; i++) b[i] = i % 251;
  return b;
}

const COLORES = ['#1d4e6b', '#6b3a1d', '#2f5d3a', '#4b2f6b'];

/** A small drawn JPEG when a canvas exists (browser mode), else a fixed one-pixel picture. */
function dibujarMiniatura(c: Captura, i: number): string {
  if (typeof document !== 'undefined') {
    const lienzo = document.createElement('canvas');
    lienzo.width = 320;
    lienzo.height = 180;
    const g = lienzo.getContext('2d');
    if (g) {
      const grad = g.createLinearGradient(0, 0, 320, 180);
      grad.addColorStop(0, COLORES[i % COLORES.length]);
      grad.addColorStop(1, '#0b1620');
      g.fillStyle = grad;
      g.fillRect(0, 0, 320, 180);
      g.fillStyle = '#e6f1f7cc';
      g.font = '600 20px sans-serif';
      g.fillText(c.juego, 16, 160);
      return lienzo.toDataURL('image/jpeg', 0.8);
    }
  }
  return 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==';
}

export function crearCapturasFalsas(disparar: (evento: string, payload: unknown) => void): CapturasFalsas {
  const f: CapturasFalsas = { comandos: {}, lista: SEMILLA_CAPTURAS(), duracionSubidaMs: 1_200, subidas: [] };

  const buscar = (a: unknown): Captura => {
    const { juego, id } = (a ?? {}) as { juego?: unknown; id?: unknown };
    if (typeof juego !== 'string' || !JUEGO_VALIDO.test(juego)) throw 'Juego inválido';
    if (typeof id !== 'string' || !ID_VALIDO.test(id)) throw 'Captura inválida';
    const c = f.lista.find((x) => x.juego === juego && x.id === id);
    if (!c) throw 'Esa captura ya no existe';
    return c;
  };

  const exportado = () => {
    throw 'Todavía no exportaste este clip en vertical';
  };

  f.comandos = {
    capturas_listar: () => [...f.lista].sort((a, b) => b.creado - a.creado),
    capturas_estado: () => ({ clip: null, buffer: null, atajo: null }),
    capturas_configurar: () => null,
    captura_pantalla: () => {
      throw 'Las capturas funcionan en Windows';
    },
    clip_alternar: () => {
      throw 'Los clips funcionan en Windows';
    },
    buffer_guardar: () => {
      throw 'Activá "Guardar los últimos 30 s" en Ajustes → Capturas';
    },
    captura_miniatura: (a) => {
      const c = buscar(a);
      return dibujarMiniatura(c, f.lista.indexOf(c));
    },
    captura_ruta: (a) => {
      const c = buscar(a);
      return `/home/demo/.local/share/Tarvelan Games/Capturas/${c.juego}/${c.archivo}`;
    },
    captura_abrir: (a) => (buscar(a), null),
    capturas_abrir_carpeta: () => null,
    captura_borrar: (a) => {
      const c = buscar(a);
      f.lista = f.lista.filter((x) => x !== c);
      return null;
    },
    captura_video: (a) => {
      const c = buscar(a);
      if (c.tipo !== 'clip') throw 'No es un clip';
      return new ArrayBuffer(0);
    },
    captura_marcar_subida: (a) => {
      const c = buscar(a);
      const medio = (a as { medio?: unknown }).medio;
      c.subido = typeof medio === 'string' ? medio : null;
      return { ...c };
    },
    captura_subir: async (a) => {
      const c = buscar(a);
      const { url, urlMiniatura } = a as { url: string; urlMiniatura: string };
      comprobarDireccion(urlMiniatura);
      comprobarDireccion(url);
      await poner(urlMiniatura, bytesDe(c.miniaturaBytes), 'image/jpeg');
      f.subidas.push({ url: urlMiniatura, bytes: c.miniaturaBytes, tipo: 'image/jpeg' });
      const tipo = c.tipo === 'clip' ? 'video/mp4' : 'image/jpeg';
      const pasos = 4;
      for (let i = 1; i < pasos; i++) {
        await esperar(f.duracionSubidaMs / pasos);
        disparar('captura-subida', { id: c.id, enviado: Math.floor((c.bytes * i) / pasos), total: c.bytes });
      }
      await poner(url, bytesDe(c.bytes), tipo);
      f.subidas.push({ url, bytes: c.bytes, tipo });
      disparar('captura-subida', { id: c.id, enviado: c.bytes, total: c.bytes });
      return null;
    },
    vertical_estado: () => ({ listo: false, bytesDescarga: 70_455_559, windows: false }),
    vertical_exportar: () => {
      throw 'Exportar en vertical funciona en Windows';
    },
    vertical_cancelar: () => null,
    vertical_abrir: (a) => (buscar(a), exportado()),
    vertical_copiar: (a) => (buscar(a), exportado()),
    // The shell's attachment upload: raw bytes with the address and type in two headers.
    subir_adjunto: async (a, opciones) => {
      if (!(a instanceof Uint8Array) && !(a instanceof ArrayBuffer)) throw 'Faltan los datos del archivo';
      const h = Object.fromEntries(Object.entries(opciones?.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
      if (typeof h['x-url'] !== 'string') throw 'Falta la URL de subida';
      const tipo = h['x-tipo'] ?? 'application/octet-stream';
      comprobarDireccion(h['x-url']);
      const datos = a instanceof Uint8Array ? a : new Uint8Array(a);
      if (datos.length > 62_914_560) throw 'El archivo pesa demasiado';
      await poner(h['x-url'], datos, tipo);
      f.subidas.push({ url: h['x-url'], bytes: datos.length, tipo });
      return null;
    },
  };
  return f;
}
