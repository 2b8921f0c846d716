// Self-update: asks the shell's updater whether a newer build exists, keeps one update record for
// the notice, downloads and installs it and restarts the program.
import { t } from '../../i18n/tabla';
import { avisar } from '../../lib/avisos';
import { crearHub } from '../../lib/hub';
import { PORTAL } from '../../lib/config';
import { abrirExterno } from '../../lib/enlaces';
import { notificaciones } from '../../lib/notificaciones';
import { plataformaActual, preguntarPlataforma } from '../../lib/plataforma';
import { aTexto, enShell, invoke, listen } from '../../lib/puente';
import { versionApp } from '../../lib/version';

export type Fase = 'disponible' | 'descargando' | 'instalando' | 'error';
export type ResultadoBusqueda = 'ultima' | 'disponible' | 'error';

export interface EstadoActualizacion {
  fase: Fase;
  version: string;
  actual: string;
  notas: string;
  obligatoria: boolean;
  /** This installation cannot replace itself (a Debian package): the user downloads it. */
  deb: boolean;
  bajado: number;
  total: number;
  error?: string;
}

/** What the shell's updater answers for a newer build (the manifest's own keys ride along). */
export interface RespuestaActualizador {
  version: string;
  notas?: string | null;
  fecha?: string | null;
  obligatoria?: unknown;
  obligatoriaEn?: unknown;
}

export const LIMITE_BUSQUEDA_MS = 15_000;
export const PAGINA_DESCARGA = `${PORTAL}/descargar`;

const TARGETS: Record<string, string> = {
  windows: 'windows-x86_64',
  'macos-arm64': 'darwin-aarch64',
  'macos-x64': 'darwin-x86_64',
  'linux-x64': 'linux-x86_64',
};

export const targetDe = (plataforma: string): string | undefined => TARGETS[plataforma];

/** Mandatory everywhere by "obligatoria", or on the targets listed in "obligatoriaEn". */
export function esObligatoria(crudo: { obligatoria?: unknown; obligatoriaEn?: unknown }, target: string | undefined): boolean {
  if (crudo.obligatoria === true) return true;
  return target !== undefined && Array.isArray(crudo.obligatoriaEn) && crudo.obligatoriaEn.includes(target);
}

/** The manifest has no build for this platform: not an error, the running build is the latest. */
export function sinBuildParaPlataforma(texto: string): boolean {
  const t = texto.toLowerCase();
  return (t.includes('platform') || t.includes('target')) && (t.includes('not found') || t.includes('no encontr'));
}

const hub = crearHub();
let registro: EstadoActualizacion | null = null;
let visible: EstadoActualizacion | null = null;
let masTardeMarcado = false;
let manejo: RespuestaActualizador | null = null;

function publicar(): void {
  // "Later" puts off an offer or a failed attempt alike; a download under way stays in view.
  const aplazada = masTardeMarcado && !registro?.obligatoria && (registro?.fase === 'disponible' || registro?.fase === 'error');
  visible = registro && !aplazada ? registro : null;
  hub.emit();
}

function poner(e: EstadoActualizacion | null): void {
  registro = e;
  publicar();
}

export const subscribe = hub.subscribe;
export const estado = (): EstadoActualizacion | null => visible;

function conLimite<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolver, rechazar) => {
    const reloj = setTimeout(() => rechazar('se agotó el tiempo de espera al buscar actualizaciones'), ms);
    p.then(
      (v) => {
        clearTimeout(reloj);
        resolver(v);
      },
      (e) => {
        clearTimeout(reloj);
        rechazar(e);
      },
    );
  });
}

async function esDeb(): Promise<boolean> {
  if (plataformaActual() !== 'linux-x64') return false;
  try {
    return (await invoke<boolean>('linux_es_appimage')) !== true;
  } catch {
    return true;
  }
}

export async function buscar(manual = false): Promise<ResultadoBusqueda> {
  if (!enShell()) return 'ultima';
  if (manual) masTardeMarcado = false;
  if (registro && registro.fase !== 'error') {
    publicar();
    return 'disponible';
  }
  try {
    await preguntarPlataforma();
    const r = await conLimite(invoke<RespuestaActualizador | null>('marco:actualizador|buscar'), LIMITE_BUSQUEDA_MS);
    if (!r || typeof r.version !== 'string') return 'ultima';
    manejo = r;
    const [actual, deb] = await Promise.all([versionApp(), esDeb()]);
    poner({
      fase: 'disponible',
      version: r.version,
      actual,
      notas: typeof r.notas === 'string' ? r.notas : '',
      obligatoria: esObligatoria(r, targetDe(plataformaActual())),
      deb,
      bajado: 0,
      total: 0,
    });
    notificaciones.agregarLocal('launcher', `Tarvelan ${r.version} está disponible`, { version: r.version }, `launcher:${r.version}`);
    const solo = await invoke<boolean>('actualizar_solo').catch(() => false);
    if (solo === true && !deb) void instalar();
    return 'disponible';
  } catch (e) {
    const texto = aTexto(e);
    if (sinBuildParaPlataforma(texto)) return 'ultima';
    console.warn('[Tarvelan] No se pudo buscar actualizaciones:', texto);
    return 'error';
  }
}

export async function instalar(): Promise<void> {
  const e = registro;
  if (!manejo || !e) return;
  if (e.deb) {
    abrirExterno(PAGINA_DESCARGA);
    return;
  }
  // One press starts it; a second press while it runs changes nothing.
  if (e.fase === 'descargando' || e.fase === 'instalando') return;
  poner({ ...e, fase: 'descargando', bajado: 0, total: 0, error: undefined });
  let dejar: (() => void) | null = null;
  try {
    dejar = await listen<{ descargado?: number; total?: number | null }>('actualizador-progreso', ({ payload }) => {
      if (!registro || registro.fase !== 'descargando') return;
      const total = typeof payload?.total === 'number' ? payload.total : 0;
      const bajado = typeof payload?.descargado === 'number' ? payload.descargado : registro.bajado;
      poner({ ...registro, bajado, total });
    });
    await invoke('marco:actualizador|descargar_instalar');
    const r = registro ?? e;
    poner({ ...r, fase: 'instalando', bajado: r.total });
    dejar?.();
    dejar = null;
    await invoke('marco:proceso|reiniciar');
  } catch (err) {
    dejar?.();
    poner({ ...(registro ?? e), fase: 'error', error: aTexto(err) });
  }
}

/** Hides an optional update until the next manual check; a mandatory one cannot be put off. */
export function masTarde(): void {
  if (!registro || registro.obligatoria) return;
  masTardeMarcado = true;
  publicar();
}

export function reiniciarParaPruebas(): void {
  registro = null;
  visible = null;
  masTardeMarcado = false;
  manejo = null;
}

/** A check the user asked for: its outcome is told, except an update, which the notice shows. */
export async function buscarManual(): Promise<ResultadoBusqueda> {
  const r = await buscar(true);
  if (r === 'ultima') avisar(t().upToDate, 'ok');
  else if (r === 'error') avisar(t().updateCheckFailed, 'alerta');
  return r;
}
