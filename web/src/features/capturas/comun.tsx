// Pieces shared by the captures screens: thumbnails from the shell, game names, confirmation.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { DialogoConfirmar } from '../../componentes/DialogoConfirmar';
import * as catalogo from '../../lib/juegos/catalogo';
import * as capturas from '../../lib/capturas/almacen';
import type { Captura } from '../../lib/capturas/tipos';
import { useTextosCapturas } from './textos';

/** Catalogue title of a game, else its id. */
export function useNombreJuego(): (id: string) => string {
  const lista = useSyncExternalStore(catalogo.subscribe, catalogo.catalogo);
  return (id) => lista.find((e) => e.id === id)?.title ?? id;
}

/** The shell's thumbnail of a capture; an empty placeholder while missing or when it fails. */
export function MiniaturaCaptura({ captura, className = 'cap-mini' }: { captura: Captura; className?: string }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    setSrc(null);
    capturas.miniatura(captura).then(
      (s) => vivo && setSrc(s),
      () => {},
    );
    return () => {
      vivo = false;
    };
  }, [captura.juego, captura.id]);
  return src ? <img className={className} src={src} alt="" draggable={false} /> : <div className={`${className} cap-mini-vacia`} />;
}

/** The question as title, "Cancelar" and "Sí"; a failure shows its text and keeps the dialog. */
export function Confirmar(props: { pregunta: string; hacer: () => Promise<unknown>; alCerrar: () => void }) {
  return <DialogoConfirmar {...props} textos={useTextosCapturas()} claseError="cap-error" />;
}
