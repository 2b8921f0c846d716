// A stand-in for the shell's injected bridge: records every call, answers from handlers and lets
// the caller fire events. Used by the unit tests and by browser mode (built with VITE_PUENTE_FALSO).
import type { CanalNativo, PuenteNativo } from './puente';
import { crearInstaladorFalso, type InstaladorFalso } from './juegos/instalador-falso';
import { crearCapturasFalsas, type CapturasFalsas } from './capturas/falso';
import type { Manejador } from './manejador-falso';

export type { Manejador };

export interface Llamada {
  cmd: string;
  args: unknown;
}

export interface PuenteFalso extends PuenteNativo {
  llamadas: Llamada[];
  comandos: Record<string, Manejador>;
  seguro: Map<string, string>;
  /** Fires an event as the shell would (native or from the other window). */
  disparar(evento: string, payload?: unknown): void;
  llamadasDe(cmd: string): unknown[];
  /** The install commands' imitation and its knobs. */
  instalador: InstaladorFalso;
  /** The capture and upload commands' imitation. */
  capturas: CapturasFalsas;
}

interface Opciones {
  etiqueta?: string;
  comandos?: Record<string, Manejador>;
  /** Where the fake secure store keeps its data; memory by default. */
  seguro?: Map<string, string>;
}

export function crearPuenteFalso(opciones: Opciones = {}): PuenteFalso {
  const oyentes = new Map<string, Set<(p: unknown) => void>>();
  const seguro = opciones.seguro ?? new Map<string, string>();
  let ultimoCanal = 0;
  const nombre = (a: unknown) => String((a as { nombre?: unknown })?.nombre ?? '');
  const instalador = crearInstaladorFalso((evento, payload) => disparar(evento, payload));
  const capturas = crearCapturasFalsas((evento, payload) => disparar(evento, payload));
  let autoarranque = false;

  const comandos: Record<string, Manejador> = {
    seguro_leer: (a) => seguro.get(nombre(a)) ?? null,
    seguro_guardar: (a) => {
      seguro.set(nombre(a), String((a as { valor?: unknown }).valor));
      return null;
    },
    seguro_borrar: (a) => {
      seguro.delete(nombre(a));
      return null;
    },
    seguro_estado: () => 'llavero',
    sistema_actual: () => 'linux-x64',
    default_install_dir: () => '/home/demo/.local/share/Tarvelan Games/Juegos',
    salir_del_todo: () => null,
    'marco:app|version': () => '1.26.0',
    'marco:app|nombre': () => 'Tarvelan Games',
    'marco:ruta|unir': (a) => ((a as { partes: string[] }).partes ?? []).join('/'),
    'marco:ruta|datos_locales': () => '/home/demo/.local/share',
    'marco:ruta|datos': () => '/home/demo/.local/share',
    'marco:ruta|documentos': () => '/home/demo/Documentos',
    'marco:portapapeles|escribir': () => null,
    'marco:abridor|abrir_url': () => null,
    'marco:dialogo|abrir': () => null,
    'marco:autoarranque|activo': () => autoarranque,
    'marco:autoarranque|activar': () => void (autoarranque = true),
    'marco:autoarranque|desactivar': () => void (autoarranque = false),
    preferencias_bandeja: () => null,
    nombre_equipo: () => 'pc-de-prueba',
    'marco:ventana|visible': () => true,
    'marco:ventana|maximizada': () => false,
    ...Object.fromEntries(
      ['minimizar', 'alternar_maximizado', 'cerrar', 'ocultar', 'mostrar', 'enfocar', 'arrastrar', 'redimensionar'].map(
        (o) => [`marco:ventana|${o}`, () => null],
      ),
    ),
    ...instalador.comandos,
    ...capturas.comandos,
    ...opciones.comandos,
  };

  const disparar = (evento: string, payload: unknown = null) => {
    for (const h of [...(oyentes.get(evento) ?? [])]) h(payload);
  };

  const puente: PuenteFalso = {
    etiqueta: opciones.etiqueta ?? 'main',
    llamadas: [],
    comandos,
    seguro,
    instalador,
    capturas,
    disparar,
    llamadasDe(cmd) {
      return puente.llamadas.filter((l) => l.cmd === cmd).map((l) => l.args);
    },
    async invoke(cmd, args, opciones) {
      puente.llamadas.push({ cmd, args });
      const h = comandos[cmd];
      if (!h) {
        throw cmd.startsWith('marco:') ? `Command ${cmd} not allowed by ACL` : `Command ${cmd} not found`;
      }
      const r = await h(args, opciones);
      return r === undefined ? null : r;
    },
    async listen(evento, handler) {
      let set = oyentes.get(evento);
      if (!set) oyentes.set(evento, (set = new Set()));
      set.add(handler);
      return () => {
        set!.delete(handler);
      };
    },
    async emit(evento, payload) {
      puente.llamadas.push({ cmd: `emit:${evento}`, args: payload });
      // Every window of the app, the emitter included.
      queueMicrotask(() => disparar(evento, payload ?? null));
    },
    canal(): CanalNativo {
      const id = ++ultimoCanal;
      return { id, onmessage: () => {}, toJSON: () => ({ __canal__: id }) };
    },
  };
  return puente;
}

/** Browser mode: a fake whose secure store survives reloads in session storage. */
export function puenteFalsoNavegador(): PuenteFalso {
  const clave = 'tarvelan-falso.seguro';
  let inicial: [string, string][] = [];
  try {
    inicial = JSON.parse(sessionStorage.getItem(clave) ?? '[]');
  } catch {
    /* vacío */
  }
  const mapa = new Map<string, string>(inicial);
  const guardar = () => {
    try {
      sessionStorage.setItem(clave, JSON.stringify([...mapa]));
    } catch {
      /* ignorado */
    }
  };
  const p = crearPuenteFalso({ seguro: mapa });
  const g = p.comandos.seguro_guardar;
  const b = p.comandos.seguro_borrar;
  p.comandos.seguro_guardar = (a) => {
    const r = g(a);
    guardar();
    return r;
  };
  p.comandos.seguro_borrar = (a) => {
    const r = b(a);
    guardar();
    return r;
  };
  return p;
}
