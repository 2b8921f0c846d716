import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type PointerEvent } from 'react';
import { Check, Lock, Upload, X } from 'lucide-react';
import { rellenar } from '../../i18n/idioma';
import { aTexto } from '../../lib/puente';
import * as sesion from '../../lib/sesion';
import { FotoAvatar } from '../escritorio';
import { centrada, destino, limitar, MARCO, SALIDA, tamanoMostrado, zoomRueda, ZOOM_MAX, ZOOM_MIN, type Vista } from './recorte';
import * as av from './servicio';
import { useTextosAvatares } from './textos';

type Pestana = 'tarvelan' | 'juegos' | 'personalizada';

export default function Selector() {
  const tx = useTextosAvatares();
  const usuario = useSyncExternalStore(sesion.alCambiar, sesion.get)?.user;
  const [g, setG] = useState<av.Galeria | null>(null);
  const [cargando, setCargando] = useState(true);
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState('');
  const [pestana, setPestana] = useState<Pestana>('tarvelan');
  const [elegido, setElegido] = useState<av.Avatar | null>(null);
  const [archivo, setArchivo] = useState<File | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  const cargar = useCallback(async () => {
    setCargando(true);
    try {
      setG(await av.galeria());
    } catch (e) {
      setG(null);
      setError(aTexto(e));
    } finally {
      setCargando(false);
    }
  }, []);
  useEffect(() => void cargar(), [cargar]);

  const hacer = async (accion: () => Promise<void>): Promise<boolean> => {
    setOcupado(true);
    setError('');
    let ok = true;
    try {
      await accion();
    } catch (e) {
      ok = false;
      setError(aTexto(e));
    }
    try {
      setG(await av.galeria());
    } catch {
      /* la galería anterior sigue a la vista */
    }
    setOcupado(false);
    return ok;
  };

  // Escape and the backdrop close it, except while cropping.
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !archivo) av.cerrar();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [archivo]);

  const sinCambios = !!g && g.cambiosRestantes <= 0;
  const actual = g?.actual;
  const esActual = (a: av.Avatar) => actual?.avatarId === a.id && actual.tipo !== 'personalizado' && actual.tipo !== 'predeterminado';

  const elegirArchivo = (f: File | undefined) => {
    if (chooser.current) chooser.current.value = '';
    if (!f) return;
    const motivo = av.revisarArchivo(f);
    if (motivo) {
      setError(motivo);
      return;
    }
    setError('');
    setArchivo(f);
  };

  const grilla = (lista: av.Avatar[]) => (
    <div className="av-grilla">
      {lista.map((a) => {
        const req = av.textoRequisito(a.requisito);
        const prog = av.textoProgreso(a.requisito);
        const clases = ['av-item', !a.desbloqueado && 'bloqueado', elegido?.id === a.id && 'elegido', esActual(a) && 'actual']
          .filter(Boolean)
          .join(' ');
        return (
          <button
            key={a.id}
            type="button"
            className={clases}
            data-avatar={a.id}
            title={a.desbloqueado ? a.nombre : `${tx.bloqueado}: ${req}`}
            onClick={() => setElegido(a)}
          >
            <span className="av-foto">
              <img src={av.fotoPequena(a)} alt="" loading="lazy" />
              {!a.desbloqueado && (
                <span className="av-candado">
                  <Lock size={14} />
                </span>
              )}
            </span>
            <span className="av-nombre">{a.nombre}</span>
            {!a.desbloqueado && (
              <span className="av-req">
                {req}
                {prog && ` · ${prog}`}
              </span>
            )}
          </button>
        );
      })}
    </div>
  );

  return (
    <div
      className="modal-fondo av-fondo"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !archivo) av.cerrar();
      }}
    >
      <div className="av-ventana glass" role="dialog" aria-label={tx.titulo}>
        <header className="av-cabeza">
          <h3>{tx.titulo}</h3>
          {g &&
            (sinCambios ? (
              <span className="av-cambios agotados">{tx.sinCambios}</span>
            ) : (
              <span className="av-cambios">{rellenar(tx.cambiosHoy, { n: g.cambiosRestantes })}</span>
            ))}
          <button type="button" className="icon-btn av-cerrar" title={tx.cerrar} aria-label={tx.cerrar} onClick={av.cerrar}>
            <X size={18} />
          </button>
        </header>

        <nav className="av-pestanas" role="tablist">
          {(
            [
              ['tarvelan', tx.tarvelan],
              ['juegos', tx.porJuego],
              ['personalizada', tx.personalizada],
            ] as const
          ).map(([v, texto]) => (
            <button
              key={v}
              type="button"
              role="tab"
              data-pestana={v}
              aria-selected={pestana === v}
              className={pestana === v ? 'av-pestana on' : 'av-pestana'}
              onClick={() => setPestana(v)}
            >
              {texto}
            </button>
          ))}
        </nav>

        <div className="av-cuerpo">
          <div className="av-lista scroll">
            {cargando && !g ? (
              <p className="muted-note">{tx.cargando}</p>
            ) : !g ? null : pestana === 'tarvelan' ? (
              grilla(g.tarvelan)
            ) : pestana === 'juegos' ? (
              g.juegos.length ? (
                g.juegos.map((j) => (
                  <section key={j.juego.slug} className="av-seccion">
                    <h4>{j.juego.nombre}</h4>
                    {grilla(j.avatares)}
                  </section>
                ))
              ) : (
                <p className="empty">{tx.sinJuegos}</p>
              )
            ) : (
              <div className="av-propia">
                {g.personalizado && (
                  <div className="av-propia-actual">
                    <img className="av-foto-grande" src={g.personalizado.url} alt="" />
                    {actual?.tipo === 'personalizado' ? (
                      <span className="av-es-actual">
                        <Check size={14} /> {tx.esActual}
                      </span>
                    ) : (
                      <button
                        type="button"
                        className="btn-play av-usar-propia"
                        disabled={ocupado || sinCambios}
                        onClick={() => void hacer(av.usarPropia)}
                      >
                        {tx.usarMiFoto}
                      </button>
                    )}
                  </div>
                )}
                {usuario?.emailVerified === false ? (
                  <p className="av-error">{tx.confirmaEmail}</p>
                ) : (
                  <>
                    <button
                      type="button"
                      className="btn-play av-subir"
                      disabled={ocupado || sinCambios}
                      onClick={() => chooser.current?.click()}
                    >
                      <Upload size={15} /> {tx.subirFoto}
                    </button>
                    <input
                      ref={chooser}
                      className="av-archivo"
                      type="file"
                      accept="image/png,image/jpeg,image/webp"
                      hidden
                      onChange={(e) => elegirArchivo(e.target.files?.[0])}
                    />
                    <p className="hint">{tx.pistaFoto}</p>
                  </>
                )}
              </div>
            )}
          </div>

          <aside className="av-previa">
            <h4>{tx.vistaPrevia}</h4>
            {elegido ? (
              <>
                <img
                  className={elegido.desbloqueado ? 'av-foto-grande' : 'av-foto-grande bloqueado'}
                  src={av.fotoGrande(elegido)}
                  alt=""
                />
                <strong className="av-previa-nombre">{elegido.nombre}</strong>
                {elegido.desbloqueado ? (
                  <span className="av-estado ok">
                    <Check size={14} /> {tx.desbloqueado}
                  </span>
                ) : (
                  <span className="av-estado">
                    <Lock size={13} /> {av.textoRequisito(elegido.requisito)}
                  </span>
                )}
                {!elegido.desbloqueado && elegido.requisito?.tipo === 'horas' && (
                  <div className="av-progreso">
                    <div className="bar">
                      <div className="av-relleno" style={{ width: `${av.porcentaje(elegido.requisito)}%` }} />
                    </div>
                    <span className="hint">{av.textoProgreso(elegido.requisito)}</span>
                  </div>
                )}
                {esActual(elegido) ? (
                  <span className="av-es-actual">
                    <Check size={14} /> {tx.esActual}
                  </span>
                ) : (
                  <button
                    type="button"
                    className="btn-install av-usar"
                    disabled={!elegido.desbloqueado || ocupado || sinCambios}
                    onClick={() => void hacer(() => av.elegirAvatar(elegido.id))}
                  >
                    {tx.usarEste}
                  </button>
                )}
              </>
            ) : (
              <>
                <FotoAvatar foto={usuario?.avatar} grande className="av-foto-grande" />
                <p className="muted-note">{tx.eligeUno}</p>
              </>
            )}
            {actual && actual.tipo !== 'predeterminado' && (
              <button
                type="button"
                className="link-btn av-predeterminado"
                disabled={ocupado}
                onClick={() => void hacer(av.predeterminado)}
              >
                {tx.predeterminado}
              </button>
            )}
          </aside>
        </div>
        {error && (
          <p className="av-error" role="alert">
            {error}
          </p>
        )}
      </div>

      {archivo && (
        <Recorte
          archivo={archivo}
          ocupado={ocupado}
          alCancelar={() => setArchivo(null)}
          alSubir={async (imagen) => {
            if (await hacer(() => av.subir(imagen))) {
              setArchivo(null);
              setPestana('personalizada');
            }
          }}
        />
      )}
    </div>
  );
}

function Recorte(p: { archivo: File; ocupado: boolean; alCancelar: () => void; alSubir: (b: Blob) => Promise<void> }) {
  const tx = useTextosAvatares();
  const [url] = useState(() => URL.createObjectURL(p.archivo));
  const [img, setImg] = useState<HTMLImageElement | null>(null);
  const [v, setV] = useState<Vista>({ zoom: 1, x: 0, y: 0 });
  const arrastre = useRef<{ x: number; y: number; vx: number; vy: number } | null>(null);
  useEffect(() => () => URL.revokeObjectURL(url), [url]);

  const ancho = img?.naturalWidth ?? 1;
  const alto = img?.naturalHeight ?? 1;
  const zoom = (z: number) => setV((a) => limitar({ ...a, zoom: z }, ancho, alto));
  const { w, h } = tamanoMostrado(ancho, alto, v.zoom);

  const mover = (e: PointerEvent<HTMLDivElement>) => {
    const d = arrastre.current;
    if (!d) return;
    setV((a) => limitar({ ...a, x: d.vx + e.clientX - d.x, y: d.vy + e.clientY - d.y }, ancho, alto));
  };

  const subir = async () => {
    if (!img) return;
    const lienzo = document.createElement('canvas');
    lienzo.width = SALIDA;
    lienzo.height = SALIDA;
    const c = lienzo.getContext('2d');
    if (!c) return;
    c.imageSmoothingEnabled = true;
    c.imageSmoothingQuality = 'high';
    const d = destino(v, ancho, alto);
    c.drawImage(img, d.x, d.y, d.w, d.h);
    const blob = await new Promise<Blob | null>((ok) => lienzo.toBlob(ok, 'image/webp', 0.92));
    if (blob) await p.alSubir(blob);
  };

  return (
    <div className="av-recorte-fondo">
      <div className="av-recorte glass" role="dialog" aria-label={tx.ajustar}>
        <h3>{tx.ajustar}</h3>
        <div
          className="av-marco"
          style={{ width: MARCO, height: MARCO }}
          onWheel={(e) => zoom(zoomRueda(v.zoom, e.deltaY))}
          onPointerDown={(e) => {
            e.currentTarget.setPointerCapture(e.pointerId);
            arrastre.current = { x: e.clientX, y: e.clientY, vx: v.x, vy: v.y };
          }}
          onPointerMove={mover}
          onPointerUp={() => (arrastre.current = null)}
          onPointerCancel={() => (arrastre.current = null)}
        >
          <img
            src={url}
            alt=""
            draggable={false}
            onLoad={(e) => {
              const i = e.currentTarget;
              setImg(i);
              setV(centrada(i.naturalWidth, i.naturalHeight));
            }}
            style={img ? { width: w, height: h, transform: `translate(${v.x}px, ${v.y}px)` } : { opacity: 0 }}
          />
          <span className="av-guia" aria-hidden="true" />
        </div>
        <label className="av-zoom">
          {tx.zoom}
          <input
            type="range"
            min={ZOOM_MIN}
            max={ZOOM_MAX}
            step={0.01}
            value={v.zoom}
            onChange={(e) => zoom(Number(e.target.value))}
          />
        </label>
        <div className="modal-acciones">
          <button type="button" className="btn-play btn-no" disabled={p.ocupado} onClick={p.alCancelar}>
            {tx.cancelar}
          </button>
          <button type="button" className="btn-play av-subir-usar" disabled={p.ocupado || !img} onClick={() => void subir()}>
            {p.ocupado ? tx.subiendo : tx.subirYUsar}
          </button>
        </div>
      </div>
    </div>
  );
}
