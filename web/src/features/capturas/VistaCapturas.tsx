// "Mis capturas": the captures kept on this computer, filtered by game, with upload, vertical
// export, reveal and delete; and the space used in the community.
import { lazy, Suspense, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { Check, Folder, Trash2, Upload } from 'lucide-react';
import { locale, rellenar, useIdioma } from '../../i18n/idioma';
import * as capturas from '../../lib/capturas/almacen';
import { duracion, tamano } from '../../lib/capturas/formato';
import { mios } from '../../lib/capturas/medios';
import { esClip, type Captura } from '../../lib/capturas/tipos';
import { Confirmar, MiniaturaCaptura, useNombreJuego } from './comun';
import { DialogoSubir } from './DialogoSubir';
import { useTextosCapturas } from './textos';

const ExportarVertical = lazy(() => import('./ExportarVertical'));

export default function VistaCapturas() {
  const t = useTextosCapturas();
  const { lista, progreso } = useSyncExternalStore(capturas.subscribe, capturas.get);
  const nombre = useNombreJuego();
  const [filtro, setFiltro] = useState<string | null>(null);
  const [espacio, setEspacio] = useState<{ usado: number; limite: number } | null>(null);
  const [subiendo, setSubiendo] = useState<Captura | null>(null);
  const [exportando, setExportando] = useState<Captura | null>(null);
  const [borrando, setBorrando] = useState<Captura | null>(null);

  const pedirEspacio = () =>
    mios().then(
      (m) => setEspacio({ usado: m.usado, limite: m.limite }),
      () => setEspacio(null),
    );

  useEffect(() => {
    void capturas.recargar();
    void pedirEspacio();
  }, []);

  const juegos = useMemo(() => [...new Set(lista.map((c) => c.juego))], [lista]);
  const visibles = filtro && juegos.includes(filtro) ? lista.filter((c) => c.juego === filtro) : lista;
  useIdioma();
  const fecha = (ms: number) => new Date(ms).toLocaleString(locale(), { dateStyle: 'short', timeStyle: 'short' });

  return (
    <div className="cap-vista" data-capturas>
      <div className="cap-barra">
        <div className="cap-chips">
          <button type="button" className={`chip${!filtro || !juegos.includes(filtro) ? ' on' : ''}`} onClick={() => setFiltro(null)}>
            {t.todos}
          </button>
          {juegos.map((j) => (
            <button key={j} type="button" className={`chip${filtro === j ? ' on' : ''}`} onClick={() => setFiltro(j)}>
              {nombre(j)}
            </button>
          ))}
        </div>
        {espacio && (
          <span className="cap-espacio muted-note">
            {rellenar(t.espacio, { u: tamano(espacio.usado), l: tamano(espacio.limite) })}
          </span>
        )}
      </div>
      {visibles.length === 0 ? (
        <p className="empty cap-vacio">{t.vacio}</p>
      ) : (
        <div className="cap-grid scroll">
          {visibles.map((c) => {
            const p = progreso[c.id];
            const sube = p !== undefined;
            return (
              <article key={`${c.juego}/${c.id}`} className="cap-card" data-captura={c.id}>
                <button type="button" className="cap-thumb" title={t.abrir} onClick={() => capturas.abrir(c, false).catch(() => {})}>
                  <MiniaturaCaptura captura={c} />
                  {esClip(c) && c.duracionMs ? <span className="cap-dur">{duracion(c.duracionMs)}</span> : null}
                </button>
                <div className="cap-info">
                  <div className="cap-linea">
                    {esClip(c) ? t.clip : t.captura} · {nombre(c.juego)} · {tamano(c.bytes)}
                  </div>
                  <div className="cap-fecha hint">{fecha(c.creado)}</div>
                  {sube && (
                    <div className="bar cap-progreso" role="progressbar" aria-valuenow={Math.round(p * 100)}>
                      <span style={{ width: `${Math.round(p * 100)}%` }} />
                    </div>
                  )}
                  <div className="cap-acciones">
                    {c.subido ? (
                      <span className="cap-subido">
                        <Check size={14} /> {t.subido}
                      </span>
                    ) : (
                      <button type="button" className="btn-play cap-subir" disabled={sube} onClick={() => setSubiendo(c)}>
                        <Upload size={14} /> {sube ? t.subiendo : t.subir}
                      </button>
                    )}
                    {esClip(c) && (
                      <button type="button" className="btn-play cap-916" title={t.vertical} onClick={() => setExportando(c)}>
                        9:16
                      </button>
                    )}
                    <span className="cap-espaciador" />
                    <button
                      type="button"
                      className="icon-btn"
                      title={t.mostrarCarpeta}
                      aria-label={t.mostrarCarpeta}
                      onClick={() => capturas.abrir(c, true).catch(() => {})}
                    >
                      <Folder size={16} />
                    </button>
                    <button type="button" className="icon-btn cap-borrar" title={t.borrar} aria-label={t.borrar} onClick={() => setBorrando(c)}>
                      <Trash2 size={16} />
                    </button>
                  </div>
                </div>
              </article>
            );
          })}
        </div>
      )}
      {subiendo && (
        <DialogoSubir
          captura={subiendo}
          nombreJuego={nombre(subiendo.juego)}
          alSubir={() => void pedirEspacio()}
          alCerrar={() => setSubiendo(null)}
        />
      )}
      {exportando && (
        <Suspense fallback={null}>
          <ExportarVertical captura={exportando} nombreJuego={nombre(exportando.juego)} alCerrar={() => setExportando(null)} />
        </Suspense>
      )}
      {borrando && <Confirmar pregunta={t.confirmarBorrar} hacer={() => capturas.borrar(borrando)} alCerrar={() => setBorrando(null)} />}
    </div>
  );
}
