import { Lock, Pin } from 'lucide-react';
import { Suspense, useEffect, useState } from 'react';
import { Aislado } from '../../componentes/ConNombres';
import { useIdioma } from '../../i18n/idioma';
import { aTexto } from '../../lib/puente';
import * as comunidad from '../../lib/comunidad/area';
import { haceForo } from '../../lib/comunidad/fechas';
import { GaleriaJuego } from '../capturas';
import * as api from './api';
import { Cargando, Editor, LineaError, Paginador } from './comunes';
import { nombreForo, nombreSeccion, useTextos, type TextosForo } from './textos';

type PestanaForo = 'foro' | 'captura' | 'clip';


/** A forum: the maker's shows its threads; a game's first offers its screenshots and clips too. */
export function Foro({ id }: { id: string }) {
  const t = useTextos();
  const [pestana, setPestana] = useState<PestanaForo>('foro');
  if (id === 'tarvelan') return <Hilos id={id} />;
  return (
    <div className="fo-foro-pagina">
      <div className="fo-tabs fo-tabs-foro" role="tablist">
        {(
          [
            ['foro', t.foro],
            ['captura', t.capturas],
            ['clip', t.clips],
          ] as const
        ).map(([p, texto]) => (
          <button key={p} type="button" role="tab" aria-selected={pestana === p} className={pestana === p ? 'fo-tab on' : 'fo-tab'} onClick={() => setPestana(p)}>
            {texto}
          </button>
        ))}
      </div>
      {pestana === 'foro' ? (
        <Hilos id={id} />
      ) : (
        <div className="fo-galeria">
          <button type="button" className="btn-play btn-no" onClick={() => comunidad.ir({ tipo: 'lista' })}>
            {t.volver}
          </button>
          <Suspense fallback={<Cargando />}>
            <GaleriaJuego key={pestana} juego={id} tipo={pestana} />
          </Suspense>
        </div>
      )}
    </div>
  );
}

export function AvisoPublicar({ publicar, t }: { publicar: api.Publicar | undefined; t: TextosForo }) {
  if (publicar === 'email_sin_verificar') return <p className="fo-aviso">{t.confirmaEmail}</p>;
  if (publicar === 'suspendido') return <p className="fo-error">{t.suspendida}</p>;
  return null;
}

interface Filtro {
  seccion: string;
  orden: api.Orden;
  q: string;
  pagina: number;
}

function Hilos({ id }: { id: string }) {
  const t = useTextos();
  const idioma = useIdioma();
  const [detalle, setDetalle] = useState<api.DetalleForo | null>(null);
  const [errorDetalle, setErrorDetalle] = useState<string | null>(null);
  const [filtro, setFiltro] = useState<Filtro>({ seccion: '', orden: 'recientes', q: '', pagina: 1 });
  const [campo, setCampo] = useState('');
  const [lista, setLista] = useState<{ hilos: api.ResumenHilo[]; paginas: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [formulario, setFormulario] = useState(false);

  useEffect(() => {
    let vivo = true;
    setDetalle(null);
    setErrorDetalle(null);
    api.foro(id).then(
      (d) => vivo && setDetalle(d),
      (e) => vivo && setErrorDetalle(aTexto(e)),
    );
    return () => {
      vivo = false;
    };
  }, [id]);

  useEffect(() => {
    let vivo = true;
    setLista(null);
    setError(null);
    api
      .hilos(id, {
        orden: filtro.orden,
        pagina: filtro.pagina,
        ...(filtro.seccion ? { seccion: filtro.seccion } : {}),
        ...(filtro.q ? { q: filtro.q } : {}),
      })
      .then(
        (r) => vivo && setLista({ hilos: Array.isArray(r?.hilos) ? r.hilos : [], paginas: Number(r?.paginas) || 1 }),
        (e) => vivo && setError(aTexto(e)),
      );
    return () => {
      vivo = false;
    };
  }, [id, filtro]);

  if (!detalle) return errorDetalle ? <LineaError texto={errorDetalle} /> : <Cargando />;
  const cambiar = (c: Partial<Filtro>) => setFiltro((f) => ({ ...f, ...c, pagina: c.pagina ?? 1 }));
  const secciones = detalle.secciones ?? [];
  const buscar = () => cambiar({ q: campo.trim().slice(0, api.MAX_BUSQUEDA) });

  return (
    <div className="fo-hilos-vista" data-foro={id}>
      <header className="fo-cabecera">
        <button type="button" className="btn-play btn-no" onClick={() => comunidad.ir({ tipo: 'lista' })}>
          {t.volver}
        </button>
        <h3 className="fo-nombre">{nombreForo(detalle, idioma, t)}</h3>
        {detalle.publicar === 'si' && !formulario && (
          <button type="button" className="btn-play fo-nuevo" onClick={() => setFormulario(true)}>
            {'+ '}
            {t.nuevoHilo}
          </button>
        )}
      </header>
      <AvisoPublicar publicar={detalle.publicar} t={t} />
      {formulario && <NuevoHilo foro={detalle} seccionFiltro={filtro.seccion} cerrar={() => setFormulario(false)} />}
      <div className="fo-filtros">
        <div className="fo-chips">
          <button type="button" className={filtro.seccion ? 'chip' : 'chip on'} onClick={() => cambiar({ seccion: '' })}>
            {t.todas}
          </button>
          {secciones.map((s) => (
            <button key={s.id} type="button" className={filtro.seccion === s.id ? 'chip on' : 'chip'} onClick={() => cambiar({ seccion: s.id })}>
              {nombreSeccion(secciones, s.id, idioma)}
            </button>
          ))}
        </div>
        <div className="fo-tabs" role="tablist">
          {(
            [
              ['recientes', t.recientes],
              ['populares', t.populares],
              ['sin_respuesta', t.sinRespuesta],
            ] as const
          ).map(([o, texto]) => (
            <button key={o} type="button" role="tab" aria-selected={filtro.orden === o} className={filtro.orden === o ? 'fo-tab on' : 'fo-tab'} onClick={() => cambiar({ orden: o })}>
              {texto}
            </button>
          ))}
        </div>
        <form
          className="fo-busqueda"
          onSubmit={(e) => {
            e.preventDefault();
            buscar();
          }}
        >
          <input className="field" value={campo} maxLength={api.MAX_BUSQUEDA} placeholder={t.buscarEnForo} onChange={(e) => setCampo(e.target.value)} />
          <button type="submit" className="btn-play">
            {t.buscar}
          </button>
        </form>
      </div>
      {filtro.q && (
        <p className="fo-busqueda-activa">
          {'“'}
          {filtro.q}
          {'” · '}
          <button
            type="button"
            className="link-btn"
            onClick={() => {
              setCampo('');
              cambiar({ q: '' });
            }}
          >
            {t.quitarBusqueda}
          </button>
        </p>
      )}
      <LineaError texto={error} />
      {!lista ? (
        error ? null : <Cargando />
      ) : lista.hilos.length === 0 ? (
        <p className="empty">{filtro.q ? t.sinResultados : t.sinHilos}</p>
      ) : (
        <ul className="fo-filas">
          {lista.hilos.map((h) => (
            <li key={h.id}>
              <button type="button" className="fo-fila" data-hilo={h.id} onClick={() => comunidad.abrirHilo(h.id)}>
                <span className="fo-fila-principal">
                  <span className="fo-fila-titulo">
                    {h.fijado && <Pin size={13} className="fo-marca" aria-label={t.fijado} />}
                    {h.cerrado && <Lock size={13} className="fo-marca" aria-label={t.cerrado} />}
                    <Aislado texto={h.titulo} />
                  </span>
                  <span className="fo-fila-linea">
                    {!filtro.seccion && <span className="fo-fila-seccion">{nombreSeccion(secciones, h.seccion, idioma)}</span>}
                    {h.autor ? <Aislado texto={h.autor.usuario} /> : t.cuentaEliminada}
                    {' · '}
                    {haceForo(h.creado, idioma)}
                  </span>
                </span>
                <span className="fo-fila-cuentas">
                  <span className="fo-pill" title={t.respuestas}>
                    {h.respuestas}
                  </span>
                  <span className="fo-pill" title={t.meSirve}>
                    {'👍 '}
                    {h.meSirve}
                  </span>
                  <span className="fo-fila-ultima">{haceForo(h.ultimaPublicacion, idioma)}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {lista && <Paginador pagina={filtro.pagina} paginas={lista.paginas} ir={(p) => cambiar({ pagina: p })} />}
    </div>
  );
}

function NuevoHilo({ foro, seccionFiltro, cerrar }: { foro: api.DetalleForo; seccionFiltro: string; cerrar: () => void }) {
  const t = useTextos();
  const idioma = useIdioma();
  const ofrecidas = (foro.secciones ?? []).filter((s) => foro.puedoModerar || !s.soloAdmin);
  const inicial = ofrecidas.find((s) => s.id === seccionFiltro) ?? ofrecidas.find((s) => s.id === 'general') ?? ofrecidas[0];
  const [seccion, setSeccion] = useState(inicial?.id ?? '');
  const [titulo, setTitulo] = useState('');
  const [texto, setTexto] = useState('');
  const [enviando, setEnviando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const deshabilitado =
    enviando || !seccion || titulo.trim().length < 3 || texto.trim().length < 2 || texto.length > api.MAX_TEXTO;
  const publicar = async () => {
    setEnviando(true);
    setError(null);
    try {
      const r = await api.nuevoHilo(foro.id, { seccion, titulo: titulo.trim(), texto });
      comunidad.abrirHilo(r.id);
    } catch (e) {
      setError(aTexto(e));
      setEnviando(false);
    }
  };
  return (
    <form
      className="fo-formulario glass"
      onSubmit={(e) => {
        e.preventDefault();
        if (!deshabilitado) void publicar();
      }}
    >
      <h4>{t.nuevoHilo}</h4>
      {ofrecidas.length === 0 ? (
        <p className="muted-note">{t.sinSecciones}</p>
      ) : (
        <label className="fo-campo">
          <span>{t.seccion}</span>
          <select className="field" value={seccion} onChange={(e) => setSeccion(e.target.value)}>
            {ofrecidas.map((s) => (
              <option key={s.id} value={s.id}>
                {nombreSeccion(ofrecidas, s.id, idioma)}
              </option>
            ))}
          </select>
        </label>
      )}
      <label className="fo-campo">
        <span>{t.titulo}</span>
        <input className="field" name="titulo" autoFocus maxLength={api.MAX_TITULO} value={titulo} onChange={(e) => setTitulo(e.target.value)} />
      </label>
      <Editor valor={texto} cambiar={setTexto} filas={8} />
      <LineaError texto={error} />
      <div className="fo-acciones">
        <button type="button" className="btn-play btn-no" onClick={cerrar}>
          {t.cancelar}
        </button>
        <button type="submit" className="btn-play" disabled={deshabilitado}>
          {enviando ? t.publicando : t.publicar}
        </button>
      </div>
    </form>
  );
}
