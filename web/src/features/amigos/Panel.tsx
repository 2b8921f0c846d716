// The friends panel: own header with presence and code, search, account block, and the tabs of
// friends, groups and requests.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType, type KeyboardEvent, type RefObject } from 'react';
import { Check, Copy, MoreHorizontal, UserPlus, X } from 'lucide-react';
import { comunidadEnVivo, type Amigo, type EstadoComunidad, type EstadoPropio, type PestanaPanel, type ResultadoBusqueda } from '../../lib/comunidad';
import { RejillaVirtual, SIN_ANCLA } from '../../componentes/RejillaVirtual';
import { copiarTexto } from '../../lib/enlaces';
import { aTexto } from '../../lib/puente';
import { Avatar, BloqueCuenta, Estado, puedeChatear, useMenuAmigo } from './Comun';
import { useTextosAmigos } from './textos';

const collator = new Intl.Collator('es', { sensitivity: 'base' });

export function ordenarAmigos(lista: Amigo[]): Amigo[] {
  return [...lista].sort((a, b) => (b.noLeidos ?? 0) - (a.noLeidos ?? 0) || collator.compare(a.usuario, b.usuario));
}

type Secciones = Record<'jugando' | 'conectados' | 'desconectados', Amigo[]>;

// Kept while the community's list is the same array: the panel and the community's friends tab
// sorted thousands of friends with the collation each time either was drawn anew.
const seccionadas = new WeakMap<readonly Amigo[], Secciones>();

export function secciones(lista: Amigo[]): Secciones {
  const previas = seccionadas.get(lista);
  if (previas) return previas;
  const fuera = (a: Amigo) => !a.presencia || a.presencia.estado === 'desconectado';
  const nuevas = {
    jugando: ordenarAmigos(lista.filter((a) => !fuera(a) && a.presencia.juego)),
    conectados: ordenarAmigos(lista.filter((a) => !fuera(a) && !a.presencia.juego)),
    desconectados: ordenarAmigos(lista.filter(fuera)),
  };
  seccionadas.set(lista, nuevas);
  return nuevas;
}

/** What the groups feature adds to the panel: its tab's content and its counts. */
export interface PiezasGruposPanel {
  Pestana: ComponentType;
  cuantos(): number;
  noLeidos(): number;
  disponible(): boolean;
}

export function Panel({ s, grupos }: { s: EstadoComunidad; grupos: PiezasGruposPanel | null }) {
  const t = useTextosAmigos();
  const ref = useRef<HTMLDivElement>(null);
  const cuerpo = useRef<HTMLDivElement>(null);
  const [pestana, setPestana] = useState<PestanaPanel>(s.pestanaPanel);
  const [buscando, setBuscando] = useState(false);
  const menu = useMenuAmigo();
  const apagada = s.conexion === 'no_disponible';

  useEffect(() => setPestana(s.pestanaPanel), [s.pestanaPanel]);

  useEffect(() => {
    const fuera = (e: MouseEvent) => {
      const el = e.target as Element | null;
      if (!el || ref.current?.contains(el)) return;
      if (el.closest('.btn-amigos, .ci-muelle, .menu-ctx, .modal-fondo, .avisos, [role="dialog"]')) return;
      comunidadEnVivo.cerrarPanel();
    };
    const tecla = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape' || document.querySelector('.menu-ctx, .modal-fondo')) return;
      comunidadEnVivo.cerrarPanel();
    };
    document.addEventListener('mousedown', fuera);
    window.addEventListener('keydown', tecla);
    return () => {
      document.removeEventListener('mousedown', fuera);
      window.removeEventListener('keydown', tecla);
    };
  }, []);

  const conGrupos = grupos?.disponible() === true;
  const noLeidosGrupos = grupos?.noLeidos() ?? 0;
  const PestanaGrupos = grupos?.Pestana;

  return (
    <div ref={ref} className="ci-panel glass" role="dialog" aria-label={t.amigos}>
      <Cabecera s={s} buscando={buscando} alBuscar={() => setBuscando((b) => !b)} />
      {apagada ? (
        <div className="ci-apagada">
          <strong>{t.apagada}</strong>
          <p>{t.apagadaVuelve}</p>
        </div>
      ) : (
        <>
          {buscando && puedeChatear(s.yo) && <Busqueda />}
          <BloqueCuenta yo={s.yo} />
        </>
      )}
      <div className="ci-pestanas" role="tablist">
        <button type="button" role="tab" className={pestana === 'amigos' ? 'on' : ''} onClick={() => setPestana('amigos')}>
          {t.amigos} <span className="ci-cuenta-num">{s.amigos.length}</span>
        </button>
        {conGrupos && (
          <button type="button" role="tab" className={pestana === 'grupos' ? 'on' : ''} onClick={() => setPestana('grupos')}>
            {t.grupos} {noLeidosGrupos > 0 ? <span className="ci-insignia">{noLeidosGrupos}</span> : <span className="ci-cuenta-num">{grupos!.cuantos()}</span>}
          </button>
        )}
        <button type="button" role="tab" className={pestana === 'solicitudes' ? 'on' : ''} onClick={() => setPestana('solicitudes')}>
          {t.solicitudes} {s.recibidas.length > 0 && <span className="ci-insignia">{s.recibidas.length}</span>}
        </button>
      </div>
      <div className="ci-cuerpo scroll" ref={cuerpo} style={SIN_ANCLA}>
        {pestana === 'amigos' && <ListaAmigos amigos={s.amigos} alMenu={menu.abrir} desplazable={cuerpo} />}
        {pestana === 'grupos' && PestanaGrupos && <PestanaGrupos />}
        {pestana === 'solicitudes' && <Solicitudes s={s} />}
      </div>
      {menu.vista}
    </div>
  );
}

function Cabecera({ s, buscando, alBuscar }: { s: EstadoComunidad; buscando: boolean; alBuscar: () => void }) {
  const t = useTextosAmigos();
  const [copiado, setCopiado] = useState(false);
  const yo = s.yo;
  if (!yo) {
    return <div className="ci-cabeza ci-cabeza-vacia">{s.conexion === 'no_disponible' ? t.apagada : s.error || t.conectando}</div>;
  }
  const conectado = s.conexion === 'conectado';
  const codigo = `${yo.codigoAmigo.slice(0, 4)}-${yo.codigoAmigo.slice(4)}`;
  const textoConexion =
    s.conexion === 'reconectando' ? t.reconectando : s.conexion === 'no_disponible' ? t.apagada : s.conexion === 'conectado' ? t.conectado : t.conectando;
  return (
    <div className="ci-cabeza">
      <Avatar avatar={yo.avatar} nombre={yo.usuario} tam={46} presencia={conectado ? { estado: 'conectado', juego: null } : { estado: 'desconectado', juego: null }} />
      <div className="ci-cabeza-datos">
        <strong className="ci-nombre">{yo.usuario}</strong>
        {conectado ? (
          <label className="ci-mi-estado">
            <span>{t.miEstado}</span>
            <select value={comunidadEnVivo.estadoManual()} onChange={(e) => comunidadEnVivo.setEstado(e.target.value as EstadoPropio)}>
              <option value="conectado">{t.conectado}</option>
              <option value="ausente">{t.ausente}</option>
              <option value="invisible">{t.invisible}</option>
            </select>
          </label>
        ) : (
          <span className={`ci-conexion ${s.conexion}`}>{textoConexion}</span>
        )}
        <span className="ci-codigo">
          {t.tuCodigo}: <code>{codigo}</code>
          <button
            type="button"
            className="icon-btn"
            title={t.copiar}
            onClick={() => {
              void copiarTexto(codigo)
                .then(() => {
                  setCopiado(true);
                  setTimeout(() => setCopiado(false), 1500);
                })
                .catch(() => {});
            }}
          >
            {copiado ? <Check size={14} /> : <Copy size={14} />}
          </button>
          {copiado && <span className="hint">{t.copiado}</span>}
        </span>
      </div>
      <button
        type="button"
        className={`btn-play ci-agregar${buscando ? ' on' : ''}`}
        disabled={!puedeChatear(yo) || s.conexion === 'no_disponible'}
        onClick={alBuscar}
      >
        <UserPlus size={14} /> {t.agregarAmigo}
      </button>
    </div>
  );
}

export function Busqueda() {
  const t = useTextosAmigos();
  const [q, setQ] = useState('');
  const [r, setR] = useState<ResultadoBusqueda | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [aviso, setAviso] = useState<string | null>(null);
  const [ocupado, setOcupado] = useState(false);
  const buscar = async () => {
    setOcupado(true);
    setError(null);
    setAviso(null);
    setR(null);
    try {
      setR(await comunidadEnVivo.buscar(q));
    } catch (e) {
      setError(aTexto(e));
    } finally {
      setOcupado(false);
    }
  };
  const solicitar = async (id: string) => {
    setError(null);
    try {
      setAviso(await comunidadEnVivo.solicitar(id));
      setR((x) => (x ? { ...x, relacion: 'enviada' } : x));
    } catch (e) {
      setError(aTexto(e));
    }
  };
  let estado = null;
  if (r) {
    if (r.relacion === 'amigo') estado = <span className="hint">{t.yaAmigos}</span>;
    else if (r.relacion === 'enviada') estado = <span className="hint">{t.solicitudEnviada}</span>;
    else if (r.relacion === 'ninguna' && !r.aceptaSolicitudes) estado = <span className="hint">{t.noRecibe}</span>;
    else
      estado = (
        <button type="button" className="btn-play" onClick={() => void solicitar(r.id)}>
          {r.relacion === 'recibida' ? t.aceptar : t.mandarSolicitud}
        </button>
      );
  }
  return (
    <div className="ci-busqueda">
      <form
        className="ci-busqueda-fila"
        onSubmit={(e) => {
          e.preventDefault();
          if (q.trim().length >= 3) void buscar();
        }}
      >
        <input className="field" maxLength={32} placeholder={t.buscarPlaceholder} value={q} onChange={(e) => setQ(e.target.value)} />
        <button type="submit" className="btn-play" disabled={ocupado || q.trim().length < 3}>
          {t.buscar}
        </button>
      </form>
      {r && (
        <div className="ci-resultado">
          <Avatar avatar={r.avatar} nombre={r.usuario} />
          <strong><bdi>{r.usuario}</bdi></strong>
          {estado}
        </div>
      )}
      {aviso && <p className="hint">{aviso}</p>}
      {error && <p className="ci-error">{error}</p>}
    </div>
  );
}

interface PropsLista {
  amigos: Amigo[];
  alMenu: (a: Amigo, x: number, y: number) => void;
  /** The panel's scrolled body: the list is then windowed, headings and friends as one run of rows. */
  desplazable?: RefObject<HTMLDivElement | null>;
  /** A wide list: friends side by side in as many columns of at least this width as fit. */
  anchoColumna?: number;
}

type FilaLista = { titulo: string; n: number; a?: undefined } | { a: Amigo; titulo?: undefined };
type FilaAncha = { titulo: string; n: number; grupo?: undefined } | { grupo: Amigo[]; titulo?: undefined };

/** Space between the columns of a wide list. */
const HUECO_COLUMNAS = 10;

export function ListaAmigos({ amigos, alMenu, desplazable, anchoColumna }: PropsLista) {
  const t = useTextosAmigos();
  const partes = useMemo((): [string, Amigo[]][] => {
    const g = secciones(amigos);
    return [
      [t.jugando, g.jugando],
      [t.conectados, g.conectados],
      [t.desconectados, g.desconectados],
    ];
  }, [amigos, t]);
  if (amigos.length === 0) return <p className="muted-note ci-vacio">{t.sinAmigos}</p>;
  if (desplazable && anchoColumna) return <ListaAncha partes={partes} alMenu={alMenu} desplazable={desplazable} anchoColumna={anchoColumna} />;
  if (desplazable) return <ListaVentana partes={partes} alMenu={alMenu} desplazable={desplazable} />;
  return (
    <div className="ci-lista">
      {partes
        .filter(([, l]) => l.length > 0)
        .map(([titulo, l]) => (
          <section key={titulo}>
            <h4 className="ci-seccion">
              {titulo} <span>{l.length}</span>
            </h4>
            {l.map((a) => (
              <FilaAmigo key={a.id} a={a} alMenu={alMenu} />
            ))}
          </section>
        ))}
    </div>
  );
}

function ListaVentana({ partes, alMenu, desplazable }: { partes: [string, Amigo[]][]; alMenu: PropsLista['alMenu']; desplazable: RefObject<HTMLDivElement | null> }) {
  // The panel draws again on every change of the community (each page of a long chat): rows get a
  // menu callback that never changes, so the friends they show are not drawn again.
  const alMenuFila = useMenuFijo(alMenu);
  const filas = useMemo(
    () => partes.filter(([, l]) => l.length > 0).flatMap(([titulo, l]): FilaLista[] => [{ titulo, n: l.length }, ...l.map((a) => ({ a }))]),
    [partes],
  );
  return (
    <RejillaVirtual
      className="ci-lista"
      desplazable={desplazable}
      elementos={filas}
      filasExtra={10}
      clave={(f) => (f.a ? f.a.id : `s:${f.titulo}`)}
      dibujar={(f, _i, fila) => (
        // A box of its own keeps each row's margins inside what is measured.
        <div data-fila={fila} style={{ display: 'flow-root' }}>
          {f.a ? (
            <FilaAmigo a={f.a} alMenu={alMenuFila} />
          ) : (
            <h4 className="ci-seccion">
              {f.titulo} <span>{f.n}</span>
            </h4>
          )}
        </div>
      )}
    />
  );
}

/** A menu callback that never changes, so rows are not drawn again when the list around them is. */
function useMenuFijo(alMenu: PropsLista['alMenu']) {
  const menuActual = useRef(alMenu);
  menuActual.current = alMenu;
  return useCallback((a: Amigo, x: number, y: number) => menuActual.current(a, x, y), []);
}

/**
 * The wide list, windowed too: each row holds as many friends as columns fit, so a heading always
 * starts a row of its own and rows can be counted without laying the whole list out.
 */
function ListaAncha({
  partes,
  alMenu,
  desplazable,
  anchoColumna,
}: {
  partes: [string, Amigo[]][];
  alMenu: PropsLista['alMenu'];
  desplazable: RefObject<HTMLDivElement | null>;
  anchoColumna: number;
}) {
  const alMenuFila = useMenuFijo(alMenu);
  const caja = useRef<HTMLDivElement>(null);
  const [ancho, setAncho] = useState(0);
  useLayoutEffect(() => {
    const el = caja.current;
    if (!el) return;
    setAncho(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const o = new ResizeObserver(() => setAncho(el.clientWidth));
    o.observe(el);
    return () => o.disconnect();
  }, []);
  const columnas = Math.max(1, Math.floor((ancho + HUECO_COLUMNAS) / (anchoColumna + HUECO_COLUMNAS)));
  const filas = useMemo(
    () =>
      partes
        .filter(([, l]) => l.length > 0)
        .flatMap(([titulo, l]): FilaAncha[] => {
          const grupos: FilaAncha[] = [];
          for (let i = 0; i < l.length; i += columnas) grupos.push({ grupo: l.slice(i, i + columnas) });
          return [{ titulo, n: l.length }, ...grupos];
        }),
    [partes, columnas],
  );
  return (
    <div ref={caja}>
      <RejillaVirtual
        className="ci-lista ci-lista-ancha"
        desplazable={desplazable}
        elementos={filas}
        filasExtra={6}
        clave={(f) => (f.grupo ? `${f.grupo[0].id}:${f.grupo.length}` : `s:${f.titulo}`)}
        dibujar={(f, _i, fila) =>
          f.grupo ? (
            <div data-fila={fila} className="ci-fila-grupo" style={{ gridTemplateColumns: `repeat(${columnas}, minmax(0, 1fr))`, columnGap: HUECO_COLUMNAS }}>
              {f.grupo.map((a) => (
                <FilaAmigo key={a.id} a={a} alMenu={alMenuFila} />
              ))}
            </div>
          ) : (
            <div data-fila={fila} style={{ display: 'flow-root' }}>
              <h4 className="ci-seccion">
                {f.titulo} <span>{f.n}</span>
              </h4>
            </div>
          )
        }
      />
    </div>
  );
}

const FilaAmigo = memo(function FilaAmigo({ a, alMenu }: { a: Amigo; alMenu: (a: Amigo, x: number, y: number) => void }) {
  const t = useTextosAmigos();
  const abrir = () => comunidadEnVivo.abrirChat(a.id);
  return (
    <div
      className="ci-fila"
      role="button"
      tabIndex={0}
      data-amigo={a.id}
      onClick={abrir}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === 'Enter') abrir();
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        alMenu(a, e.clientX, e.clientY);
      }}
    >
      <Avatar avatar={a.avatar} nombre={a.usuario} presencia={a.presencia} />
      <span className="ci-fila-datos">
        <bdi className="ci-nombre">{a.usuario}</bdi>
        <Estado p={a.presencia} />
      </span>
      {a.noLeidos > 0 && <span className="ci-insignia">{a.noLeidos}</span>}
      <button
        type="button"
        className="icon-btn"
        title={t.verPerfil}
        onClick={(e) => {
          e.stopPropagation();
          const r = e.currentTarget.getBoundingClientRect();
          alMenu(a, r.left, r.bottom);
        }}
      >
        <MoreHorizontal size={16} />
      </button>
    </div>
  );
});

export function Solicitudes({ s }: { s: EstadoComunidad }) {
  const t = useTextosAmigos();
  const [error, setError] = useState<string | null>(null);
  const hacer = (f: () => Promise<unknown>) => () => {
    setError(null);
    f().catch((e) => setError(aTexto(e)));
  };
  if (s.recibidas.length === 0 && s.enviadas.length === 0) return <p className="muted-note ci-vacio">{t.sinSolicitudes}</p>;
  const puede = puedeChatear(s.yo);
  return (
    <div className="ci-solicitudes">
      {error && <p className="ci-error">{error}</p>}
      {s.recibidas.length > 0 && (
        <section>
          <h4 className="ci-seccion">
            {t.recibidas} <span>{s.recibidas.length}</span>
          </h4>
          {s.recibidas.map((r) => (
            <div key={r.id} className="ci-fila ci-solicitud" data-solicitud={r.id}>
              <Avatar avatar={r.usuario.avatar} nombre={r.usuario.usuario} />
              <span className="ci-fila-datos">
                <bdi className="ci-nombre">{r.usuario.usuario}</bdi>
                <span className="hint">
                  {t.nivel} {r.usuario.nivel}
                </span>
              </span>
              <button type="button" className="btn-play ci-aceptar" disabled={!puede} onClick={hacer(() => comunidadEnVivo.responder(r.id, true))}>
                <Check size={14} /> {t.aceptar}
              </button>
              <button type="button" className="icon-btn" title={t.rechazar} onClick={hacer(() => comunidadEnVivo.responder(r.id, false))}>
                <X size={15} />
              </button>
            </div>
          ))}
        </section>
      )}
      {s.enviadas.length > 0 && (
        <section>
          <h4 className="ci-seccion">
            {t.enviadas} <span>{s.enviadas.length}</span>
          </h4>
          {s.enviadas.map((r) => (
            <div key={r.id} className="ci-fila ci-solicitud">
              <Avatar avatar={r.usuario.avatar} nombre={r.usuario.usuario} />
              <span className="ci-fila-datos">
                <bdi className="ci-nombre">{r.usuario.usuario}</bdi>
                <span className="hint">{t.solicitudEnviada}</span>
              </span>
              <button type="button" className="btn-play btn-no" onClick={hacer(() => comunidadEnVivo.cancelar(r.id))}>
                {t.cancelar}
              </button>
            </div>
          ))}
        </section>
      )}
    </div>
  );
}
