import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Check, Copy, Share2 } from 'lucide-react';
import { elegir, idiomaActual } from '../../i18n/idioma';
import { avisar } from '../../lib/avisos';
import { abrirExterno, copiarTexto } from '../../lib/enlaces';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { enlaceJuego } from '../../lib/marco';
import { direccionesCompartir, mensajeCompartir, posicionMenu } from './enlaces';

export const COPIADO_MS = 2_500;

export function BotonCompartir({ juego, compacto = false }: { juego: EntradaCatalogo; compacto?: boolean }) {
  const [abierto, setAbierto] = useState(false);
  const boton = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button
        ref={boton}
        type="button"
        className={compacto ? 'btn-compartir compacto' : 'btn-compartir'}
        title={elegir('Compartir la página de este título', 'Share this title’s page')}
        aria-expanded={abierto}
        onClick={() => setAbierto((a) => !a)}
      >
        <Share2 size={15} />
        {!compacto && <span>{elegir('Compartir', 'Share')}</span>}
      </button>
      {abierto && boton.current && (
        <MenuCompartir juego={juego} boton={boton.current} compacto={compacto} alCerrar={() => setAbierto(false)} />
      )}
    </>
  );
}

function MenuCompartir(p: { juego: EntradaCatalogo; boton: HTMLElement; compacto: boolean; alCerrar: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const [copiado, setCopiado] = useState(false);
  const idioma = idiomaActual();
  const link = enlaceJuego(p.juego, idioma);
  const mensaje = mensajeCompartir(p.juego.title, idioma);
  const dir = direccionesCompartir(link, mensaje);
  const { alCerrar, boton } = p;

  useLayoutEffect(() => {
    const r = boton.getBoundingClientRect();
    const alto = menu.current?.offsetHeight ?? 220;
    setPos(posicionMenu(r, { ancho: window.innerWidth, alto: window.innerHeight }, p.compacto, alto));
  }, [boton, p.compacto]);

  useEffect(() => {
    const fuera = (e: MouseEvent) => {
      const n = e.target as Node;
      if (menu.current?.contains(n) || boton.contains(n)) return;
      alCerrar();
    };
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') alCerrar();
    };
    document.addEventListener('mousedown', fuera);
    window.addEventListener('keydown', tecla);
    return () => {
      document.removeEventListener('mousedown', fuera);
      window.removeEventListener('keydown', tecla);
    };
  }, [alCerrar, boton]);

  useEffect(() => {
    if (!copiado) return;
    const id = setTimeout(() => setCopiado(false), COPIADO_MS);
    return () => clearTimeout(id);
  }, [copiado]);

  const copiar = async () => {
    try {
      await copiarTexto(link);
      setCopiado(true);
      avisar(`${elegir('Link copiado:', 'Link copied:')} ${link}`, 'ok');
    } catch {
      avisar(`${elegir('No se pudo copiar. El link es:', 'Could not copy. The link is:')} ${link}`, 'alerta');
    }
  };
  const abrir = (url: string) => {
    abrirExterno(url);
    alCerrar();
  };

  return createPortal(
    <div
      ref={menu}
      className="sc-menu glass"
      role="menu"
      style={{ left: pos?.left ?? -9999, top: pos?.top ?? -9999 }}
    >
      <p className="sc-pista hint">
        {elegir(
          'El link lleva a la página del título en el sitio de Tarvelan Games, donde también se puede bajar el launcher.',
          'The link leads to the title’s page on the Tarvelan Games website, where the launcher can be downloaded too.',
        )}
      </p>
      <button type="button" role="menuitem" className="sc-item" data-red="copiar" onClick={() => void copiar()}>
        {copiado ? <Check size={15} /> : <Copy size={15} />}
        {copiado ? elegir('¡Copiado!', 'Copied!') : elegir('Copiar link', 'Copy link')}
      </button>
      <button type="button" role="menuitem" className="sc-item" data-red="whatsapp" onClick={() => abrir(dir.whatsapp)}>
        <span className="sc-marca wa">W</span>WhatsApp
      </button>
      <button type="button" role="menuitem" className="sc-item" data-red="x" onClick={() => abrir(dir.x)}>
        <span className="sc-marca x">X</span>X
      </button>
      <button type="button" role="menuitem" className="sc-item" data-red="facebook" onClick={() => abrir(dir.facebook)}>
        <span className="sc-marca fb">f</span>Facebook
      </button>
    </div>,
    document.body,
  );
}
