// The chat dock: one tab per open chat and the active window, a friend's or a group's.
import { Fragment, memo, useCallback, useEffect, useRef, useState, type ComponentType, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Minus, MoreHorizontal, Users, X } from 'lucide-react';
import { ConNombres } from '../../componentes/ConNombres';
import { DialogoSalirEnlace } from '../../componentes/DialogoSalirEnlace';
import { hora, SOBRE_LA_LISTA, useListaChat } from '../../componentes/ListaChat';
import { fechaHora } from '../../i18n/formatos';
import { rellenar } from '../../i18n/idioma';
import { aislar } from '../../lib/bidi';
import { comunidadEnVivo, MAX_TEXTO, partirEnlaces, type Amigo, type EstadoComunidad, type MensajeDirecto } from '../../lib/comunidad';
import { Avatar, BloqueCuenta, Estado, puedeChatear, useMenuAmigo } from './Comun';
import { hace } from './tiempo';
import { useTextosAmigos } from './textos';
import { BotonCompartir, BotonLlamar } from '../llamadas';

const ENTRADA_TEXTO = 1050;

/** What the groups feature adds to the dock: its window and the names and counts of its tabs. */
export interface PiezasGruposMuelle {
  Ventana: ComponentType<{ id: string }>;
  nombre(id: string): string | null;
  noLeidos(id: string): number;
}

/** What attachments add to a direct chat window; without it the window is text only. */
export interface PiezasAdjuntos {
  Mensaje: ComponentType<{ adjunto: NonNullable<MensajeDirecto['adjunto']> }>;
  Entrada: ComponentType<{ maxMB: number | null; children: (e: EntradaAdjuntos) => ReactNode }>;
}
export interface EntradaAdjuntos {
  archivo: File | null;
  limpiar(): void;
  previa: ReactNode;
  boton: ReactNode;
  props: Record<string, unknown>;
  soltando: boolean;
}

export function Muelle({ s, grupos, adjuntos }: { s: EstadoComunidad; grupos: PiezasGruposMuelle | null; adjuntos: PiezasAdjuntos | null }) {
  const t = useTextosAmigos();
  const activo = s.activo ?? s.abiertos.at(-1) ?? null;
  const clase = `ci-muelle${s.panel ? ' con-panel' : ''}${s.minimizado ? ' min' : ''}`;
  const amigo = (id: string) => s.amigos.find((a) => a.id === id);
  let ventana: ReactNode = null;
  if (activo?.startsWith('g:')) {
    const V = grupos?.Ventana;
    ventana = V ? <V id={activo.slice(2)} /> : <div className="ci-ventana ci-ajena">—</div>;
  } else if (activo) {
    const a = amigo(activo);
    ventana = a ? <VentanaChat key={a.id} s={s} a={a} adjuntos={adjuntos} /> : <div className="ci-ventana ci-ajena">—</div>;
  }
  return (
    <div className={clase}>
      <div className="ci-tabs">
        {s.abiertos.map((id) => {
          const g = id.startsWith('g:');
          const a = g ? null : amigo(id);
          const nombre = g ? (grupos?.nombre(id.slice(2)) ?? '…') : (a?.usuario ?? '…');
          const sinLeer = id === activo ? 0 : g ? (grupos?.noLeidos(id.slice(2)) ?? 0) : (a?.noLeidos ?? 0);
          return (
            <div key={id} className={`ci-tab${id === activo ? ' on' : ''}`} data-chat={id} onClick={() => comunidadEnVivo.enfocar(id)}>
              {g ? <Users size={13} /> : <span className={`ci-dot ${a ? dotDe(a) : 'off'}`} />}
              <bdi className="ci-tab-nombre">{nombre}</bdi>
              {sinLeer > 0 && <span className="ci-insignia">{sinLeer}</span>}
              <button
                type="button"
                className="ci-tab-cerrar"
                title={t.cerrar}
                onClick={(e) => {
                  e.stopPropagation();
                  comunidadEnVivo.cerrarChat(id);
                }}
              >
                <X size={12} />
              </button>
            </div>
          );
        })}
        <div className="ci-relleno" onClick={() => comunidadEnVivo.minimizar(!s.minimizado)}>
          {s.conexion === 'reconectando' && <span className="ci-conexion reconectando">{t.reconectando}</span>}
          {s.conexion === 'no_disponible' && <span className="ci-conexion no_disponible">{t.chatNoDisponible}</span>}
        </div>
        <button type="button" className="icon-btn" title={t.minimizar} onClick={() => comunidadEnVivo.minimizar(!s.minimizado)}>
          <Minus size={15} />
        </button>
      </div>
      {!s.minimizado && ventana}
    </div>
  );
}

const dotDe = (a: Amigo) => (!a.presencia || a.presencia.estado === 'desconectado' ? 'off' : a.presencia.juego ? 'jugando' : a.presencia.estado);

function TextoConEnlaces({ texto, alEnlace }: { texto: string; alEnlace: (url: string, host: string) => void }) {
  return (
    <>
      {partirEnlaces(texto).map((p, i) =>
        p.tipo === 'texto' ? (
          <Fragment key={i}>{p.texto}</Fragment>
        ) : (
          <a
            key={i}
            href={p.url}
            title={p.url}
            onClick={(e) => {
              e.preventDefault();
              alEnlace(p.url, p.host);
            }}
          >
            {p.texto}
          </a>
        ),
      )}
    </>
  );
}

interface PropsBurbuja {
  m: MensajeDirecto;
  /** Row in the windowed list. */
  fila: number;
  mia: boolean;
  visto: boolean;
  amigoId: string;
  Adj: PiezasAdjuntos['Mensaje'] | undefined;
  alMenu: (x: number, y: number, m: MensajeDirecto) => void;
  alEnlace: (url: string, host: string) => void;
}

// Memoised: a long chat redraws only the bubbles that changed when a page or a message arrives.
const Burbuja = memo(function Burbuja({ m, fila, mia, visto, amigoId, Adj, alMenu, alEnlace }: PropsBurbuja) {
  const t = useTextosAmigos();
  return (
    <>
      <div
        className={`ci-burbuja ${mia ? 'mia' : 'suya'}${m.pendiente ? ' pendiente' : ''}${m.error ? ' fallo' : ''}`}
        data-mensaje={m.id}
        data-fila={fila}
        onContextMenu={(e) => {
          e.preventDefault();
          alMenu(e.clientX, e.clientY, m);
        }}
      >
        {m.adjunto && Adj && <Adj adjunto={m.adjunto} />}
        {m.texto && (
          <span className="ci-texto">
            <TextoConEnlaces texto={m.texto} alEnlace={alEnlace} />
          </span>
        )}
        <span className="ci-hora">
          {hora(m.enviado)}
          {visto ? ` · ${t.visto}` : ''}
        </span>
        {m.error && (
          <span className="ci-fallo">
            {t.noSeMando}: {m.error}{' '}
            <button type="button" className="link-btn" onClick={() => void comunidadEnVivo.reintentar(amigoId, m.id)}>
              {t.reintentar}
            </button>{' '}
            <button type="button" className="link-btn" onClick={() => comunidadEnVivo.descartarFallido(amigoId, m.id)}>
              {t.descartar}
            </button>
          </span>
        )}
      </div>
    </>
  );
});

function VentanaChat({ s, a, adjuntos }: { s: EstadoComunidad; a: Amigo; adjuntos: PiezasAdjuntos | null }) {
  const t = useTextosAmigos();
  const chat = s.chats[a.id];
  const yo = s.yo;
  const [texto, setTexto] = useState('');
  const [enlace, setEnlace] = useState<{ url: string; host: string } | null>(null);
  const menu = useMenuAmigo();
  const lista = useRef<HTMLDivElement>(null);
  const mensajes = chat?.mensajes ?? [];
  const apagada = s.conexion === 'no_disponible';
  const { ventana, alDesplazar, abajo } = useListaChat(mensajes, lista, {
    hayMas: !!chat?.hayMas,
    cargando: !!chat?.cargando,
    masViejos: () => void comunidadEnVivo.masViejos(a.id),
  });

  useEffect(() => {
    const foco = () => {
      const e = comunidadEnVivo.estado();
      if (e.activo === a.id && !e.minimizado) void comunidadEnVivo.marcarLeido(a.id);
    };
    window.addEventListener('focus', foco);
    return () => window.removeEventListener('focus', foco);
  }, [a.id]);

  let ultimoVisto: string | undefined;
  for (let i = mensajes.length - 1; i >= 0 && ultimoVisto === undefined; i--) {
    if (mensajes[i].de === yo?.id && mensajes[i].leido) ultimoVisto = mensajes[i].id;
  }
  const escribiendo = (chat?.escribiendoHasta ?? 0) > Date.now();

  const abrirMenu = (x: number, y: number, m?: MensajeDirecto) =>
    menu.abrir(a, x, y, m ? { id: m.id, texto: m.texto, suyo: m.de === a.id } : undefined);
  // The bubbles get callbacks that never change, reading the latest menu and friend through a ref.
  const menuDeBurbuja = useRef(abrirMenu);
  menuDeBurbuja.current = abrirMenu;
  const alMenuBurbuja = useCallback((x: number, y: number, m: MensajeDirecto) => menuDeBurbuja.current(x, y, m), []);
  const alEnlace = useCallback((url: string, host: string) => setEnlace({ url, host }), []);

  const cabecera = (
    <div className="ci-cabecera">
      <Avatar avatar={a.avatar} nombre={a.usuario} presencia={a.presencia} />
      <div className="ci-cabecera-datos">
        <strong className="ci-nombre"><bdi>{a.usuario}</bdi></strong>
        <Estado p={a.presencia} />
        {a.presencia?.estado === 'desconectado' && a.ultimaConexion && (
          <span className="hint" title={fechaHora(a.ultimaConexion)}>
            {rellenar(t.ultimaConexion, { t: hace(a.ultimaConexion) })}
          </span>
        )}
      </div>
      <BotonLlamar destino={{ para: a.id }} />
      <BotonCompartir destino={{ para: a.id }} />
      <button
        type="button"
        className="icon-btn"
        title={t.verPerfil}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          abrirMenu(r.left, r.bottom);
        }}
      >
        <MoreHorizontal size={16} />
      </button>
    </div>
  );

  const cuerpo = (entrada: EntradaAdjuntos | null) => {
    const largo = texto.length;
    const puedeEnviar = (texto.trim().length > 0 || !!entrada?.archivo) && largo <= MAX_TEXTO;
    const enviar = () => {
      if (!puedeEnviar) return;
      abajo.current = true;
      void comunidadEnVivo.enviar(a.id, texto, entrada?.archivo ?? null);
      setTexto('');
      entrada?.limpiar();
    };
    const tecla = (e: KeyboardEvent<HTMLTextAreaElement>) => {
      if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing) return;
      e.preventDefault();
      enviar();
    };
    return (
      <div className={`ci-ventana${entrada?.soltando ? ' soltar' : ''}`} data-ventana={a.id} {...(entrada?.props ?? {})}>
        {cabecera}
        <div className="ci-mensajes scroll" ref={lista} onScroll={alDesplazar} style={ventana.estilo}>
          {/* Over the list, not in it: the rows keep their places while a page loads. */}
          {chat?.cargando && (
            <div className="hint ci-cargando" style={SOBRE_LA_LISTA}>
              {t.cargandoAnteriores}
            </div>
          )}
          {chat?.error && <div className="ci-error">{chat.error}</div>}
          {chat && !chat.cargando && !chat.error && mensajes.length === 0 && <div className="muted-note ci-vacio">{t.vacio}</div>}
          {ventana.antes && <div aria-hidden="true" style={ventana.antes} />}
          {ventana.visibles.map(({ elemento: f, fila }) =>
            f.m ? (
              <Burbuja
                key={f.clave}
                m={f.m}
                fila={fila}
                mia={f.m.de === yo?.id}
                visto={f.m.id === ultimoVisto}
                amigoId={a.id}
                Adj={adjuntos?.Mensaje}
                alMenu={alMenuBurbuja}
                alEnlace={alEnlace}
              />
            ) : (
              <div key={f.clave} className="ci-dia" data-fila={fila}>
                {f.dia}
              </div>
            ),
          )}
          {ventana.despues && <div aria-hidden="true" style={ventana.despues} />}
        </div>
        <div className="ci-escribiendo hint">{escribiendo && <ConNombres texto={t.escribiendo} nombres={{ u: a.usuario }} />}</div>
        {apagada ? (
          <div className="ci-apagada">
            <strong>{t.apagada}</strong>
            <p>{t.apagadaVuelve}</p>
          </div>
        ) : !puedeChatear(yo) ? (
          <BloqueCuenta yo={yo} />
        ) : (
          <div className="ci-entrada">
            {entrada?.previa}
            <div className="ci-entrada-fila">
              <textarea
                className="field ci-campo"
                rows={2}
                maxLength={ENTRADA_TEXTO}
                placeholder={rellenar(t.escribile, { u: aislar(a.usuario) })}
                value={texto}
                onChange={(e) => {
                  setTexto(e.target.value);
                  if (e.target.value.trim()) comunidadEnVivo.escribiendo(a.id);
                }}
                onKeyDown={tecla}
                onPaste={entrada?.props.onPaste as never}
              />
              {entrada?.boton}
              <button type="button" className="btn-play ci-enviar" disabled={!puedeEnviar} onClick={enviar}>
                {t.enviar}
              </button>
            </div>
            {largo > 900 && (
              <span className={`ci-contador${largo > MAX_TEXTO ? ' pasado' : ''}`}>
                {largo} / {MAX_TEXTO} {t.caracteres}
              </span>
            )}
          </div>
        )}
        {menu.vista}
        {enlace &&
          createPortal(
            <DialogoSalirEnlace
              url={enlace.url}
              host={enlace.host}
              alCerrar={() => setEnlace(null)}
              textos={{ titulo: t.saliendo, texto: t.saliendoTexto, cancelar: t.cancelar, abrirHost: t.abrirHost }}
              claseUrl="ci-url"
            />,
            document.body,
          )}
      </div>
    );
  };

  const E = adjuntos?.Entrada;
  return E ? <E maxMB={s.yo?.adjuntos?.maxMB ?? null}>{(e) => cuerpo(e)}</E> : cuerpo(null);
}
