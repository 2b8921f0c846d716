import { useState, useSyncExternalStore } from 'react';
import { rellenar, useIdioma } from '../../i18n/idioma';
import * as biblioteca from '../../lib/juegos/biblioteca';
import * as conectividad from '../../lib/conectividad';
import * as descargas from '../../lib/juegos/descargas';
import * as ejecucion from '../../lib/juegos/ejecucion';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { abrirExterno } from '../../lib/enlaces';
import { aTexto } from '../../lib/puente';
import * as comunidad from '../../lib/comunidad/area';
import { useTextos } from './textos';
import { direccionJugarWeb, instalarVersionJam, versionJamDe, volverALaUltima } from './version';

/** The library's jam panels for a game of a jam: its tag and the jam-version card. */
export default function PanelesJam({ juego }: { juego: EntradaCatalogo }) {
  const t = useTextos();
  const idioma = useIdioma();
  useSyncExternalStore(biblioteca.subscribe, biblioteca.installed);
  useSyncExternalStore(descargas.subscribe, descargas.list);
  const corre = useSyncExternalStore(ejecucion.subscribe, () => ejecucion.corriendo(juego.id));
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  const [trabajando, setTrabajando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const jam = juego.jam as { slug: string; nombre?: string; etiqueta?: string; puesto?: number } | null;
  if (!jam) return null;
  const pc = versionJamDe(juego);
  const web = versionJamDe(juego, 'web');
  const instalado = biblioteca.isInstalled(juego.id);
  const trabajo = descargas.get(juego.id);
  const activo = trabajo !== undefined && descargas.esActivo(trabajo);
  // Only the jam version's own download reads as downloading here; another job just disables it.
  const bajandoJam = activo && trabajo.versionFija === pc;
  const podio = typeof jam.puesto === 'number' && jam.puesto >= 1 && jam.puesto <= 3;
  const etiqueta =
    idioma === 'en'
      ? podio
        ? `🏆 #${jam.puesto} · ${jam.nombre ?? jam.slug}`
        : `${jam.nombre ?? jam.slug} entry`
      : (jam.etiqueta ?? jam.nombre ?? jam.slug);
  const hacer = async (f: () => Promise<void>) => {
    setTrabajando(true);
    setError(null);
    try {
      await f();
    } catch (e) {
      setError(aTexto(e));
    } finally {
      setTrabajando(false);
    }
  };
  const deshabilitado = trabajando || activo || corre || offline;
  const versiones = [pc && `${pc} (PC)`, web && `${web} (${t.navegador})`].filter(Boolean).join(' · ');
  return (
    <div className="jm-paneles">
      <button
        type="button"
        className={podio ? 'jm-etiqueta podio' : 'jm-etiqueta'}
        title={t.verJam}
        onClick={() => comunidad.navegacion()?.abrirJam(jam.slug)}
      >
        {etiqueta}
      </button>
      {(pc || web) && (
        <div className="jm-version glass">
          <p>
            <strong>{t.versionJam}</strong> ({t.laVotada}): {versiones}
          </p>
          {pc &&
            (instalado?.versionFija === pc ? (
              <>
                <p className="hint">{rellenar(t.tenesInstalada, { v: pc })}</p>
                <button
                  type="button"
                  className="btn-play"
                  disabled={deshabilitado}
                  title={corre ? t.cerrarPrimero : undefined}
                  onClick={() => void hacer(() => volverALaUltima(juego))}
                >
                  {t.volverUltima}
                </button>
              </>
            ) : (
              <button
                type="button"
                className="btn-play jm-instalar-version"
                disabled={deshabilitado}
                title={corre ? t.cerrarPrimero : undefined}
                onClick={() => void hacer(() => instalarVersionJam(juego))}
              >
                {bajandoJam ? t.descargando : rellenar(t.instalarJam, { v: pc })}
              </button>
            ))}
          {web && (
            <button type="button" className="btn-web" disabled={offline} onClick={() => abrirExterno(direccionJugarWeb(juego.id, web, idioma === 'en'))}>
              {rellenar(t.jugarJamWeb, { w: web })}
            </button>
          )}
          {error && <p className="fo-error">{error}</p>}
        </div>
      )}
    </div>
  );
}
