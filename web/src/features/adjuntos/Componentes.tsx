// The attachments in a chat window: the attach button with its menu, the preview of the picked
// file, the attachment inside a bubble and the full-window picture viewer.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Download, File as IconoArchivo, Film, Image as IconoImagen, Plus, X } from 'lucide-react';
import { MenuContextual } from '../../componentes/MenuContextual';
import { nombreArchivoVisible } from '../../lib/bidi';
import { ACEPTA_IMAGEN, ACEPTA_VIDEO, tamanoAdjunto, tipoDe } from './reglas';
import { aTexto } from '../../lib/puente';
import { descargar, direccionDescarga } from './subida';
import { useTextosAdjuntos } from './textos';
import type { Adjunto } from './tipos';

export function BotonAdjuntar({ alElegir, deshabilitado }: { alElegir: (f: File) => void; deshabilitado?: boolean }) {
  const t = useTextosAdjuntos();
  const entrada = useRef<HTMLInputElement>(null);
  const boton = useRef<HTMLButtonElement>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const abrirSelector = (acepta: string) => {
    const el = entrada.current;
    if (!el) return;
    el.accept = acepta;
    el.value = '';
    el.click();
  };
  return (
    <>
      <button
        ref={boton}
        type="button"
        className="icon-btn ci-adjuntar"
        title={t.adjuntar}
        aria-label={t.adjuntar}
        disabled={deshabilitado}
        onClick={() => {
          const r = boton.current?.getBoundingClientRect();
          if (r) setMenu({ x: r.left, y: r.top - 130 });
        }}
      >
        <Plus size={16} />
      </button>
      <input
        ref={entrada}
        type="file"
        hidden
        data-adjunto-entrada
        onChange={(e) => {
          const f = e.target.files?.[0];
          if (f) alElegir(f);
        }}
      />
      {menu &&
        createPortal(
        <MenuContextual
          x={menu.x}
          y={menu.y}
          alCerrar={() => setMenu(null)}
          items={[
            { texto: t.imagen, icono: <IconoImagen size={15} />, accion: () => abrirSelector(ACEPTA_IMAGEN) },
            { texto: t.video, icono: <Film size={15} />, accion: () => abrirSelector(ACEPTA_VIDEO) },
            { texto: t.archivo, icono: <IconoArchivo size={15} />, accion: () => abrirSelector('') },
          ]}
        />,
          document.body,
        )}
    </>
  );
}

/** The picked file above the input, or the refusal of the last pick. */
export function PreviaAdjunto({ archivo, rechazo, alQuitar }: { archivo: File | null; rechazo: string | null; alQuitar: () => void }) {
  const t = useTextosAdjuntos();
  const [url, setUrl] = useState<string | null>(null);
  const tipo = archivo ? tipoDe(archivo.type) : null;
  useEffect(() => {
    if (!archivo || tipo !== 'imagen') return;
    const u = URL.createObjectURL(archivo);
    setUrl(u);
    return () => {
      URL.revokeObjectURL(u);
      setUrl(null);
    };
  }, [archivo, tipo]);
  if (rechazo) return <p className="ci-adjunto-rechazo">{rechazo}</p>;
  if (!archivo) return null;
  return (
    <div className="ci-adjunto-previa" data-adjunto-previa>
      {tipo === 'imagen' && url ? (
        <img src={url} alt="" />
      ) : (
        <span className="ci-adjunto-icono">{tipo === 'video' ? <Film size={18} /> : <IconoArchivo size={18} />}</span>
      )}
      <span className="ci-adjunto-datos">
        <strong><bdi>{nombreArchivoVisible(archivo.name)}</bdi></strong>
        <span className="hint">{tamanoAdjunto(archivo.size)}</span>
      </span>
      <button type="button" className="icon-btn" title={t.quitar} aria-label={t.quitar} onClick={alQuitar}>
        <X size={15} />
      </button>
    </div>
  );
}

/** The address a bubble shows: the local copy, else the (thumbnail's) download address. */
function useDireccion(a: Adjunto, miniatura: boolean): { url: string | null; fallo: boolean } {
  const [estado, setEstado] = useState<{ url: string | null; fallo: boolean }>({ url: a.local ?? null, fallo: false });
  useEffect(() => {
    if (a.local) {
      setEstado({ url: a.local, fallo: false });
      return;
    }
    let vivo = true;
    setEstado({ url: null, fallo: false });
    direccionDescarga(a.id, miniatura).then(
      (url) => vivo && setEstado({ url, fallo: false }),
      () => vivo && setEstado({ url: null, fallo: true }),
    );
    return () => {
      vivo = false;
    };
  }, [a.id, a.local, miniatura]);
  return estado;
}

/** The download button's action and the text of its last failure. */
function useDescarga(id: string): { bajar: () => void; error: string | null } {
  const [error, setError] = useState<string | null>(null);
  const bajar = () => {
    setError(null);
    descargar(id).catch((e) => setError(aTexto(e)));
  };
  return { bajar, error };
}

export function AdjuntoMensaje({ adjunto: a }: { adjunto: Adjunto }) {
  const t = useTextosAdjuntos();
  const [visor, setVisor] = useState(false);
  const { url, fallo } = useDireccion(a, a.tipo === 'imagen' && a.miniatura);
  const nombre = nombreArchivoVisible(a.nombre);
  if (fallo) {
    return (
      <div className="ci-adjunto-archivo ci-adjunto-fuera" data-adjunto={a.id}>
        <IconoArchivo size={18} />
        <span className="ci-adjunto-datos">
          <strong><bdi>{nombre}</bdi></strong>
          <span className="hint">{t.noDisponible}</span>
        </span>
      </div>
    );
  }
  if (a.tipo === 'imagen') {
    const proporcion = a.ancho && a.alto ? `${a.ancho} / ${a.alto}` : undefined;
    return (
      <>
        <button
          type="button"
          className="ci-adjunto-imagen"
          data-adjunto={a.id}
          title={nombre}
          style={{ aspectRatio: proporcion }}
          onClick={() => setVisor(true)}
        >
          {url ? <img src={url} alt={nombre} loading="lazy" /> : <span className="ci-adjunto-cargando" />}
        </button>
        {visor && <VisorAdjunto adjunto={a} alCerrar={() => setVisor(false)} />}
      </>
    );
  }
  if (a.tipo === 'video') {
    return url ? (
      <video className="ci-adjunto-video" data-adjunto={a.id} src={url} controls preload="metadata" />
    ) : (
      <span className="ci-adjunto-cargando ci-adjunto-video" data-adjunto={a.id} />
    );
  }
  return <ArchivoMensaje adjunto={a} />;
}

function ArchivoMensaje({ adjunto: a }: { adjunto: Adjunto }) {
  const t = useTextosAdjuntos();
  const { bajar, error } = useDescarga(a.id);
  const nombre = nombreArchivoVisible(a.nombre);
  return (
    <div className="ci-adjunto-archivo" data-adjunto={a.id}>
      <IconoArchivo size={18} />
      <span className="ci-adjunto-datos">
        <strong><bdi>{nombre}</bdi></strong>
        <span className="hint">{tamanoAdjunto(a.bytes)}</span>
        {error && (
          <span className="ci-adjunto-error" role="alert">
            {error}
          </span>
        )}
      </span>
      {!a.local && (
        <button type="button" className="icon-btn" title={t.descargar} aria-label={t.descargar} onClick={bajar}>
          <Download size={15} />
        </button>
      )}
    </div>
  );
}

/** The whole picture over the window; a press outside the picture and its bar, or Escape, closes it. */
export function VisorAdjunto({ adjunto: a, alCerrar }: { adjunto: Adjunto; alCerrar: () => void }) {
  const t = useTextosAdjuntos();
  const { url, fallo } = useDireccion(a, false);
  const { bajar, error } = useDescarga(a.id);
  const nombre = nombreArchivoVisible(a.nombre);
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') alCerrar();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [alCerrar]);
  return createPortal(
    <div
      className="ci-visor"
      role="dialog"
      aria-label={nombre}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) alCerrar();
      }}
    >
      {url ? <img src={url} alt={nombre} /> : <p className="hint">{fallo ? t.noDisponible : '…'}</p>}
      <div className="ci-visor-barra glass">
        <span>
          <bdi>{nombre}</bdi> · {tamanoAdjunto(a.bytes)}
        </span>
        {error && (
          <span className="ci-adjunto-error" role="alert">
            {error}
          </span>
        )}
        {!a.local && (
          <button type="button" className="icon-btn" title={t.descargar} aria-label={t.descargar} onClick={bajar}>
            <Download size={16} />
          </button>
        )}
        <button type="button" className="icon-btn" title={t.cerrar} aria-label={t.cerrar} onClick={alCerrar}>
          <X size={16} />
        </button>
      </div>
    </div>,
    document.body,
  );
}
