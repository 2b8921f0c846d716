import * as almacen from './almacen';
import { crearHub } from './hub';

export type Vista = 'tienda' | 'biblioteca' | 'comunidad' | 'ajustes' | 'revision';
export type TipoTienda = 'juego' | 'software';
export type PosicionForo = { tipo: 'lista' } | { tipo: 'foro'; id: string } | { tipo: 'hilo'; id: string };

export interface Lugar {
  v: Vista;
  tipo?: TipoTienda;
  ficha?: string | null;
  pestana?: string;
  foro?: PosicionForo | null;
  noticia?: string | null;
  jam?: string | null;
  perfil?: string | null;
}

export interface EstadoNavegacion {
  lugares: Lugar[];
  cursor: number;
  ultimaComunidad: Lugar;
}

export const MAX_LUGARES = 100;
const CLAVE_TIPO_TIENDA = 'tarvelan.tienda.tipo';

export const INICIO_COMUNIDAD: Lugar = {
  v: 'comunidad',
  pestana: 'noticias',
  foro: { tipo: 'lista' },
  noticia: null,
};

function ordenado(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(ordenado);
  if (v && typeof v === 'object') {
    return Object.fromEntries(
      Object.keys(v)
        .sort()
        .filter((k) => (v as Record<string, unknown>)[k] != null)
        .map((k) => [k, ordenado((v as Record<string, unknown>)[k])]),
    );
  }
  return v;
}

/** Null and absent fields count as the same. */
export function iguales(a: Lugar, b: Lugar): boolean {
  return JSON.stringify(ordenado(a)) === JSON.stringify(ordenado(b));
}

export function estadoInicial(): EstadoNavegacion {
  return { lugares: [{ v: 'biblioteca' }], cursor: 0, ultimaComunidad: INICIO_COMUNIDAD };
}

export function actualDe(e: EstadoNavegacion): Lugar {
  return e.lugares[e.cursor];
}

export function empujar(e: EstadoNavegacion, lugar: Lugar): EstadoNavegacion {
  if (iguales(actualDe(e), lugar)) return e;
  const lugares = [...e.lugares.slice(0, e.cursor + 1), lugar].slice(-MAX_LUGARES);
  return { ...e, lugares, cursor: lugares.length - 1 };
}

export function atrasOEmpujar(e: EstadoNavegacion, lugar: Lugar): EstadoNavegacion {
  if (e.cursor > 0 && iguales(e.lugares[e.cursor - 1], lugar)) return { ...e, cursor: e.cursor - 1 };
  return empujar(e, lugar);
}

export function mover(e: EstadoNavegacion, paso: -1 | 1): EstadoNavegacion {
  const cursor = Math.min(Math.max(e.cursor + paso, 0), e.lugares.length - 1);
  return cursor === e.cursor ? e : { ...e, cursor };
}

export function ultimoTipoTienda(): TipoTienda {
  return almacen.get<unknown>(CLAVE_TIPO_TIENDA, null) === 'software' ? 'software' : 'juego';
}

const hub = crearHub();
let estado = estadoInicial();

function cambiar(nuevo: EstadoNavegacion): void {
  if (nuevo === estado) return;
  const lugar = actualDe(nuevo);
  if (lugar.v === 'comunidad') nuevo = { ...nuevo, ultimaComunidad: { ...lugar, perfil: null } };
  if (lugar.v === 'tienda' && lugar.tipo) almacen.set(CLAVE_TIPO_TIENDA, lugar.tipo);
  estado = nuevo;
  hub.emit();
}

const lugarComunidad = (): Lugar => {
  const a = actualDe(estado);
  return a.v === 'comunidad' ? a : estado.ultimaComunidad;
};

export const navegacion = {
  subscribe: hub.subscribe,
  estado: () => estado,
  actual: () => actualDe(estado),
  puedeAtras: () => estado.cursor > 0,
  puedeAdelante: () => estado.cursor < estado.lugares.length - 1,
  reiniciar(lugar: Lugar) {
    // Already exactly there (the frame's first drawing put it there before its start ran): nothing
    // to draw again.
    if (estado.lugares.length === 1 && iguales(estado.lugares[0], lugar) && iguales(estado.ultimaComunidad, INICIO_COMUNIDAD)) return;
    estado = { lugares: [lugar], cursor: 0, ultimaComunidad: INICIO_COMUNIDAD };
    cambiar({ ...estado });
  },
  ir: (lugar: Lugar) => cambiar(empujar(estado, lugar)),
  atras: () => cambiar(mover(estado, -1)),
  adelante: () => cambiar(mover(estado, 1)),
  seccion(v: Vista) {
    if (v === 'tienda') return navegacion.tienda();
    if (v === 'comunidad') return cambiar(empujar(estado, { ...estado.ultimaComunidad, noticia: null }));
    cambiar(empujar(estado, { v }));
  },
  tienda(tipo: TipoTienda = ultimoTipoTienda(), ficha: string | null = null) {
    cambiar(empujar(estado, { v: 'tienda', tipo, ficha }));
  },
  cerrarFicha() {
    const a = actualDe(estado);
    const tipo = a.v === 'tienda' && a.tipo ? a.tipo : ultimoTipoTienda();
    cambiar(atrasOEmpujar(estado, { v: 'tienda', tipo, ficha: null }));
  },
  comunidad: lugarComunidad,
  pestana(pestana: string) {
    cambiar(empujar(estado, { ...lugarComunidad(), pestana, noticia: null, perfil: null }));
  },
  foro(foro: PosicionForo) {
    cambiar(empujar(estado, { ...lugarComunidad(), pestana: 'foros', foro, noticia: null, perfil: null }));
  },
  abrirNoticia(id: string) {
    cambiar(empujar(estado, { ...lugarComunidad(), pestana: 'noticias', noticia: id, perfil: null }));
  },
  cerrarNoticia() {
    cambiar(atrasOEmpujar(estado, { ...lugarComunidad(), pestana: 'noticias', noticia: null, perfil: null }));
  },
  abrirJam(jam: string) {
    cambiar(empujar(estado, { ...lugarComunidad(), pestana: 'jams', jam, noticia: null, perfil: null }));
  },
  cerrarJam() {
    cambiar(atrasOEmpujar(estado, { ...lugarComunidad(), pestana: 'jams', jam: null, noticia: null, perfil: null }));
  },
  abrirPerfil(id: string) {
    cambiar(empujar(estado, { ...actualDe(estado), perfil: id }));
  },
  cerrarPerfil() {
    cambiar(atrasOEmpujar(estado, { ...actualDe(estado), perfil: null }));
  },
};

/** Alt+←/→ and the mouse's back/forward buttons; answers the uninstall operation. */
export function instalarAtajos(destino: Window = window): () => void {
  const teclado = (e: KeyboardEvent) => {
    if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if (e.key === 'ArrowLeft') {
      e.preventDefault();
      navegacion.atras();
    } else if (e.key === 'ArrowRight') {
      e.preventDefault();
      navegacion.adelante();
    }
  };
  const presion = (e: MouseEvent) => {
    if (e.button === 3 || e.button === 4) e.preventDefault();
  };
  const suelta = (e: MouseEvent) => {
    if (e.button === 3) navegacion.atras();
    else if (e.button === 4) navegacion.adelante();
  };
  destino.addEventListener('keydown', teclado);
  destino.addEventListener('mousedown', presion);
  destino.addEventListener('mouseup', suelta);
  return () => {
    destino.removeEventListener('keydown', teclado);
    destino.removeEventListener('mousedown', presion);
    destino.removeEventListener('mouseup', suelta);
  };
}
