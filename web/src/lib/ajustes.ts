import * as almacen from './almacen';
import { crearHub } from './hub';
import { enShell, invoke } from './puente';

export const CLAVE_AJUSTES = 'tarvelan.settings';

export interface Parental {
  enabled: boolean;
  maxAge: number;
  pinHash: string;
  salt: string;
}

export type Posicion = 'arriba-derecha' | 'arriba-izquierda' | 'abajo-derecha' | 'abajo-izquierda';

export interface Ajustes {
  installDir: string;
  speedLimitMBs: number;
  language: string;
  parental: Parental;
  alCerrar?: 'bandeja' | 'salir';
  iniciarMinimizado?: boolean;
  autoActualizarJuegos?: boolean;
  instalacionesCelular?: 'sin_preguntar' | 'preguntar' | 'desactivado';
  overlayActivo?: boolean;
  overlayAtajo?: string;
  overlayAvisos?: boolean;
  overlayPosicion?: Posicion;
  capturaAtajo?: string;
  clipsBuffer?: boolean;
  capturaVisibilidad?: string;
  estadoManual?: 'conectado' | 'ausente' | 'invisible';
  notifConexion?: boolean;
  notifJuego?: boolean;
  notifMensajes?: boolean;
  notifSolicitudes?: boolean;
  notifDesconexion?: boolean;
  notifNoMolestarJugando?: 'no' | 'solo_mensajes' | 'nada';
  notifSonido?: boolean;
  /** Older name of notifSonido, still honoured when the new one is unset. */
  sonidoChat?: boolean;
  notifPosicion?: Posicion;
  notifTipos?: Record<string, boolean>;
  amigosSilenciados?: string[];
  /** Volume of the page's own sounds (notices, achievements, ring tones), 0 to 1; 1 when unset. */
  volumen?: number;
  [otra: string]: unknown;
}

export const PARENTAL_POR_DEFECTO: Parental = { enabled: false, maxAge: 12, pinHash: '', salt: '' };

function esObjeto(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Stored settings over the defaults; parental is merged key by key. */
export function combinar(guardado: unknown): Ajustes {
  const g = esObjeto(guardado) ? guardado : {};
  const parental = esObjeto(g.parental) ? g.parental : {};
  return {
    installDir: '',
    speedLimitMBs: 0,
    language: 'es',
    ...g,
    parental: { ...PARENTAL_POR_DEFECTO, ...parental },
  } as Ajustes;
}

const activoSalvoFalse = (v: unknown) => v !== false;
const soloSiTrue = (v: unknown) => v === true;
const posicion = (v: unknown): Posicion =>
  v === 'arriba-izquierda' || v === 'abajo-derecha' || v === 'abajo-izquierda' ? v : 'arriba-derecha';

/** Each key's value as its readers see it; defaults are applied here and never written back. */
export const LECTURAS = {
  installDir: (a: Ajustes) => (typeof a.installDir === 'string' ? a.installDir : ''),
  speedLimitMBs: (a: Ajustes) => (typeof a.speedLimitMBs === 'number' ? a.speedLimitMBs : 0),
  language: (a: Ajustes) => (a.language === 'en' ? 'en' : 'es'),
  parental: (a: Ajustes) => a.parental,
  alCerrar: (a: Ajustes) => (a.alCerrar === 'salir' ? 'salir' : 'bandeja'),
  iniciarMinimizado: (a: Ajustes) => activoSalvoFalse(a.iniciarMinimizado),
  autoActualizarJuegos: (a: Ajustes) => activoSalvoFalse(a.autoActualizarJuegos),
  instalacionesCelular: (a: Ajustes) =>
    a.instalacionesCelular === 'preguntar' || a.instalacionesCelular === 'desactivado'
      ? a.instalacionesCelular
      : 'sin_preguntar',
  overlayActivo: (a: Ajustes) => activoSalvoFalse(a.overlayActivo),
  overlayAtajo: (a: Ajustes) => (a.overlayAtajo ? a.overlayAtajo : 'Shift+F7'),
  overlayAvisos: (a: Ajustes) => activoSalvoFalse(a.overlayAvisos),
  overlayPosicion: (a: Ajustes) => posicion(a.overlayPosicion),
  capturaAtajo: (a: Ajustes) => (a.capturaAtajo ? a.capturaAtajo : 'F12'),
  clipsBuffer: (a: Ajustes) => soloSiTrue(a.clipsBuffer),
  capturaVisibilidad: (a: Ajustes) => (a.capturaVisibilidad ? a.capturaVisibilidad : 'publico'),
  estadoManual: (a: Ajustes) =>
    a.estadoManual === 'ausente' || a.estadoManual === 'invisible' ? a.estadoManual : 'conectado',
  notifConexion: (a: Ajustes) => activoSalvoFalse(a.notifConexion),
  notifJuego: (a: Ajustes) => activoSalvoFalse(a.notifJuego),
  notifMensajes: (a: Ajustes) => activoSalvoFalse(a.notifMensajes),
  notifSolicitudes: (a: Ajustes) => activoSalvoFalse(a.notifSolicitudes),
  notifDesconexion: (a: Ajustes) => soloSiTrue(a.notifDesconexion),
  notifNoMolestarJugando: (a: Ajustes) =>
    a.notifNoMolestarJugando === 'solo_mensajes' || a.notifNoMolestarJugando === 'nada'
      ? a.notifNoMolestarJugando
      : 'no',
  notifSonido: (a: Ajustes) =>
    typeof a.notifSonido === 'boolean' ? a.notifSonido : a.sonidoChat !== false,
  notifPosicion: (a: Ajustes) => posicion(a.notifPosicion),
  notifTipos: (a: Ajustes) => (tipo: string) => (esObjeto(a.notifTipos) ? a.notifTipos[tipo] !== false : true),
  amigosSilenciados: (a: Ajustes) => (Array.isArray(a.amigosSilenciados) ? a.amigosSilenciados : []),
} as const;

export type ClaveAjuste = keyof typeof LECTURAS;

const hub = crearHub();
let actual: Ajustes = combinar(almacen.get(CLAVE_AJUSTES, {}));

export const subscribe = hub.subscribe;

export function get(): Ajustes {
  return actual;
}

export function leer<K extends ClaveAjuste>(clave: K): ReturnType<(typeof LECTURAS)[K]> {
  return LECTURAS[clave](actual) as ReturnType<(typeof LECTURAS)[K]>;
}

export function update(parcial: Partial<Ajustes>): void {
  actual = { ...actual, ...parcial } as Ajustes;
  almacen.set(CLAVE_AJUSTES, actual);
  hub.emit();
}

/** Re-reads storage (tests, and a fresh window). */
export function recargarDesdeAlmacen(): void {
  actual = combinar(almacen.get(CLAVE_AJUSTES, {}));
  hub.emit();
}

// The other window (overlay) stores its changes in the same local storage.
if (typeof window !== 'undefined') {
  window.addEventListener('storage', (e) => {
    if (e.key !== CLAVE_AJUSTES || !e.newValue) return;
    try {
      const otro = JSON.parse(e.newValue);
      if (!esObjeto(otro)) return;
      actual = combinar({ ...actual, ...otro });
      hub.emit();
    } catch {
      /* valor ilegible: se ignora */
    }
  });
}

export async function installDir(): Promise<string> {
  if (actual.installDir) return actual.installDir;
  if (enShell()) return invoke<string>('default_install_dir');
  return 'C:\\Tarvelan Games\\Juegos';
}

export async function pickInstallDir(): Promise<string | undefined> {
  if (!enShell()) return undefined;
  const elegida = await invoke<string | null>('marco:dialogo|abrir', {
    directorio: true,
    titulo: actual.language === 'en' ? 'Install folder' : 'Carpeta de instalación',
  });
  if (!elegida) return undefined;
  update({ installDir: elegida });
  return elegida;
}

/** The sounds' volume from the setting, kept within 0..1. */
export function volumen(): number {
  const v = get().volumen;
  return typeof v === 'number' && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1;
}
