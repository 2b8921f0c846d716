// The cards about this computer: folder, download limit, language, general, phones, Windows-only
// overlay and captures.
import { Aislado } from '../../componentes/ConNombres';
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { locale } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import * as ajustes from '../../lib/ajustes';
import { abrirCarpeta } from '../../lib/capturas/almacen';
import { aTexto, enShell, invoke } from '../../lib/puente';
import * as pc from '../remoto';
import { Casilla, Chips, Falla, Tarjeta, useTarea } from './comunes';
import {
  aceleradorDeTecla,
  guardarAtajoCaptura,
  guardarAtajoOverlay,
  LIMITES_MBS,
  POSICIONES,
} from './logica';
import { enviarAjustesNativos } from './lanzador';
import { useTextosAjustes } from './textos';

const leer = ajustes.leer;
const guardar = (parcial: Partial<ajustes.Ajustes>, nativos = false) => {
  ajustes.update(parcial);
  if (nativos) void enviarAjustesNativos();
};

export function TarjetaCarpeta() {
  const t = useT();
  const guardada = leer('installDir');
  const [carpeta, setCarpeta] = useState('');
  // Why the shell has no folder to offer (say, a home folder whose name is not UTF-8).
  const [sinCarpeta, setSinCarpeta] = useState('');
  const { error, correr } = useTarea();
  useEffect(() => {
    let vivo = true;
    ajustes.installDir().then(
      (c) => {
        if (!vivo) return;
        setCarpeta(c);
        setSinCarpeta('');
      },
      (e) => {
        if (!vivo) return;
        setCarpeta('');
        setSinCarpeta(aTexto(e));
      },
    );
    return () => {
      vivo = false;
    };
  }, [guardada]);
  const shell = enShell();
  return (
    <Tarjeta titulo={t.installFolder} id="carpeta">
      <div className="folder-row">
        <input className="field" readOnly value={carpeta} aria-label={t.installFolder} />
        <button type="button" className="btn-play" disabled={!shell} onClick={() => void correr(async () => void (await ajustes.pickInstallDir()))}>
          {t.change}
        </button>
      </div>
      <p className="hint">{shell ? t.folderHint : t.folderBrowserOnly}</p>
      <Falla texto={error || sinCarpeta} />
    </Tarjeta>
  );
}

export function TarjetaLimite() {
  const t = useT();
  return (
    <Tarjeta titulo={t.downloadLimit} id="limite">
      <Chips
        opciones={LIMITES_MBS.map((n) => [n, n === 0 ? t.noLimit : `${n} MB/s`] as const)}
        valor={leer('speedLimitMBs') as (typeof LIMITES_MBS)[number]}
        alElegir={(n) => guardar({ speedLimitMBs: n })}
      />
    </Tarjeta>
  );
}

export function TarjetaIdioma() {
  const t = useT();
  return (
    <Tarjeta titulo={t.language} id="idioma">
      <Chips
        opciones={[
          ['es', 'Español'],
          ['en', 'English'],
        ]}
        valor={leer('language')}
        alElegir={(language) => guardar({ language })}
      />
    </Tarjeta>
  );
}

export function TarjetaGeneral() {
  const t = useT();
  const tx = useTextosAjustes();
  const shell = enShell();
  // Asked once per showing; null until the shell answered.
  const [auto, setAuto] = useState<boolean | null>(null);
  const { ocupado, error, correr } = useTarea();
  useEffect(() => {
    if (!shell) return;
    let vivo = true;
    invoke<boolean>('marco:autoarranque|activo').then(
      (v) => vivo && setAuto(v === true),
      () => vivo && setAuto(false),
    );
    return () => {
      vivo = false;
    };
  }, [shell]);
  const cambiarAuto = (activar: boolean) =>
    correr(async () => {
      try {
        await invoke(activar ? 'marco:autoarranque|activar' : 'marco:autoarranque|desactivar');
      } finally {
        // What the shell holds now, whether the change worked or not.
        setAuto(await invoke<boolean>('marco:autoarranque|activo').then((v) => v === true, () => auto === true));
      }
      await enviarAjustesNativos();
    });
  return (
    <Tarjeta titulo={t.general} id="general">
      <h4>{t.onClose}</h4>
      <Chips
        opciones={[
          ['bandeja', t.closeToTray],
          ['salir', t.closeExit],
        ]}
        valor={leer('alCerrar')}
        alElegir={(alCerrar) => guardar({ alCerrar }, true)}
      />
      <Casilla
        texto={t.startWithWindows}
        marcada={auto === true}
        deshabilitada={!shell || auto === null || ocupado}
        alCambiar={(v) => void cambiarAuto(v)}
      />
      <Falla texto={error} />
      <Casilla
        texto={t.startMinimized}
        marcada={leer('iniciarMinimizado')}
        deshabilitada={auto !== true}
        alCambiar={(iniciarMinimizado) => guardar({ iniciarMinimizado }, true)}
      />
      <Casilla
        texto={tx.autoActualizar}
        marcada={leer('autoActualizarJuegos')}
        alCambiar={(autoActualizarJuegos) => guardar({ autoActualizarJuegos }, true)}
      />
    </Tarjeta>
  );
}

export function TarjetaCelulares() {
  const tx = useTextosAjustes();
  const lista = useSyncExternalStore(pc.subscribe, () => JSON.stringify(pc.celulares()));
  const celulares = JSON.parse(lista) as pc.Celular[];
  const modo = leer('instalacionesCelular');
  const explicacion = { sin_preguntar: tx.expSinPreguntar, preguntar: tx.expPreguntar, desactivado: tx.expDesactivado }[modo];
  const tag = locale();
  return (
    <Tarjeta titulo={tx.celulares} id="celulares" clase="celular">
      <p className="hint">{tx.celularesHint}</p>
      <Chips
        opciones={[
          ['sin_preguntar', tx.sinPreguntar],
          ['preguntar', tx.preguntar],
          ['desactivado', tx.desactivado],
        ]}
        valor={modo}
        alElegir={(instalacionesCelular) => guardar({ instalacionesCelular })}
      />
      <p className="muted-note">{explicacion}</p>
      <h4>{tx.vinculados}</h4>
      {celulares.length === 0 ? (
        <p className="hint">{tx.ninguno}</p>
      ) : (
        <ul className="celulares-lista">
          {celulares.map((c) => (
            <li key={c.id} className="celulares-fila">
              <span>
                <b>
                  <Aislado texto={c.nombre} />
                </b>{' '}
                <small>{tx.desde + new Date(c.desde).toLocaleDateString(tag)}</small>
              </span>
              <button type="button" className="btn-play btn-no" onClick={() => pc.quitar(c.id)}>
                {tx.quitar}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Tarjeta>
  );
}

/** A key button that waits for a combination; Escape or losing the focus stops waiting. */
function BotonAtajo({
  valor,
  esperando,
  textoEspera,
  deshabilitado,
  alEsperar,
  alElegir,
}: {
  valor: string;
  esperando: boolean;
  textoEspera: string;
  deshabilitado?: boolean;
  alEsperar: (v: boolean) => void;
  alElegir: (atajo: string) => void;
}) {
  const ref = useRef<HTMLButtonElement>(null);
  return (
    <button
      ref={ref}
      type="button"
      className={esperando ? 'ig-tecla esperando' : 'ig-tecla'}
      disabled={deshabilitado}
      onClick={() => alEsperar(true)}
      onBlur={() => alEsperar(false)}
      onKeyDown={(e) => {
        if (!esperando) return;
        e.preventDefault();
        if (e.key === 'Escape') return alEsperar(false);
        const a = aceleradorDeTecla(e);
        if (!a) return;
        alEsperar(false);
        alElegir(a);
      }}
    >
      {esperando ? textoEspera : valor}
    </button>
  );
}

export function TarjetaEnJuego() {
  const t = useT();
  const [esperando, setEsperando] = useState(false);
  const [aviso, setAviso] = useState('');
  const { error, correr } = useTarea();
  const activo = leer('overlayActivo');
  const avisos = leer('overlayAvisos');
  const atajo = leer('overlayAtajo');
  const elegir = (a: string) =>
    correr(async () => {
      setAviso('');
      await guardarAtajoOverlay(a);
      setAviso(t.shortcutSaved.replace('{a}', a));
    });
  return (
    <Tarjeta titulo={t.inGame} id="en-juego">
      <Casilla texto={t.overlayEnable} marcada={activo} alCambiar={(overlayActivo) => guardar({ overlayActivo }, true)} />
      <p className="hint">{t.overlayHint}</p>
      <div className="ig-fila">
        <span>{t.overlayShortcut}</span>
        <BotonAtajo
          valor={atajo}
          esperando={esperando}
          textoEspera={t.pressKeys}
          deshabilitado={!activo}
          alEsperar={setEsperando}
          alElegir={(a) => void elegir(a)}
        />
        {atajo !== 'Shift+F7' && (
          <button type="button" className="link-btn" onClick={() => void elegir('Shift+F7')}>
            {t.restoreDefault}
          </button>
        )}
      </div>
      {aviso && <p className="hint">{aviso}</p>}
      <Falla texto={error} />
      <Casilla texto={t.overlayToasts} marcada={avisos} deshabilitada={!activo} alCambiar={(overlayAvisos) => guardar({ overlayAvisos })} />
      <h4>{t.toastPosition}</h4>
      <Chips
        opciones={POSICIONES.map((p) => [p, t[`pos_${p.replace(/-/g, '_')}` as 'pos_arriba_derecha']] as const)}
        valor={leer('overlayPosicion')}
        deshabilitado={!activo || !avisos}
        alElegir={(overlayPosicion) => guardar({ overlayPosicion })}
      />
      <p className="hint">{t.exclusiveHint}</p>
    </Tarjeta>
  );
}

export function TarjetaCapturas() {
  const tx = useTextosAjustes();
  const [esperando, setEsperando] = useState(false);
  const [aviso, setAviso] = useState('');
  const { error, correr } = useTarea();
  const a = ajustes.get();
  const atajo = typeof a.capturaAtajo === 'string' ? a.capturaAtajo : 'F12';
  const elegir = (n: string) =>
    correr(async () => {
      setAviso('');
      setAviso(await guardarAtajoCaptura(n, { guardado: tx.atajoGuardado, ninguno: tx.sinAtajo, choca: tx.atajoChoca }));
    });
  return (
    <Tarjeta titulo={tx.capturas} id="capturas">
      <p className="hint">{tx.capturasHint}</p>
      <div className="ig-fila">
        <span>{tx.atajoCaptura}</span>
        <BotonAtajo
          valor={atajo || '—'}
          esperando={esperando}
          textoEspera={tx.apretaTeclas}
          alEsperar={setEsperando}
          alElegir={(n) => void elegir(n)}
        />
        {atajo !== 'F12' && (
          <button type="button" className="link-btn" onClick={() => void elegir('F12')}>
            {tx.volverF12}
          </button>
        )}
        {atajo && (
          <button type="button" className="link-btn" onClick={() => void elegir('')}>
            {tx.sinAtajo}
          </button>
        )}
      </div>
      {aviso && <p className="hint">{aviso}</p>}
      <Falla texto={error} />
      <Casilla texto={tx.buffer} marcada={leer('clipsBuffer')} alCambiar={(clipsBuffer) => guardar({ clipsBuffer }, true)} />
      <p className="hint">{tx.bufferHint}</p>
      <button
        type="button"
        className="btn-play"
        onClick={() => void correr(async () => void (await abrirCarpeta()))}
      >
        {tx.abrirCapturas}
      </button>
    </Tarjeta>
  );
}
