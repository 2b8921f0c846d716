// Size and duration texts of the captures screens.

const KIB = 1024;
const MIB = 1024 * KIB;
const GIB = 1024 * MIB;

export function tamano(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(2)} GB`;
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / KIB))} KB`;
}

/** "m:ss"; empty for zero or none. */
export function duracion(ms: number | null | undefined): string {
  if (!ms) return '';
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
