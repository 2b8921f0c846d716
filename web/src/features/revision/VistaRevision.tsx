import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { Pause } from 'lucide-react';
import { tamano } from '../../i18n/formatos';
import { useT } from '../../i18n/tabla';
import { elegir } from '../../i18n/idioma';
import * as descargas from '../../lib/juegos/descargas';
import { aTexto } from '../../lib/puente';
import * as revision from './almacen';
import type { Envio, PruebaInstalada } from './almacen';
import { etiquetaEscaneo, selloResuelto } from './textos';

export default function VistaRevision() {
  const t = useT();
  useSyncExternalStore(revision.subscribe, revision.listaInstalados);
  useSyncExternalStore(revision.subscribe, revision.enMarchaAhora);
  useSyncExternalStore(descargas.subscribe, descargas.list);
  const [envios, setEnvios] = useState<Envio[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [estados, setEstados] = useState<Record<string, string>>({});
  const [confirmar, setConfirmar] = useState<string | null>(null);

  const cargar = useCallback(async () => {
    try {
      const lista = await revision.lista();
      setEnvios(lista);
      setError(null);
      const ids = new Set(lista.map((e) => e.id));
      const fuera = revision.listaInstalados().filter((p) => !ids.has(p.envioId));
      const pares = await Promise.all(fuera.map(async (p) => [p.envioId, await revision.estadoDe(p.envioId)] as const));
      setEstados(Object.fromEntries(pares));
    } catch (e) {
      setEnvios(null);
      setError(`${t.reviewLoadError} ${aTexto(e)}`);
    }
  }, [t.reviewLoadError]);

  useEffect(() => {
    void cargar();
    // The language is read when the list arrives; a new language does not ask again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const accion = (f: () => Promise<unknown>) => {
    setError(null);
    f().catch((e) => setError(aTexto(e)));
  };

  const instalados = revision.listaInstalados();
  const ids = new Set((envios ?? []).map((e) => e.id));
  const resueltos = envios === null ? [] : instalados.filter((p) => !ids.has(p.envioId));

  return (
    <div className="vista vista-revision review-wrap scroll" data-vista-actual="revision">
      <div className="section-head">
        <h2>{t.review}</h2>
      </div>
      <p className="hint">{t.reviewHint}</p>
      {error && (
        <p className="review-error" role="alert">
          {error}
        </p>
      )}
      {envios === null ? (
        !error && <p className="empty review-cargando">{elegir('Cargando builds…', 'Loading builds…')}</p>
      ) : envios.length === 0 ? (
        <p className="empty">{t.reviewEmpty}</p>
      ) : null}
      <div className="review-lista">
        {(envios ?? []).map((e) => (
          <TarjetaEnvio
            key={e.id}
            envio={e}
            instalado={revision.instaladoDe(e.id)}
            confirmando={confirmar === e.id}
            setConfirmar={setConfirmar}
            accion={accion}
          />
        ))}
      </div>
      {resueltos.length > 0 && (
        <>
          <h3 className="review-subtitulo">{t.reviewDone}</h3>
          <p className="hint">{t.reviewDoneHint}</p>
          <div className="review-lista">
            {resueltos.map((p) => (
              <TarjetaResuelta key={p.envioId} prueba={p} estado={estados[p.envioId]} accion={accion} />
            ))}
          </div>
        </>
      )}
    </div>
  );
}

function Sello({ estado }: { estado: string }) {
  const t = useT();
  const [clase, texto] =
    estado === 'aprobado'
      ? ['aprobado', t.sealApproved]
      : estado === 'bloqueado'
        ? ['bloqueado', t.sealBlocked]
        : ['revision', t.sealUnderReview];
  return <span className={`review-sello review-sello-${clase}`}>{texto}</span>;
}

function Dato({ etiqueta, children }: { etiqueta: string; children: React.ReactNode }) {
  return (
    <div className="review-dato">
      <span>{etiqueta}</span>
      <b>{children}</b>
    </div>
  );
}

interface PropsTarjeta {
  envio: Envio;
  instalado: PruebaInstalada | undefined;
  confirmando: boolean;
  setConfirmar: (id: string | null) => void;
  accion: (f: () => Promise<unknown>) => void;
}

function TarjetaEnvio({ envio: e, instalado, confirmando, setConfirmar, accion }: PropsTarjeta) {
  const t = useT();
  const trabajo = descargas.get(revision.idTrabajo(e.id));
  const corriendo = revision.corriendo(e.id);
  const riesgo = revision.textoRiesgo(e);
  const escaneo = etiquetaEscaneo(e.escaneo, t);

  const instalar = () => {
    if (riesgo && !confirmando) {
      setConfirmar(e.id);
      return;
    }
    setConfirmar(null);
    accion(() => revision.instalar(e));
  };

  let botones: React.ReactNode;
  if (trabajo && trabajo.phase !== 'done') {
    const id = trabajo.gameId;
    if (trabajo.phase === 'paused' || trabajo.phase === 'error') {
      botones = (
        <button type="button" className="btn-install" onClick={() => accion(() => descargas.resume(id))}>
          {trabajo.phase === 'paused' ? t.resume : t.retry}
        </button>
      );
    } else if (descargas.esActivo(trabajo) && trabajo.phase !== 'verifying') {
      botones = (
        <button type="button" className="btn-install busy" title={t.pause} onClick={() => accion(() => descargas.pause(id))}>
          <Pause size={16} aria-hidden /> {Math.floor(descargas.porcentaje(trabajo))}%
        </button>
      );
    } else {
      botones = (
        <button type="button" className="btn-install busy" disabled>
          {descargas.textoEstado(trabajo)}
        </button>
      );
    }
  } else if (instalado) {
    botones = (
      <>
        <button type="button" className="btn-install" disabled={corriendo} onClick={() => accion(() => revision.jugar(e.id))}>
          {corriendo ? t.playing : t.playTest}
        </button>
        <button type="button" className="btn-play" disabled={corriendo} onClick={() => accion(() => revision.desinstalar(e.id))}>
          {t.uninstallTest}
        </button>
      </>
    );
  } else {
    // A build the scan flagged is no primary action: it is installed only after the warning.
    botones = (
      <button type="button" className={riesgo ? 'btn-play danger' : 'btn-install'} onClick={instalar}>
        {t.installTest}
      </button>
    );
  }

  return (
    <article className="review-card glass" data-envio={e.id}>
      <div className="review-detalles">
        <Sello estado={e.estado} />
        <h3>{e.nombre}</h3>
        <div className="review-datos">
          <Dato etiqueta={t.studio}>{e.estudio || '—'}</Dato>
          <Dato etiqueta={t.version}>{e.version}</Dato>
          <Dato etiqueta={t.size}>{tamano(e.totalSize ?? 0)}</Dato>
          <Dato etiqueta={t.scan}>
            <span style={{ color: escaneo.color }}>{escaneo.texto}</span>
          </Dato>
        </div>
        {instalado && <p className="hint">{instalado.savesDir ? t.savesSwapped : t.savesInGame}</p>}
        {trabajo?.phase === 'error' && trabajo.error && <p className="review-rojo">{trabajo.error}</p>}
      </div>
      <div className="review-acciones">{botones}</div>
      {confirmando && riesgo && (
        <div className="review-riesgo" role="alertdialog" aria-label={t.riskTitle}>
          <b>{t.riskTitle}</b>
          <p>{riesgo}</p>
          <div className="review-riesgo-botones">
            <button type="button" className="btn-install review-peligro" onClick={instalar}>
              {t.installAnyway}
            </button>
            <button type="button" className="btn-play" onClick={() => setConfirmar(null)}>
              {t.cancel}
            </button>
          </div>
        </div>
      )}
    </article>
  );
}

function TarjetaResuelta({
  prueba: p,
  estado,
  accion,
}: {
  prueba: PruebaInstalada;
  estado: string | undefined;
  accion: (f: () => Promise<unknown>) => void;
}) {
  const t = useT();
  const corriendo = revision.corriendo(p.envioId);
  return (
    <article className="review-card glass review-resuelta" data-envio={p.envioId}>
      <div className="review-detalles">
        <span className="review-sello review-sello-resuelto">{selloResuelto(estado ?? 'desconocido', t)}</span>
        <h3>{p.nombre}</h3>
        <div className="review-datos">
          <Dato etiqueta={t.studio}>{p.estudio || '—'}</Dato>
          <Dato etiqueta={t.version}>{p.version}</Dato>
        </div>
      </div>
      <div className="review-acciones">
        <button type="button" className="btn-play" disabled={corriendo} onClick={() => accion(() => revision.desinstalar(p.envioId))}>
          {t.deleteTest}
        </button>
      </div>
    </article>
  );
}
