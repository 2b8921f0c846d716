import { Aislado } from '../../componentes/ConNombres';
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import QRCode from 'qrcode';
import { crearTablaPorPantalla, rellenar } from '../../i18n/idioma';
import { fechaHora, region } from '../../i18n/formatos';
import * as conectividad from '../../lib/conectividad';
import { copiarTexto } from '../../lib/enlaces';
import { aTexto } from '../../lib/puente';
import { useTarea } from '../../lib/tarea';
import { seguridad, type DatosAlta, type EstadoSeguridad } from './seguridad';
import { TEXTOS_SEGURIDAD } from './textosSeguridad';
import { agruparSecreto, recortarRecuperacion, soloDigitos, textoCodigosRecuperacion } from './validacion';

const useTx = crearTablaPorPantalla(TEXTOS_SEGURIDAD);
type Tx = (typeof TEXTOS_SEGURIDAD)['es'];


const pais = (tx: Tx, codigo: string) => (codigo ? region(codigo) : tx.paisDesconocido);

export function TarjetaSeguridad() {
  const tx = useTx();
  const offline = useSyncExternalStore(conectividad.subscribe, conectividad.estaOffline);
  const [estado, setEstado] = useState<EstadoSeguridad | null>(null);
  const [errorCarga, setErrorCarga] = useState('');

  const cargar = useCallback(async () => {
    setErrorCarga('');
    try {
      setEstado(await seguridad.estado());
    } catch (e) {
      setErrorCarga(aTexto(e));
    }
  }, []);

  useEffect(() => {
    if (!conectividad.estaOffline()) void cargar();
    return conectividad.alVolver(() => cargar());
  }, [cargar]);

  return (
    <section className="set-card glass seg-card">
      <h3>{tx.titulo}</h3>
      {offline ? (
        <p className="hint">{tx.necesitaConexion}</p>
      ) : errorCarga ? (
        <div className="auth-error">{errorCarga}</div>
      ) : !estado ? (
        <p className="hint">{tx.cargando}</p>
      ) : (
        <>
          {(estado.disponible || estado.dosPasos.activa) && (
            <>
              <h4>{tx.dosPasos}</h4>
              {estado.dosPasos.activa ? (
                <Gestion tx={tx} estado={estado} recargar={cargar} />
              ) : (
                <Alta tx={tx} disponible={estado.disponible} recargar={cargar} />
              )}
            </>
          )}
          <h4>{tx.inicios}</h4>
          {estado.inicios.length === 0 ? (
            <p className="hint">{tx.sinRegistros}</p>
          ) : (
            <ul className="seg-lista">
              {estado.inicios.map((i, n) => (
                <li key={n}>
                  <b>{i.dispositivo}</b> · {pais(tx, i.pais)} · {fechaHora(i.fecha)} (
                  {tx.metodos[i.metodo] ?? i.metodo})
                </li>
              ))}
            </ul>
          )}
          <p className="hint">{tx.pistaInicios}</p>
        </>
      )}
    </section>
  );
}

function CodigosRecuperacion({ tx, codigos, alTerminar }: { tx: Tx; codigos: string[]; alTerminar: () => void }) {
  const [copiados, setCopiados] = useState(false);
  const [guardados, setGuardados] = useState(false);
  return (
    <div className="seg-codigos">
      <p>
        <b>{tx.listo}</b>
      </p>
      <p className="hint">{tx.guardaCodigos}</p>
      <ul className="seg-codigos-lista">
        {codigos.map((c) => (
          <li key={c}>{c}</li>
        ))}
      </ul>
      <button
        type="button"
        className="btn-play"
        onClick={() =>
          copiarTexto(textoCodigosRecuperacion(codigos)).then(
            () => setCopiados(true),
            () => setCopiados(false),
          )
        }
      >
        {copiados ? tx.copiados : tx.copiar}
      </button>
      <label className="auth-check">
        <input type="checkbox" checked={guardados} onChange={(e) => setGuardados(e.target.checked)} />
        <span>{tx.yaGuarde}</span>
      </label>
      <button type="button" className="btn-play" disabled={!guardados} onClick={alTerminar}>
        {tx.terminar}
      </button>
    </div>
  );
}

function CodigoQr({ tx, uri }: { tx: Tx; uri: string }) {
  const [svg, setSvg] = useState('');
  useEffect(() => {
    let vivo = true;
    QRCode.toString(uri, {
      type: 'svg',
      margin: 1,
      errorCorrectionLevel: 'M',
      color: { dark: '#0b1220', light: '#ffffff' },
    }).then(
      (s) => vivo && setSvg(s),
      () => vivo && setSvg(''),
    );
    return () => {
      vivo = false;
    };
  }, [uri]);
  if (!svg) return null;
  // The SVG comes from the QR library, not from the server.
  return <div className="seg-qr" role="img" aria-label={tx.qr} dangerouslySetInnerHTML={{ __html: svg }} />;
}

function Alta({ tx, disponible, recargar }: { tx: Tx; disponible: boolean; recargar: () => void }) {
  const [paso, setPaso] = useState<'inicio' | 'clave' | 'qr' | 'codigos'>('inicio');
  const [password, setPassword] = useState('');
  const [datos, setDatos] = useState<DatosAlta | null>(null);
  const [codigo, setCodigo] = useState('');
  const [codigos, setCodigos] = useState<string[]>([]);
  const { ocupado, error, correr } = useTarea();

  if (!disponible) return <p className="hint">{tx.noDisponible}</p>;
  if (paso === 'codigos') {
    return (
      <CodigosRecuperacion
        tx={tx}
        codigos={codigos}
        alTerminar={() => {
          setPaso('inicio');
          recargar();
        }}
      />
    );
  }
  return (
    <div className="seg-alta">
      <p className="hint">{tx.pistaAlta}</p>
      {paso === 'inicio' && (
        <button type="button" className="btn-play" onClick={() => setPaso('clave')}>
          {tx.activar}
        </button>
      )}
      {paso === 'clave' && (
        <form
          className="seg-form"
          onSubmit={(e) => {
            e.preventDefault();
            void correr(async () => {
              const d = await seguridad.iniciar(password);
              setPassword('');
              setDatos(d);
              setPaso('qr');
            });
          }}
        >
          <label>
            <span>{tx.tuContrasena}</span>
            <input
              className="field"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          <button type="submit" className="btn-play" disabled={ocupado || !password}>
            {tx.continuar}
          </button>
        </form>
      )}
      {paso === 'qr' && datos && (
        <form
          className="seg-form"
          onSubmit={(e) => {
            e.preventDefault();
            void correr(async () => {
              const r = await seguridad.confirmar(codigo);
              setCodigos(r.codigosRecuperacion ?? []);
              setPaso('codigos');
            });
          }}
        >
          <ol className="seg-pasos">
            <li>{tx.paso1}</li>
            <li>{tx.paso2}</li>
            <li>{tx.paso3}</li>
          </ol>
          <CodigoQr tx={tx} uri={datos.uri} />
          <p className="hint">
            {tx.aMano}
            <span className="seg-secreto">{agruparSecreto(datos.secreto)}</span>
          </p>
          <label>
            <span>{tx.codigoApp}</span>
            <input
              className="field"
              inputMode="numeric"
              autoComplete="one-time-code"
              placeholder="123456"
              value={codigo}
              onChange={(e) => setCodigo(soloDigitos(e.target.value))}
            />
          </label>
          <button type="submit" className="btn-play" disabled={ocupado || codigo.length !== 6}>
            {tx.activarBoton}
          </button>
          <p className="hint">{tx.qrVence}</p>
        </form>
      )}
      {error && <div className="auth-error">{error}</div>}
    </div>
  );
}

function Gestion({ tx, estado, recargar }: { tx: Tx; estado: EstadoSeguridad; recargar: () => void }) {
  const [form, setForm] = useState<null | 'generar' | 'desactivar'>(null);
  const [password, setPassword] = useState('');
  const [codigo, setCodigo] = useState('');
  const [conRecuperacion, setConRecuperacion] = useState(false);
  const [codigos, setCodigos] = useState<string[] | null>(null);
  const { ocupado, error, correr } = useTarea();
  const restantes = estado.dosPasos.codigosRestantes ?? 0;

  const cerrar = () => {
    setForm(null);
    setPassword('');
    setCodigo('');
    setConRecuperacion(false);
  };

  const olvidar = (id?: string) =>
    void correr(async () => {
      if (id) await seguridad.olvidarDispositivo(id);
      else await seguridad.olvidarTodos();
      recargar();
    });

  if (codigos) {
    return (
      <CodigosRecuperacion
        tx={tx}
        codigos={codigos}
        alTerminar={() => {
          setCodigos(null);
          cerrar();
          recargar();
        }}
      />
    );
  }

  return (
    <div className="seg-gestion">
      <p>
        {tx.activaDesde} {estado.dosPasos.activadaEn ? fechaHora(estado.dosPasos.activadaEn) : '—'}
      </p>
      <p>
        {rellenar(tx.quedan, { n: restantes })}
        {restantes <= 3 ? ` ${tx.conviene}` : ''}
      </p>
      {form === null ? (
        <div className="seg-botones">
          <button type="button" className="btn-play" onClick={() => setForm('generar')}>
            {tx.generarNuevos}
          </button>
          <button type="button" className="btn-play danger" onClick={() => setForm('desactivar')}>
            {tx.desactivar}
          </button>
        </div>
      ) : (
        <form
          className="seg-form"
          onSubmit={(e) => {
            e.preventDefault();
            void correr(async () => {
              if (form === 'generar') {
                const r = await seguridad.nuevosCodigos(password, codigo);
                setCodigos(r.codigosRecuperacion ?? []);
              } else {
                await seguridad.desactivar(
                  password,
                  conRecuperacion ? { recuperacion: codigo.trim() } : { codigo },
                );
                cerrar();
                recargar();
              }
            });
          }}
        >
          <p className="hint">{form === 'generar' ? tx.pistaGenerar : tx.pistaDesactivar}</p>
          <label>
            <span>{tx.tuContrasena}</span>
            <input
              className="field"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          <label>
            <span>{conRecuperacion ? tx.codigoRecuperacion : tx.codigoApp}</span>
            <input
              className="field"
              inputMode={conRecuperacion ? 'text' : 'numeric'}
              value={codigo}
              onChange={(e) =>
                setCodigo(conRecuperacion ? recortarRecuperacion(e.target.value) : soloDigitos(e.target.value))
              }
            />
          </label>
          {form === 'desactivar' && (
            <button
              type="button"
              className="link-btn"
              onClick={() => {
                setConRecuperacion(!conRecuperacion);
                setCodigo('');
              }}
            >
              {conRecuperacion ? tx.usarApp : tx.sinCelular}
            </button>
          )}
          <div className="seg-botones">
            <button type="submit" className="btn-play" disabled={ocupado || !password || !codigo.trim()}>
              {form === 'generar' ? tx.generar : tx.desactivar}
            </button>
            <button type="button" className="btn-play btn-no" onClick={cerrar}>
              {tx.cancelar}
            </button>
          </div>
        </form>
      )}
      <h4>{tx.dispositivos}</h4>
      {estado.dispositivosConfianza.length === 0 ? (
        <p className="hint">{tx.ninguno}</p>
      ) : (
        <>
          <ul className="seg-lista">
            {estado.dispositivosConfianza.map((d) => (
              <li key={d.id}>
                <b>
                  <Aislado texto={d.nombre} />
                </b>{' '}
                · {pais(tx, d.pais)} · {tx.vence} {fechaHora(d.venceEn)}{' '}
                <button type="button" className="link-btn" onClick={() => olvidar(d.id)}>
                  {tx.olvidar}
                </button>
              </li>
            ))}
          </ul>
          <button type="button" className="btn-play" onClick={() => olvidar()}>
            {tx.olvidarTodos}
          </button>
        </>
      )}
      {error && <div className="auth-error">{error}</div>}
    </div>
  );
}
