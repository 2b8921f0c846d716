import type { Notificacion } from '../../lib/notificaciones';

export interface GrupoDia {
  /** Calendar day in local time, "año-mes-día". */
  dia: string;
  cual: 'hoy' | 'ayer' | 'otro';
  fecha: Date;
  items: Notificacion[];
}

const claveDia = (d: Date) => `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;

/** Consecutive notices of one calendar day share a heading; the list keeps its own order. */
export function agruparPorDia(lista: readonly Notificacion[], ahora: number): GrupoDia[] {
  const hoy = claveDia(new Date(ahora));
  const ayer = claveDia(new Date(ahora - 86_400_000));
  const grupos: GrupoDia[] = [];
  for (const n of lista) {
    const fecha = new Date(n.fecha);
    const dia = Number.isNaN(fecha.getTime()) ? '' : claveDia(fecha);
    const ultimo = grupos[grupos.length - 1];
    if (ultimo && ultimo.dia === dia) {
      ultimo.items.push(n);
      continue;
    }
    grupos.push({ dia, cual: dia === hoy ? 'hoy' : dia === ayer ? 'ayer' : 'otro', fecha, items: [n] });
  }
  return grupos;
}
