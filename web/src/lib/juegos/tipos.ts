// Shapes shared by the catalogue, the library, the install manager and every view that shows games.

export type Tema = 'ice' | 'fire' | 'scifi' | 'lantern' | 'storm' | 'ember';
export const TEMAS: readonly Tema[] = ['ice', 'fire', 'scifi', 'lantern', 'storm', 'ember'];

export interface Clasificacion {
  edad?: 3 | 7 | 12 | 16 | 18;
  etiqueta?: string;
  descriptores?: string[];
  avisos?: string[];
  enRevision?: boolean;
  oficial?: { sistema?: string; clasificacion?: string; certificado?: string };
}

/** The API's `details` block; the store page reads more of it than the library does. */
export interface Detalles {
  trailerUrl?: string;
  capturas: { url: string; miniatura: string; [k: string]: unknown }[];
  logo: { url: string; [k: string]: unknown } | null;
  descripcionLarga?: string;
  requisitos?: { minimo?: Record<string, string>; recomendado?: Record<string, string> };
  en?: {
    descripcionLarga?: string;
    requisitos?: { minimo?: Record<string, string>; recomendado?: Record<string, string> };
  };
  [k: string]: unknown;
}

/** A catalogue entry: the page's form of the API's game record. */
export interface EntradaCatalogo {
  id: string;
  uuid: string;
  title: string;
  subtitle: string;
  genre: string;
  description: string;
  theme: Tema;
  tag: string;
  sizeBytes: number;
  version: string;
  price: string;
  featured: boolean;
  comingSoon: boolean;
  unavailable?: 'oculto' | 'eliminado';
  achievements: { unlocked: number; total: number };
  news: { title: string; theme: Tema }[];
  rating: Clasificacion | null;
  coverUrl?: string;
  capsuleUrl?: string;
  bannerUrl?: string;
  studio: string;
  openSource: boolean;
  details?: Detalles;
  versionNotes?: string;
  versionDate?: string;
  releaseDate?: string;
  en?: { title?: string; description?: string };
  priceCoins: number;
  platforms: string[];
  requiresConnection: boolean;
  kind: 'juego' | 'software';
  categories: string[];
  android?: unknown;
  juegoWeb?: unknown;
  googleVerified: boolean;
  popularity: number;
  jam: { slug: string; [k: string]: unknown } | null;
}

/** One entry of the shell's registry of installed games. */
export interface InstalledGame {
  gameId: string;
  version: string;
  installDir: string;
  exePath: string;
  installedAt: string;
  launchArgs: string[];
  savesDir: string | null;
  title?: string;
  versionFija?: string;
}

export interface RemoteFile {
  path: string;
  url: string;
  size: number;
  sha256: string;
  compression: string;
  storedSize: number;
}

export interface Enlace {
  path: string;
  target: string;
}

export interface ManifiestoJuego {
  gameId: string;
  version: string;
  executable: string;
  files: { path: string; size: number; sha256: string; storedSize?: number }[];
}

export interface CarpetaPartidas {
  base: string;
  ruta: string;
}

export interface PlanInstalacion {
  version: string;
  executable: string;
  launchArgs?: string[];
  savesFolder?: CarpetaPartidas;
  downloadSize: number;
  files: (RemoteFile & { exec?: boolean })[];
  links?: Enlace[];
}

export type Motivo = 'instalacion' | 'reparacion' | 'actualizacion';

export type Fase = 'downloading' | 'retrying' | 'verifying' | 'paused' | 'extracting' | 'done' | 'error';

export type Resultado = 'completed' | 'paused' | 'cancelled';

/** Where a review build's plan comes from and what finishes it; filled by the review screen. */
export interface PasosRevision {
  plan: () => Promise<PlanInstalacion>;
  completar: (trabajo: TrabajoDescarga, exePath: string) => Promise<void>;
}

/** A download job of the install manager, one per game id. */
export interface TrabajoDescarga {
  gameId: string;
  title: string;
  phase: Fase;
  downloaded: number;
  total: number;
  speed: number;
  extract: number;
  filesDone: number;
  filesTotal: number;
  version: string;
  gameDir: string;
  versionFija?: string;
  motivo: Motivo;
  paths?: string[];
  automatica?: boolean;
  executable?: string;
  launchArgs?: string[];
  savesFolder?: CarpetaPartidas;
  zip?: { url: string; sha256: string; executable: string; path: string };
  review?: PasosRevision;
  error?: string;
  /** The failure was the server out of reach (a plan request offline, or the network dropped). */
  sinConexion?: boolean;
}
