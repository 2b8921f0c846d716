// The achievement record as the library draws it, read defensively from the server's answer.
import type { Logro } from '../../lib/juegos/catalogo';

export interface LogroVista {
  id: string;
  nombre: string;
  descripcion: string;
  icono: string | null;
  oculto: boolean;
  desbloqueado: boolean;
  fecha: string | null;
  rareza: string;
  porcentaje: number | null;
  activo: boolean;
}

const texto = (v: unknown) => (typeof v === 'string' ? v : '');
const http = (v: unknown) => (typeof v === 'string' && /^https?:\/\//i.test(v) ? v : null);

export function leerLogro(l: Logro, i: number): LogroVista {
  const porcentaje = typeof l.percent === 'number' && Number.isFinite(l.percent) ? l.percent : null;
  return {
    id: texto(l.id) || String(i),
    nombre: texto(l.name),
    descripcion: texto(l.description),
    icono: http(l.icon64Url) ?? http(l.iconUrl),
    oculto: l.hidden === true,
    desbloqueado: l.unlocked === true,
    fecha: texto(l.unlockedAt) || null,
    rareza: texto(l.rarity) || 'comun',
    porcentaje,
    activo: l.active !== false,
  };
}
