// Browser mode: the shell's updater imitated against the stand-in's manifest, so the update
// notice can be driven from the page tests. Compiled out of production builds.
import { API_BASE } from '../../lib/config';

type Manejador = (args: unknown) => unknown | Promise<unknown>;

export interface ActualizadorFalso {
  comandos: Record<string, Manejador>;
  /** Length of the imitated download. */
  duracionMs: number;
  /** When set, the download fails with this text. */
  fallo: string | null;
  /**
   * When set, the download stops after its first report until `soltar()`: a test sees the progress
   * without racing a clock, however slowly the machine draws it.
   */
  retenida: boolean;
  soltar(): void;
  reinicios: number;
}

const partes = (v: string) => v.replace(/^v/i, '').split('.').map((x) => Number.parseInt(x, 10) || 0);

function mayor(a: string, b: string): boolean {
  const [x, y] = [partes(a), partes(b)];
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) > (y[i] ?? 0);
  }
  return false;
}

export function crearActualizadorFalso(disparar: (evento: string, payload: unknown) => void, versionActual = '1.26.0'): ActualizadorFalso {
  const TOTAL = 3 * 1024 * 1024;
  let liberar: (() => void) | null = null;
  const a: ActualizadorFalso = {
    duracionMs: 900,
    fallo: null,
    retenida: false,
    soltar: () => {
      a.retenida = false;
      liberar?.();
      liberar = null;
    },
    reinicios: 0,
    comandos: {
      linux_es_appimage: () => true,
      actualizar_solo: () => false,
      'marco:proceso|reiniciar': () => {
        a.reinicios++;
        return null;
      },
      'marco:actualizador|buscar': async () => {
        const r = await fetch(`${API_BASE}/launcher/latest.json?target=linux&arch=x86_64`);
        if (r.status === 204) return null;
        if (!r.ok) throw `el servidor de actualizaciones respondió ${r.status}`;
        const m = await r.json();
        if (!mayor(String(m.version), versionActual)) return null;
        if (m.platforms && !m.platforms['linux-x86_64']) {
          throw 'target linux-x86_64 no encontrado en `platforms` del manifiesto de actualización';
        }
        const respuesta: Record<string, unknown> = { version: m.version, notas: m.notes ?? '', fecha: m.pub_date ?? null };
        for (const k of ['obligatoria', 'obligatoriaEn']) if (k in m) respuesta[k] = m[k];
        return respuesta;
      },
      'marco:actualizador|descargar_instalar': async () => {
        const pasos = 6;
        let descargado = 0;
        disparar('actualizador-progreso', { descargado, total: TOTAL });
        if (a.retenida) await new Promise<void>((r) => (liberar = r));
        for (let i = 0; i < pasos; i++) {
          await new Promise((r) => setTimeout(r, a.duracionMs / pasos));
          if (a.fallo && i === pasos / 2) throw a.fallo;
          descargado += TOTAL / pasos;
          disparar('actualizador-progreso', { descargado, total: TOTAL });
        }
        return null;
      },
    },
  };
  return a;
}
