// The library's dialogs; loaded with the first one opened.
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { Dialogo } from '../../componentes/Dialogo';
import { fechaInstalacion, tamano } from '../../i18n/formatos';
import { rellenar } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import type { EntradaCatalogo, InstalledGame } from '../../lib/juegos/tipos';
import * as instalacion from './instalacion';

/** Size on disk as the shell reports it; the catalogue size when it cannot tell. */
function useTamanoEnDisco(juego: EntradaCatalogo, instalado: InstalledGame): string | null {
  const [texto, setTexto] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    setTexto(null);
    void instalacion.tamano(instalado).then((n) => {
      if (vivo) setTexto(tamano(n ?? juego.sizeBytes));
    });
    return () => {
      vivo = false;
    };
  }, [juego.sizeBytes, instalado]);
  return texto;
}

export function DialogoVerificacion({ titulo }: { titulo: (gameId: string) => string }) {
  const t = useT();
  const v = useSyncExternalStore(instalacion.subscribe, instalacion.verificacion);
  if (!v) return null;
  const trabajando = v.fase === 'verificando';
  const cerrar = () => {
    if (!trabajando) instalacion.cerrarVerificacion();
  };
  return (
    <Dialogo
      titulo={`${t.verifyFiles}: ${titulo(v.gameId)}`}
      alCerrar={cerrar}
      acciones={
        !trabajando && (
          <button type="button" className="btn-play" onClick={cerrar}>
            {t.close}
          </button>
        )
      }
    >
      <div className="lib-verif" data-fase={v.fase}>
        {v.fase === 'verificando' && (
          <>
            <p>{t.verifyChecking}</p>
            {v.total > 0 && <span className="lib-verif-cuenta">{`${v.hechos} / ${v.total}`}</span>}
            <div className={v.total > 0 ? 'bar' : 'bar live'}>
              <i style={{ width: v.total > 0 ? `${(v.hechos / v.total) * 100}%` : '100%' }} />
            </div>
          </>
        )}
        {v.fase === 'reparando' && <p>{rellenar(t.verifyRepairing, { n: v.malos.length })}</p>}
        {v.fase === 'listo' && (
          <p className="lib-verif-ok">{v.malos.length ? rellenar(t.verifyRepaired, { n: v.malos.length }) : t.verifyOk}</p>
        )}
        {v.fase === 'error' && (
          <p className="review-rojo">
            {t.verifyFailed} {v.mensaje}
          </p>
        )}
      </div>
    </Dialogo>
  );
}

interface PropsDesinstalar {
  juego: EntradaCatalogo;
  instalado: InstalledGame;
  alCerrar: () => void;
  /** Runs the uninstall through the view's action wrapper (its failure lands in the hero). */
  ejecutar: (borrarPartidas: boolean) => Promise<void>;
}

export function DialogoDesinstalar({ juego, instalado, alCerrar, ejecutar }: PropsDesinstalar) {
  const t = useT();
  const tam = useTamanoEnDisco(juego, instalado);
  const [partidas, setPartidas] = useState(false);
  const [trabajando, setTrabajando] = useState(false);
  const cerrar = () => {
    if (!trabajando) alCerrar();
  };
  return (
    <Dialogo
      titulo={`${t.uninstall} ${juego.title}`}
      alCerrar={cerrar}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" disabled={trabajando} onClick={cerrar}>
            {t.cancel}
          </button>
          <button
            type="button"
            className="btn-play danger lib-desinstalar"
            disabled={trabajando}
            onClick={async () => {
              setTrabajando(true);
              try {
                await ejecutar(partidas);
              } finally {
                alCerrar();
              }
            }}
          >
            {trabajando ? t.uninstalling : t.uninstall}
          </button>
        </>
      }
    >
      <p>{rellenar(t.uninstallWillDelete, { tamano: tam ?? t.calculating })}</p>
      <code className="lib-ruta">{instalado.installDir}</code>
      {instalado.savesDir ? (
        <label className="lib-check">
          <input
            type="checkbox"
            checked={partidas}
            disabled={trabajando}
            onChange={(e) => setPartidas(e.currentTarget.checked)}
          />
          <span>
            {t.deleteSavesToo}
            <code className="lib-ruta">{instalado.savesDir}</code>
          </span>
        </label>
      ) : (
        <p className="hint">{t.noSavesFolder}</p>
      )}
      <p className="hint">{t.uninstallStaysInLibrary}</p>
    </Dialogo>
  );
}

interface PropsPropiedades {
  juego: EntradaCatalogo;
  instalado: InstalledGame;
  alCerrar: () => void;
}

export function DialogoPropiedades({ juego, instalado, alCerrar }: PropsPropiedades) {
  const t = useT();
  const tam = useTamanoEnDisco(juego, instalado);
  const otraVersion = !!juego.version && juego.version !== instalado.version;
  const filas: [string, ReactNode][] = [
    [t.installedVersion, instalado.version || '—'],
    [t.availableVersion, `${juego.version || '—'}${otraVersion ? ` (${t.updateAvailable})` : ''}`],
    [t.sizeOnDisk, tam ?? t.calculating],
    [
      t.installFolder,
      <>
        <code className="lib-ruta">{instalado.installDir}</code>
        <button
          type="button"
          className="link-btn"
          onClick={() => {
            instalacion.abrirCarpeta(instalado).catch(() => {});
          }}
        >
          {t.openFolder}
        </button>
      </>,
    ],
    [t.installedOn, fechaInstalacion(instalado.installedAt)],
  ];
  if (instalado.savesDir) filas.push([t.savesFolder, <code className="lib-ruta">{instalado.savesDir}</code>]);
  return (
    <Dialogo
      titulo={`${t.properties}: ${juego.title}`}
      alCerrar={alCerrar}
      acciones={
        <button type="button" className="btn-play" onClick={alCerrar}>
          {t.close}
        </button>
      }
    >
      <dl className="lib-props">
        {filas.map(([k, v]) => (
          <div key={k}>
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
    </Dialogo>
  );
}
