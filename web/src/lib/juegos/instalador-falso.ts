// The shell's install commands imitated in memory for the fake bridge: installs advance over a few
// seconds with progress events, pause and cancel answer like the shell, folders and the registry
// live in maps. Tests and browser mode steer it through its fields (window.__puenteFalso.instalador).
import type { Manejador } from '../manejador-falso';
import { componentesManifiesto } from './rutas';
import type { Enlace, InstalledGame, RemoteFile } from './tipos';

export interface ArchivoFalso {
  size: number;
  sha256: string;
}

/** A game folder: the files installed and verified, and whether it holds the marker folder. */
export interface CarpetaFalsa {
  archivos: Map<string, ArchivoFalso>;
  enlaces: Enlace[];
  ejecutables: string[];
  /** ".tarvelan/instalado.json" written: a cancel keeps the folder. */
  instalada: boolean;
}

export interface InstaladorFalso {
  comandos: Record<string, Manejador>;
  instalados: InstalledGame[];
  carpetas: Map<string, CarpetaFalsa>;
  /** Saves folders that exist. */
  partidas: Set<string>;
  /** Bytes per second of the imitated network; null: every install takes about `duracionMs`. */
  velocidad: number | null;
  duracionMs: number;
  pasoMs: number;
  /** Time taken per file by a verification. */
  pasoVerificacionMs: number;
  /** The next `veces` calls of `cmd` fail with `texto`. */
  fallar(cmd: string, texto: string, veces?: number): void;
  /** Changes a file on disk so that a verification finds it damaged. */
  danar(dir: string, path: string): void;
}

const NO_ES_INSTALACION = 'La carpeta no es una instalación del launcher.';

type Bandera = 0 | 1 | 2;

interface Corrida {
  bandera: Bandera;
  fin: Promise<unknown>;
}

const esperar = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function crearInstaladorFalso(disparar: (evento: string, payload: unknown) => void): InstaladorFalso {
  const corridas = new Map<string, Corrida>();
  const fallas: { cmd: string; texto: string; veces: number }[] = [];

  const inst: InstaladorFalso = {
    comandos: {},
    instalados: [],
    carpetas: new Map(),
    partidas: new Set(),
    velocidad: null,
    duracionMs: 4_000,
    pasoMs: 150,
    pasoVerificacionMs: 40,
    fallar(cmd, texto, veces = 1) {
      fallas.push({ cmd, texto, veces });
    },
    danar(dir, path) {
      const a = inst.carpetas.get(dir)?.archivos.get(path);
      if (a) a.sha256 = '0'.repeat(64);
    },
  };

  const falla = (cmd: string) => {
    const i = fallas.findIndex((f) => f.cmd === cmd);
    if (i < 0) return;
    const f = fallas[i];
    if (--f.veces <= 0) fallas.splice(i, 1);
    throw f.texto;
  };

  const carpeta = (dir: string): CarpetaFalsa => {
    let c = inst.carpetas.get(dir);
    if (!c) inst.carpetas.set(dir, (c = { archivos: new Map(), enlaces: [], ejecutables: [], instalada: false }));
    return c;
  };

  const instalacion = (dir: unknown): CarpetaFalsa => {
    const c = typeof dir === 'string' && dir.startsWith('/') ? inst.carpetas.get(dir) : undefined;
    if (!c) throw NO_ES_INSTALACION;
    return c;
  };

  const rutaValida = (path: string) => {
    if (!componentesManifiesto(path)) throw `Ruta inválida en el manifiesto: ${path}`;
  };

  // A signed address of the stand-in server that is already past its expiry answers 403.
  const vencida = (url: string) => {
    try {
      const vence = Number(new URL(url).searchParams.get('vence'));
      return vence > 0 && vence < Date.now();
    } catch {
      return false;
    }
  };

  const igual = (a: ArchivoFalso | undefined, f: { size: number; sha256: string }) =>
    !!a && a.size === f.size && a.sha256.toLowerCase() === f.sha256.toLowerCase();

  async function instalar(a: { id: string; files: RemoteFile[]; dest: string; limitBps?: number | null }) {
    falla('install_files');
    const { id, files, dest } = a;
    for (const f of files) rutaValida(f.path);
    // The shell lets the job that holds this id stop before the new one starts.
    const previa = corridas.get(id);
    if (previa) {
      previa.bandera = 1;
      await previa.fin.catch(() => {});
    }
    const c = carpeta(dest);
    const total = files.reduce((s, f) => s + (f.storedSize || 0), 0);
    const pendientes = files.filter((f) => !igual(c.archivos.get(f.path), f));
    let hechos = files.length - pendientes.length;
    let bajado = total - pendientes.reduce((s, f) => s + (f.storedSize || 0), 0);
    const corrida: Corrida = { bandera: 0, fin: Promise.resolve() };
    const trabajo = (async () => {
      for (const f of pendientes) {
        if (vencida(f.url)) throw `URL_VENCIDA: El servidor respondió HTTP 403 para ${f.path}`;
      }
      let restante = pendientes.slice();
      let acumulado = 0;
      while (restante.length > 0) {
        await esperar(inst.pasoMs);
        if (corrida.bandera === 1) return 'paused';
        if (corrida.bandera === 2) {
          if (!c.instalada) inst.carpetas.delete(dest);
          return 'cancelled';
        }
        const base = inst.velocidad ?? Math.max(1, total / (inst.duracionMs / 1000));
        const velocidad = a.limitBps ? Math.min(base, a.limitBps) : base;
        acumulado += velocidad * (inst.pasoMs / 1000);
        while (restante.length > 0 && acumulado >= (restante[0].storedSize || 0)) {
          const f = restante.shift()!;
          acumulado -= f.storedSize || 0;
          bajado += f.storedSize || 0;
          hechos++;
          c.archivos.set(f.path, { size: f.size, sha256: f.sha256 });
        }
        const parcial = restante.length > 0 ? Math.min(acumulado, restante[0].storedSize || 0) : 0;
        disparar('download-progress', {
          id,
          downloaded: Math.min(total, bajado + parcial),
          total,
          speed: velocidad,
          filesDone: hechos,
          filesTotal: files.length,
          state: 'downloading',
        });
      }
      disparar('download-progress', {
        id,
        downloaded: total,
        total,
        speed: 0,
        filesDone: files.length,
        filesTotal: files.length,
        state: 'verifying',
      });
      await esperar(inst.pasoMs);
      return 'completed';
    })();
    corrida.fin = trabajo;
    corridas.set(id, corrida);
    try {
      return await trabajo;
    } finally {
      if (corridas.get(id) === corrida) corridas.delete(id);
    }
  }

  inst.comandos = {
    get_installed: () => {
      falla('get_installed');
      return inst.instalados.map((e) => ({ ...e }));
    },
    save_installed: (a) => {
      falla('save_installed');
      const entry = (a as { entry: InstalledGame }).entry;
      carpeta(entry.installDir).instalada = true;
      inst.instalados = [...inst.instalados.filter((e) => e.gameId !== entry.gameId), { ...entry }];
      return null;
    },
    remove_installed: (a) => {
      falla('remove_installed');
      const { gameId } = a as { gameId: string };
      inst.instalados = inst.instalados.filter((e) => e.gameId !== gameId);
      return null;
    },
    install_files: (a) => instalar(a as Parameters<typeof instalar>[0]),
    finalizar_instalacion: (a) => {
      falla('finalizar_instalacion');
      const { dest, enlaces, ejecutables } = a as { dest: string; enlaces: Enlace[]; ejecutables: string[] };
      for (const e of enlaces) {
        rutaValida(e.path);
        if (!e.target || e.target.startsWith('/')) {
          throw `Acceso directo inválido en el manifiesto: ${e.path} → ${e.target}`;
        }
      }
      for (const x of ejecutables) rutaValida(x);
      const c = carpeta(dest);
      c.enlaces = enlaces;
      c.ejecutables = ejecutables;
      return null;
    },
    pause_download: (a) => {
      const c = corridas.get((a as { id: string }).id);
      if (c) c.bandera = 1;
      return null;
    },
    cancel_download: (a) => {
      falla('cancel_download');
      const c = corridas.get((a as { id: string }).id);
      if (c) c.bandera = 2;
      return null;
    },
    delete_partial_install: (a) => {
      falla('delete_partial_install');
      const { dir } = a as { dir: string };
      if (!inst.carpetas.has(dir)) throw 'La carpeta no es una instalación del launcher; no se borra.';
      inst.carpetas.delete(dir);
      return null;
    },
    cambios_instalacion: (a) => {
      const { dir, archivos } = a as { dir: string; archivos: (ArchivoFalso & { path: string; storedSize?: number })[] };
      const c = inst.carpetas.get(dir);
      const distintos = archivos.filter((f) => {
        rutaValida(f.path);
        return !igual(c?.archivos.get(f.path), f);
      });
      return { rutas: distintos.map((f) => f.path), bytes: distintos.reduce((s, f) => s + (f.storedSize ?? f.size), 0) };
    },
    tamano_instalacion: (a) => {
      falla('tamano_instalacion');
      const c = instalacion((a as { dir: unknown }).dir);
      return [...c.archivos.values()].reduce((s, f) => s + f.size, 0);
    },
    verificar_instalacion: async (a) => {
      falla('verificar_instalacion');
      const { id, dir, archivos } = a as { id: string; dir: string; archivos: (ArchivoFalso & { path: string })[] };
      const c = instalacion(dir);
      for (const f of archivos) rutaValida(f.path);
      const malos: string[] = [];
      for (const [i, f] of archivos.entries()) {
        await esperar(inst.pasoVerificacionMs);
        if (!igual(c.archivos.get(f.path), f)) {
          malos.push(f.path);
          c.archivos.delete(f.path);
        }
        disparar('verify-progress', { id, hechos: i + 1, total: archivos.length });
      }
      return malos;
    },
    borrar_partidas: (a) => {
      falla('borrar_partidas');
      const { dir } = a as { dir: string };
      if (!dir.startsWith('/')) throw 'La carpeta de partidas tiene que ser una ruta completa.';
      if (dir.split('/').includes('..')) throw 'La carpeta de partidas no puede tener "..".';
      if (dir.split('/').filter(Boolean).length + 1 < 6) throw `La carpeta de partidas es demasiado general: ${dir}`;
      return inst.partidas.delete(dir);
    },
    abrir_carpeta: (a) => {
      falla('abrir_carpeta');
      instalacion((a as { dir: unknown }).dir);
      return null;
    },
  };
  return inst;
}
