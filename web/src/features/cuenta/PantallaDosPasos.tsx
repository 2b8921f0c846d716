import { useState, type FormEvent } from 'react';
import { BarraVentana } from '../../componentes/BarraVentana';
import { Marca } from '../../componentes/Marca';
import { useIdioma } from '../../i18n/idioma';
import { aTexto } from '../../lib/puente';
import { regionArrastre } from '../../lib/arrastre';
import { codigoPorEmail, verificarDosPasos } from './servicio';
import { codigoCompleto, recortarRecuperacion, soloDigitos, type MetodoDosPasos } from './validacion';

const TEXTOS = {
  es: {
    titulo: 'Verificación en dos pasos',
    pista: {
      app: 'Abrí tu app de autenticación (Tarvelan Games, Google Authenticator, Microsoft Authenticator o Authy) y escribí el código de 6 dígitos.',
      email: 'Escribí el código de 6 dígitos que te mandamos por email.',
      recuperacion: 'Escribí uno de tus códigos de recuperación (cada uno sirve una sola vez).',
    },
    codigo: 'Código',
    codigoRecuperacion: 'Código de recuperación',
    confiar: 'Confiar en esta PC durante 30 días',
    verificar: 'Verificar',
    usarApp: 'Usar el código de la app',
    usarRecuperacion: 'Usar un código de recuperación',
    porEmail: 'Mandame un código por email',
    volver: 'Volver',
  },
  en: {
    titulo: 'Two-step verification',
    pista: {
      app: 'Open your authenticator app (Tarvelan Games, Google Authenticator, Microsoft Authenticator or Authy) and enter the 6-digit code.',
      email: 'Enter the 6-digit code we emailed you.',
      recuperacion: 'Enter one of your recovery codes (each one works only once).',
    },
    codigo: 'Code',
    codigoRecuperacion: 'Recovery code',
    confiar: 'Trust this PC for 30 days',
    verificar: 'Verify',
    usarApp: 'Use the app code',
    usarRecuperacion: 'Use a recovery code',
    porEmail: 'Email me a code',
    volver: 'Back',
  },
};

export function PantallaDosPasos({ desafio, alVolver }: { desafio: string; alVolver: () => void }) {
  const tx = TEXTOS[useIdioma()];
  const [metodo, setMetodo] = useState<MetodoDosPasos>('app');
  const [codigo, setCodigo] = useState('');
  const [confiar, setConfiar] = useState(false);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [ocupado, setOcupado] = useState(false);

  const cambiarMetodo = (m: MetodoDosPasos) => {
    setMetodo(m);
    setCodigo('');
    setError('');
    setInfo('');
  };

  const enviar = async (e: FormEvent) => {
    e.preventDefault();
    if (!codigoCompleto(metodo, codigo)) return;
    setError('');
    setInfo('');
    setOcupado(true);
    try {
      const m =
        metodo === 'app'
          ? { codigo }
          : metodo === 'email'
            ? { codigoEmail: codigo }
            : { recuperacion: codigo.trim() };
      await verificarDosPasos(desafio, m, confiar);
    } catch (err) {
      setError(aTexto(err));
      setOcupado(false);
    }
  };

  const pedirPorEmail = async () => {
    setError('');
    setInfo('');
    setOcupado(true);
    try {
      const mensaje = await codigoPorEmail(desafio);
      cambiarMetodo('email');
      setInfo(mensaje);
    } catch (err) {
      setError(aTexto(err));
    } finally {
      setOcupado(false);
    }
  };

  const recuperacion = metodo === 'recuperacion';
  return (
    <div className="auth" {...regionArrastre}>
      <BarraVentana clase="winbar auth-winbar" />
      <form className="auth-card glass" onSubmit={enviar} noValidate>
        <Marca />
        <h2 className="auth-title">{tx.titulo}</h2>
        <p className="hint">{tx.pista[metodo]}</p>
        <label className="auth-field">
          <span>{recuperacion ? tx.codigoRecuperacion : tx.codigo}</span>
          <input
            key={metodo}
            className="field campo-codigo"
            name="codigo"
            autoComplete="one-time-code"
            autoFocus
            value={codigo}
            inputMode={recuperacion ? 'text' : 'numeric'}
            placeholder={recuperacion ? 'XXXXX-XXXXX' : '123456'}
            onChange={(e) => setCodigo(recuperacion ? recortarRecuperacion(e.target.value) : soloDigitos(e.target.value))}
          />
        </label>
        <label className="auth-check">
          <input type="checkbox" name="confiar" checked={confiar} onChange={(e) => setConfiar(e.target.checked)} />
          <span>{tx.confiar}</span>
        </label>
        {error && (
          <div className="auth-error" role="alert">
            {error}
          </div>
        )}
        {info && <div className="auth-info">{info}</div>}
        <button
          type="submit"
          className={ocupado ? 'btn-install auth-submit busy' : 'btn-install auth-submit'}
          disabled={ocupado || !codigoCompleto(metodo, codigo)}
        >
          {tx.verificar}
        </button>
        <div className="auth-links">
          {metodo !== 'app' && (
            <button type="button" className="link-btn" onClick={() => cambiarMetodo('app')}>
              {tx.usarApp}
            </button>
          )}
          {metodo !== 'recuperacion' && (
            <button type="button" className="link-btn" onClick={() => cambiarMetodo('recuperacion')}>
              {tx.usarRecuperacion}
            </button>
          )}
          <button type="button" className="link-btn" disabled={ocupado} onClick={pedirPorEmail}>
            {tx.porEmail}
          </button>
          <button type="button" className="link-btn" onClick={alVolver}>
            {tx.volver}
          </button>
        </div>
      </form>
    </div>
  );
}
