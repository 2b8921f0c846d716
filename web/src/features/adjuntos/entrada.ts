// One chat window's attachment input: the picked file, the refusal, the drop state, and the
// paste and drag handlers. The feature is off without the server's `maxMB`.
import { useCallback, useRef, useState, type ClipboardEvent, type DragEvent } from 'react';
import { enShell } from '../../lib/puente';
import { comprobar, limiteEfectivo, nombrePegado } from './reglas';

export interface EntradaAdjunto {
  activo: boolean;
  archivo: File | null;
  rechazo: string | null;
  soltando: boolean;
  elegir(f: File): void;
  limpiar(): void;
  alPegar(e: ClipboardEvent): void;
  arrastre: {
    onDragEnter(e: DragEvent): void;
    onDragOver(e: DragEvent): void;
    onDragLeave(e: DragEvent): void;
    onDrop(e: DragEvent): void;
  };
}

const llevaArchivos = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');

export function useEntradaAdjunto(maxMB: number | null | undefined): EntradaAdjunto {
  const activo = typeof maxMB === 'number' && maxMB > 0;
  const limite = activo ? limiteEfectivo(maxMB, enShell()) : 0;
  const [archivo, setArchivo] = useState<File | null>(null);
  const [rechazo, setRechazo] = useState<string | null>(null);
  const [soltando, setSoltando] = useState(false);
  const profundidad = useRef(0);

  const elegir = useCallback(
    (f: File) => {
      if (!activo) return;
      const r = comprobar(f, limite);
      setRechazo(r);
      setArchivo(r ? null : f);
    },
    [activo, limite],
  );
  const limpiar = useCallback(() => {
    setArchivo(null);
    setRechazo(null);
  }, []);

  return {
    activo,
    archivo,
    rechazo,
    soltando,
    elegir,
    limpiar,
    alPegar(e) {
      if (!activo) return;
      const f = Array.from(e.clipboardData?.files ?? [])[0];
      if (!f) return;
      e.preventDefault();
      const nombre = nombrePegado(f.name, f.type, new Date());
      elegir(nombre === f.name ? f : new File([f], nombre, { type: f.type, lastModified: f.lastModified }));
    },
    arrastre: {
      onDragEnter(e) {
        if (!activo || !llevaArchivos(e)) return;
        e.preventDefault();
        profundidad.current++;
        setSoltando(true);
      },
      onDragOver(e) {
        if (!activo || !llevaArchivos(e)) return;
        e.preventDefault();
      },
      onDragLeave(e) {
        if (!activo || !llevaArchivos(e)) return;
        // Leaving a child of the window is not leaving the window.
        profundidad.current = Math.max(0, profundidad.current - 1);
        if (profundidad.current === 0) setSoltando(false);
      },
      onDrop(e) {
        if (!activo || !llevaArchivos(e)) return;
        e.preventDefault();
        profundidad.current = 0;
        setSoltando(false);
        const f = e.dataTransfer.files[0];
        if (f) elegir(f);
      },
    },
  };
}
