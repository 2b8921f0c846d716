// Avatar service: the picker's open flag, the gallery and choice calls, the upload of an own
// picture, and the notices of newly unlocked avatars.
import { refreshMe } from '../cuenta';
import { elegir, locale } from '../../i18n/idioma';
import { formatoNumero } from '../../i18n/formatos';
import * as almacen from '../../lib/almacen';
import { avisar } from '../../lib/avisos';
import { comunidadEnVivo } from '../../lib/comunidad';
import { crearHub } from '../../lib/hub';
import { notificaciones } from '../../lib/notificaciones';
import { enShell, invoke } from '../../lib/puente';
import { json, pedir } from '../../lib/rest';

export interface Requisito {
  tipo?: string;
  juego?: string;
  horas?: number;
  horasJugadas?: number;
  texto?: string;
}

export interface Avatar {
  id: string;
  nombre: string;
  url?: string;
  url64?: string;
  desbloqueado: boolean;
  requisito?: Requisito | null;
}

export interface Galeria {
  tarvelan: Avatar[];
  juegos: { juego: { slug: string; nombre: string }; avatares: Avatar[] }[];
  actual: { avatarId: string | null; tipo: string };
  personalizado: { url: string } | null;
  cambiosRestantes: number;
}

export const CLAVE_DESBLOQUEADOS = 'tarvelan.avatares.desbloqueados';
export const MAX_BYTES = 5_242_880;
export const TIPOS_IMAGEN = ['image/png', 'image/jpeg', 'image/webp'] as const;
export const CAMBIOS_POR_DIA = 5;

// ---- open flag

const hub = crearHub();
let abierto = false;
export const subscribe = hub.subscribe;
export const estaAbierto = () => abierto;
export function abrir(): void {
  if (abierto) return;
  abierto = true;
  hub.emit();
}
export function cerrar(): void {
  if (!abierto) return;
  abierto = false;
  hub.emit();
}

// ---- REST

const lista = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export async function galeria(): Promise<Galeria> {
  const g = await pedir<Partial<Galeria>>('/avatares');
  return {
    tarvelan: lista<Avatar>(g?.tarvelan),
    juegos: lista<Galeria['juegos'][number]>(g?.juegos).filter((x) => x && x.juego),
    actual: g?.actual && typeof g.actual === 'object' ? g.actual : { avatarId: null, tipo: 'predeterminado' },
    personalizado: g?.personalizado && typeof g.personalizado.url === 'string' ? g.personalizado : null,
    cambiosRestantes: typeof g?.cambiosRestantes === 'number' ? g.cambiosRestantes : 0,
  };
}

/** The new picture reaches the sidebar (the session) and the friends panel (the community's own record). */
async function alCambiarAvatar(): Promise<void> {
  await Promise.all([refreshMe(), comunidadEnVivo.recargarYo()]);
}

export async function elegirAvatar(avatarId: string): Promise<void> {
  await pedir('/avatar', { method: 'PUT', body: json({ avatarId }) });
  await alCambiarAvatar();
}

export async function usarPropia(): Promise<void> {
  await pedir('/avatar', { method: 'PUT', body: json({ personalizado: true }) });
  await alCambiarAvatar();
}

export async function predeterminado(): Promise<void> {
  await pedir('/avatar', { method: 'DELETE' });
  await alCambiarAvatar();
}

interface Subida {
  url: string;
  headers?: Record<string, string>;
  subidaId: string;
}

/** Asks for a storage address, puts the bytes there and makes the picture the user's own. */
export async function subir(imagen: Blob, put: typeof fetch = fetch): Promise<void> {
  const mime = imagen.type || 'image/webp';
  const s = await pedir<Subida>('/avatar/personalizado/subida', {
    method: 'POST',
    body: json({ bytes: imagen.size, mime }),
  });
  const datos = new Uint8Array(await imagen.arrayBuffer());
  if (enShell()) {
    await invoke('subir_archivo', { url: s.url, contentType: mime, datos: Array.from(datos) });
  } else {
    const r = await put(s.url, { method: 'PUT', headers: s.headers ?? {}, body: datos });
    if (!r.ok) {
      throw new Error(
        elegir(`El almacenamiento rechazó la subida (${r.status}).`, `Storage rejected the upload (${r.status}).`),
      );
    }
  }
  await pedir('/avatar/personalizado', { method: 'POST', body: json({ subidaId: s.subidaId }) });
  await alCambiarAvatar();
}

// ---- unlocks

const textos = (v: unknown): string[] => lista<unknown>(v).filter((x): x is string => typeof x === 'string');

function anunciar(a: Pick<Avatar, 'id' | 'nombre'>): void {
  notificaciones.agregarLocal('avatar', `¡Nuevo avatar desbloqueado! «${a.nombre}»`, { nombre: a.nombre }, `avatar:${a.id}`);
  avisar(elegir(`¡Nuevo avatar desbloqueado! «${a.nombre}»`, `New avatar unlocked! “${a.nombre}”`), 'ok', {
    texto: elegir('Verlo', 'View'),
    hacer: abrir,
  });
}

export const desbloqueadosDe = (g: Pick<Galeria, 'tarvelan' | 'juegos'>): Avatar[] =>
  [...g.tarvelan, ...g.juegos.flatMap((j) => lista<Avatar>(j.avatares))].filter((a) => a?.desbloqueado === true);

/** The first check on a machine only records; later ones announce what is new. Failures are ignored. */
export async function revisarDesbloqueos(): Promise<void> {
  try {
    const nuevos = desbloqueadosDe(await galeria());
    const previo = almacen.get<unknown>(CLAVE_DESBLOQUEADOS, null);
    almacen.set(
      CLAVE_DESBLOQUEADOS,
      nuevos.map((a) => a.id),
    );
    if (!Array.isArray(previo)) return;
    const sabidos = new Set(textos(previo));
    for (const a of nuevos) if (!sabidos.has(a.id)) anunciar(a);
  } catch {
    /* se revisa de nuevo en la próxima ocasión */
  }
}

/**
 * Avatars a play session unlocked (the session's end report answers them): their ids join the
 * stored list without duplicates and each is announced.
 */
export function desbloqueadosEnSesion(nuevos: readonly Pick<Avatar, 'id' | 'nombre'>[]): void {
  const validos = nuevos.filter((a) => a && typeof a.id === 'string');
  if (!validos.length) return;
  const guardados = textos(almacen.get<unknown>(CLAVE_DESBLOQUEADOS, []));
  almacen.set(CLAVE_DESBLOQUEADOS, [...new Set([...guardados, ...validos.map((a) => a.id)])]);
  for (const a of validos) anunciar(a);
}

// ---- texts of a requirement

const horasTexto = (h: number, idioma: 'es' | 'en') =>
  formatoNumero(idioma === 'en' ? 'en-US' : 'es-AR', { maximumFractionDigits: 1 }).format(h);

const idiomaDeLocale = (): 'es' | 'en' => (locale() === 'en-US' ? 'en' : 'es');

export function textoRequisito(r: Requisito | null | undefined, idioma = idiomaDeLocale()): string {
  if (!r) return '';
  const texto = r.texto ?? '';
  if (!r.juego) return texto;
  const en = idioma === 'en';
  if (r.tipo === 'horas') {
    const h = Number(r.horas) || 0;
    const palabra = en ? (h === 1 ? 'hour' : 'hours') : h === 1 ? 'hora' : 'horas';
    return en ? `Play ${r.juego} for ${horasTexto(h, idioma)} ${palabra}` : `Jugá ${horasTexto(h, idioma)} ${palabra} a ${r.juego}`;
  }
  if (r.tipo === 'biblioteca') return en ? `Have ${r.juego} in your library` : `Tené ${r.juego} en tu biblioteca`;
  return texto;
}

export function textoProgreso(r: Requisito | null | undefined, idioma = idiomaDeLocale()): string | null {
  if (!r || r.tipo !== 'horas') return null;
  const h = Number(r.horas) || 0;
  const jugadas = Math.min(Number(r.horasJugadas) || 0, h);
  const en = idioma === 'en';
  const palabra = en ? (h === 1 ? 'hour' : 'hours') : h === 1 ? 'hora' : 'horas';
  return `${horasTexto(jugadas, idioma)} ${en ? 'of' : 'de'} ${horasTexto(h, idioma)} ${palabra}`;
}

/** Share of the bar filled, 0 to 100; a missing or zero target counts as one hour. */
export function porcentaje(r: Requisito | null | undefined): number {
  const h = Number(r?.horas) || 1;
  return Math.max(0, Math.min(100, ((Number(r?.horasJugadas) || 0) / h) * 100));
}

/** A grid picture: the small one when there is one, else the full one. */
export const fotoPequena = (a: Pick<Avatar, 'url' | 'url64'>) => a.url64 || a.url || '';
export const fotoGrande = (a: Pick<Avatar, 'url' | 'url64'>) => a.url || a.url64 || '';

/** A file the crop dialog may open, or the reason it may not. */
export function revisarArchivo(f: Pick<File, 'type' | 'size'>): string | null {
  if (!(TIPOS_IMAGEN as readonly string[]).includes(f.type)) {
    return elegir('Ese archivo no es una imagen PNG, JPG o WebP.', 'That file is not a PNG, JPG or WebP image.');
  }
  if (f.size > MAX_BYTES) return elegir('La imagen pesa más de 5 MB.', 'The image is larger than 5 MB.');
  return null;
}
