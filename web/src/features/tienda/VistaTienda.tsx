import { memo, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { Search } from 'lucide-react';
import { elegir, useIdioma } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import * as biblioteca from '../../lib/juegos/biblioteca';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { plataformaActual } from '../../lib/plataforma';
import { IconosPlataforma } from '../../componentes/juego/IconosPlataforma';
import { InsigniaEdad } from '../../componentes/juego/InsigniaEdad';
import { Portada } from '../../componentes/juego/Portada';
import { RejillaVirtual, SIN_ANCLA } from '../../componentes/RejillaVirtual';
import { FichaJuego } from './FichaJuego';
import { textoPrecio } from './precio';
import {
  acortar,
  cargarFiltros,
  categoriasDe,
  EDADES,
  entradasDelTipo,
  guardarFiltros,
  hayCodigoAbierto,
  limpiarFiltros,
  listaTienda,
  opcionesCategoria,
  sinFiltros,
  traducirCategoria,
  type Filtros,
  type GrupoPlataforma,
  type Orden,
  type TipoTienda,
} from './reglas';

export const ROTACION_MS = 6_000;

interface ListaRecordada {
  catalogo: readonly EntradaCatalogo[];
  clave: string;
  delTipo: EntradaCatalogo[];
  lista: EntradaCatalogo[];
}

// Each tab's list as last filtered and sorted, kept across the view's mounts: at thousands of titles
// the Spanish collation's sort was a large part of every switch to the store.
const recordadas = new Map<TipoTienda, ListaRecordada>();

function listaDeLaPestana(catalogo: readonly EntradaCatalogo[], tipo: TipoTienda, filtros: Filtros, compatibles: boolean): ListaRecordada {
  const clave = JSON.stringify([filtros, compatibles, plataformaActual()]);
  const previa = recordadas.get(tipo);
  if (previa?.catalogo === catalogo && previa.clave === clave) return previa;
  const delTipo = previa?.catalogo === catalogo ? previa.delTipo : entradasDelTipo(catalogo, tipo);
  const nueva = { catalogo, clave, delTipo, lista: listaTienda(delTipo, filtros, { compatibles }) };
  recordadas.set(tipo, nueva);
  return nueva;
}

export interface PropsTienda {
  /** Available entries, parental control already applied, localised. */
  catalogo: EntradaCatalogo[];
  tipo: TipoTienda;
  ficha: string | null;
  /** Entries of this tab parental control hides. */
  ocultos: number;
  alTipo: (tipo: TipoTienda) => void;
  alAbrir: (id: string) => void;
  alCerrar: () => void;
  abrirEnBiblioteca: (id: string) => void;
}

export default function VistaTienda(p: PropsTienda) {
  const t = useT();
  useIdioma();
  const propios = useSyncExternalStore(biblioteca.subscribe, biblioteca.owned);
  const abierta = p.ficha ? p.catalogo.find((e) => e.id === p.ficha) : undefined;

  if (p.ficha) {
    return (
      <div className="vista vista-tienda" data-vista-actual="tienda">
        {abierta ? (
          <FichaJuego
            key={abierta.id}
            juego={abierta}
            precio={textoPrecio(abierta)}
            alVolver={p.alCerrar}
            abrirEnBiblioteca={p.abrirEnBiblioteca}
          />
        ) : (
          <div className="sd-falta">
            <p className="empty">
              {p.catalogo.length ? elegir('Este título no está en la tienda.', 'This title is not in the store.') : elegir('Cargando…', 'Loading…')}
            </p>
            <button type="button" className="btn-play" onClick={p.alCerrar}>
              {t.store}
            </button>
          </div>
        )}
      </div>
    );
  }
  return <Lista {...p} propios={propios} />;
}

function Lista(p: PropsTienda & { propios: string[] }) {
  const t = useT();
  const idioma = useIdioma();
  const [filtros, setFiltrosEstado] = useState<Filtros>(() => cargarFiltros(p.tipo));
  // Not stored: on Windows it starts off, elsewhere on.
  const [compatibles, setCompatibles] = useState(() => plataformaActual() !== 'windows');
  useEffect(() => setFiltrosEstado(cargarFiltros(p.tipo)), [p.tipo]);
  const setFiltros = (f: Filtros) => {
    setFiltrosEstado(f);
    guardarFiltros(p.tipo, f);
  };
  const cambiar = (parcial: Partial<Filtros>) => setFiltros({ ...filtros, ...parcial });

  const { delTipo, lista } = useMemo(
    () => listaDeLaPestana(p.catalogo, p.tipo, filtros, compatibles),
    [p.catalogo, p.tipo, filtros, compatibles],
  );
  const destacados = useMemo(() => delTipo.filter((e) => e.featured), [delTipo]);
  const abierto = hayCodigoAbierto(delTipo);
  const categorias = opcionesCategoria(delTipo, p.tipo);
  const software = p.tipo === 'software';
  const desplazable = useRef<HTMLDivElement>(null);
  const propios = useMemo(() => new Set(p.propios), [p.propios]);
  // Cards fade in when the list is drawn, not each time scrolling brings one into the window.
  const [recienDibujada, setRecienDibujada] = useState(true);
  useEffect(() => setRecienDibujada(true), [lista]);

  const grupos: [GrupoPlataforma, string][] = [
    ['telefono', elegir('Teléfono', 'Phone')],
    ['pc', 'PC'],
    ['mac', 'Mac'],
    ['linux', 'Linux'],
  ];
  const alternarGrupo = (g: GrupoPlataforma) => {
    const nuevo = filtros.plataformas.includes(g) ? filtros.plataformas.filter((x) => x !== g) : [...filtros.plataformas, g];
    cambiar({ plataformas: (['telefono', 'pc', 'mac', 'linux'] as const).filter((x) => nuevo.includes(x)) });
  };
  const ordenes: [Orden, string][] = [
    ['novedades', elegir('Novedades', 'Newest')],
    ['nombre', elegir('Nombre', 'Name')],
    ['populares', elegir('Más populares', 'Most popular')],
  ];

  return (
    <div className="vista vista-tienda" data-vista-actual="tienda" data-tipo={p.tipo}>
      <div className="section-head store-head">
        <h2>{t.store}</h2>
        <div className="store-tabs" role="tablist">
          {(
            [
              ['juego', t.filterGames],
              ['software', t.softwareTab],
            ] as const
          ).map(([v, texto]) => (
            <button
              key={v}
              type="button"
              role="tab"
              data-tipo={v}
              aria-selected={p.tipo === v}
              className={p.tipo === v ? 'store-tab on' : 'store-tab'}
              onClick={() => p.alTipo(v)}
            >
              {texto}
            </button>
          ))}
        </div>
      </div>

      <div
        className="store-scroll scroll"
        ref={desplazable}
        style={SIN_ANCLA}
        onScroll={() => recienDibujada && setRecienDibujada(false)}
      >
        {destacados.length > 0 && (
          <Destacado lista={destacados} propios={p.propios} alAbrir={p.alAbrir} key={p.tipo} />
        )}

        <div className="store-fila">
          <h3>{software ? t.allSoftware : t.allGames}</h3>
          <label className="store-buscar">
            <Search size={15} aria-hidden="true" />
            <input
              className="field"
              type="search"
              value={filtros.texto}
              maxLength={80}
              placeholder={software ? t.searchSoftware : t.searchGames}
              onChange={(e) => cambiar({ texto: e.target.value.slice(0, 80) })}
            />
          </label>
          <label className="store-compat">
            <input type="checkbox" checked={compatibles} onChange={(e) => setCompatibles(e.target.checked)} />
            {t.compatibleOnly}
          </label>
        </div>

        <div className="store-filtros">
          <div className="store-grupo" data-grupo="plataforma">
            <span className="store-grupo-titulo">{elegir('Plataforma', 'Platform')}</span>
            {grupos.map(([g, texto]) => (
              <button
                key={g}
                type="button"
                data-plataforma={g}
                className={filtros.plataformas.includes(g) ? 'chip on' : 'chip'}
                aria-pressed={filtros.plataformas.includes(g)}
                onClick={() => alternarGrupo(g)}
              >
                {texto}
              </button>
            ))}
          </div>
          <div className="store-grupo" data-grupo="precio">
            <span className="store-grupo-titulo">{t.price}</span>
            <button
              type="button"
              className={filtros.precio === '' ? 'chip on' : 'chip'}
              onClick={() => cambiar({ precio: '' })}
            >
              {elegir('Todos', 'All')}
            </button>
            <button
              type="button"
              data-precio="gratis"
              className={filtros.precio === 'gratis' ? 'chip on' : 'chip'}
              onClick={() => cambiar({ precio: 'gratis' })}
            >
              {t.free}
            </button>
            <button type="button" className="chip" disabled title={t.comingSoon}>
              {elegir('Pago', 'Paid')} · {t.comingSoon}
            </button>
          </div>
          {abierto && (
            <div className="store-grupo" data-grupo="coleccion">
              <span className="store-grupo-titulo">{elegir('Colección', 'Collection')}</span>
              <button
                type="button"
                data-coleccion="codigo-abierto"
                className={filtros.codigoAbierto ? 'chip on' : 'chip'}
                aria-pressed={filtros.codigoAbierto}
                onClick={() => cambiar({ codigoAbierto: !filtros.codigoAbierto })}
              >
                {t.openSourceBadge}
              </button>
            </div>
          )}
          <div className="store-selects">
            {categorias.length >= 2 && (
              <select
                className="field store-select"
                name="categoria"
                value={categorias.includes(filtros.categoria) ? filtros.categoria : ''}
                onChange={(e) => cambiar({ categoria: e.target.value })}
              >
                <option value="">
                  {software ? t.categories : t.genre}: {t.allCategories}
                </option>
                {categorias.map((c) => (
                  <option key={c} value={c}>
                    {software ? traducirCategoria(c, idioma) : c}
                  </option>
                ))}
              </select>
            )}
            <select
              className="field store-select"
              name="edad"
              value={filtros.edad}
              onChange={(e) => cambiar({ edad: Number(e.target.value) })}
            >
              <option value={0}>{elegir('Cualquier edad', 'Any age')}</option>
              {EDADES.map((a) => (
                <option key={a} value={a}>
                  {a === 3 ? elegir('ATP', 'All ages') : elegir(`Hasta ${a} años`, `Up to ${a} years`)}
                </option>
              ))}
            </select>
            <select
              className="field store-select"
              name="orden"
              value={filtros.orden}
              onChange={(e) => cambiar({ orden: e.target.value as Orden })}
            >
              {ordenes.map(([v, texto]) => (
                <option key={v} value={v}>
                  {texto}
                </option>
              ))}
            </select>
            {!sinFiltros(filtros) && (
              <button type="button" className="link-btn store-limpiar" onClick={() => setFiltros(limpiarFiltros(filtros))}>
                {elegir('Limpiar filtros', 'Clear filters')}
              </button>
            )}
          </div>
        </div>

        {p.ocultos > 0 && (
          <p className="store-ocultos muted-note" role="status">
            {p.ocultos} {t.hiddenByParental}
          </p>
        )}

        {delTipo.length === 0 ? (
          <p className="empty store-vacio">{software ? t.noSoftwareYet : t.noGamesYet}</p>
        ) : lista.length === 0 ? (
          <p className="empty store-vacio">{t.noResults}</p>
        ) : (
          <RejillaVirtual
            className="store-grid"
            desplazable={desplazable}
            elementos={lista}
            clave={(e) => e.id}
            dibujar={(e, _i, fila) => (
              <Tarjeta juego={e} fila={fila} propio={propios.has(e.id)} entrada={recienDibujada} alAbrir={p.alAbrir} />
            )}
          />
        )}
      </div>
    </div>
  );
}

interface PropsTarjeta {
  juego: EntradaCatalogo;
  /** Row in the windowed grid, which measures its rows by it. */
  fila: number;
  propio: boolean;
  /** Whether the card fades in (the stylesheet's entrance). */
  entrada: boolean;
  alAbrir: (id: string) => void;
}

const SIN_ENTRADA = { animation: 'none' } as const;

const Tarjeta = memo(function Tarjeta({ juego, fila, propio, entrada, alAbrir }: PropsTarjeta) {
  const t = useT();
  const idioma = useIdioma();
  const categoria =
    juego.kind === 'software' ? (categoriasDe(juego)[0] ? traducirCategoria(categoriasDe(juego)[0], idioma) : '') : juego.genre;
  return (
    <button
      type="button"
      className="store-card"
      data-juego={juego.id}
      data-fila={fila}
      title={juego.title}
      style={entrada ? undefined : SIN_ENTRADA}
      onClick={() => alAbrir(juego.id)}
    >
      <div className="store-card-arte">
        <Portada juego={juego} />
      </div>
      <div className="store-card-cuerpo">
        <strong className="store-card-titulo">{juego.title}</strong>
        <span className="store-card-meta">
          <span>{categoria}</span>
          <IconosPlataforma plataformas={juego.platforms} tamano={12} />
        </span>
        <span className="store-card-pie">
          <span className={juego.comingSoon ? 'store-precio pronto' : 'store-precio'}>{textoPrecio(juego)}</span>
          <InsigniaEdad clasificacion={juego.rating} tamano={26} />
          {propio && <span className="store-propio">{t.inLibrary}</span>}
        </span>
      </div>
    </button>
  );
});

function Destacado({ lista, propios, alAbrir }: { lista: EntradaCatalogo[]; propios: string[]; alAbrir: (id: string) => void }) {
  const t = useT();
  const [i, setI] = useState(0);
  const n = lista.length;
  useEffect(() => {
    if (n < 2) return;
    const id = setInterval(() => setI((x) => (x + 1) % n), ROTACION_MS);
    return () => clearInterval(id);
  }, [n, i]);
  const e = lista[i % n];
  if (!e) return null;
  return (
    <section className="feature" data-juego={e.id} aria-label={t.featured}>
      <div className="feature-arte">
        <Portada juego={e} forma="banner" conTitulo={false} />
      </div>
      <div className="feature-texto">
        <span className="feature-etiqueta">{t.featured}</span>
        <h3>{e.title}</h3>
        <p>{acortar(e.description)}</p>
        <div className="feature-acciones">
          <button type="button" className="btn-install feature-ver" onClick={() => alAbrir(e.id)}>
            {elegir('Ver', 'View')}
          </button>
          <span className="feature-precio">{propios.includes(e.id) ? t.inLibrary : textoPrecio(e)}</span>
        </div>
      </div>
      {n > 1 && (
        <div className="feature-puntos">
          {lista.map((x, j) => (
            <button
              key={x.id}
              type="button"
              className={j === i % n ? 'feature-punto on' : 'feature-punto'}
              aria-label={x.title}
              aria-current={j === i % n}
              onClick={() => setI(j)}
            />
          ))}
        </div>
      )}
    </section>
  );
}
