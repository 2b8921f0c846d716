import { useState, type FormEvent } from 'react';
import { BarraVentana } from '../../componentes/BarraVentana';
import { Marca } from '../../componentes/Marca';
import { useT } from '../../i18n/tabla';
import { PORTAL } from '../../lib/config';
import { abrirExterno } from '../../lib/enlaces';
import { aTexto } from '../../lib/puente';
import { regionArrastre } from '../../lib/arrastre';
import { DesafioDosPasos, forgotPassword, login, register } from './servicio';
import { PantallaDosPasos } from './PantallaDosPasos';

type Modo = 'login' | 'register' | 'forgot';

export function PantallaCuenta() {
  const t = useT();
  const [modo, setModo] = useState<Modo>('login');
  const [username, setUsername] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [acepto, setAcepto] = useState(false);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const [desafio, setDesafio] = useState<string | null>(null);

  const cambiarModo = (m: Modo) => {
    setModo(m);
    setError('');
    setInfo('');
  };

  if (desafio !== null) {
    return (
      <PantallaDosPasos
        desafio={desafio}
        alVolver={() => {
          setDesafio(null);
          setPassword('');
        }}
      />
    );
  }

  const enviar = async (e: FormEvent) => {
    e.preventDefault();
    setError('');
    setInfo('');
    setOcupado(true);
    try {
      if (modo === 'login') await login(email, password);
      else if (modo === 'forgot') setInfo(await forgotPassword(email));
      else await register(username, email, password, acepto);
    } catch (err) {
      if (err instanceof DesafioDosPasos) setDesafio(err.desafio);
      else setError(aTexto(err));
    } finally {
      setOcupado(false);
    }
  };

  const textoEnviar = modo === 'login' ? t.login : modo === 'forgot' ? t.forgotSend : t.register;
  const ocultarEnviar = modo === 'forgot' && info !== '';

  return (
    <div className="auth" {...regionArrastre}>
      <BarraVentana clase="winbar auth-winbar" />
      <form className="auth-card glass" onSubmit={enviar} noValidate>
        <Marca />
        {modo === 'forgot' ? (
          <div className="auth-forgot">
            <h2 className="auth-title">{t.forgotTitle}</h2>
            <p className="hint">{t.forgotHint}</p>
          </div>
        ) : (
          <div className="auth-tabs">
            <button type="button" className={modo === 'login' ? 'tab active' : 'tab'} onClick={() => cambiarModo('login')}>
              {t.login}
            </button>
            <button
              type="button"
              className={modo === 'register' ? 'tab active' : 'tab'}
              onClick={() => cambiarModo('register')}
            >
              {t.register}
            </button>
          </div>
        )}
        {modo === 'register' && (
          <label className="auth-field">
            <span>{t.username}</span>
            <input
              className="field"
              name="username"
              autoComplete="username"
              value={username}
              onChange={(e) => setUsername(e.target.value)}
            />
          </label>
        )}
        <label className="auth-field">
          <span>{t.email}</span>
          <input
            className="field"
            name="email"
            type="email"
            autoComplete="email"
            autoFocus
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        {modo !== 'forgot' && (
          <label className="auth-field">
            <span>{t.password}</span>
            <input
              className="field"
              name="password"
              type="password"
              autoComplete={modo === 'login' ? 'current-password' : 'new-password'}
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
        )}
        {modo === 'login' && (
          <button type="button" className="link-btn auth-forgot-link" onClick={() => cambiarModo('forgot')}>
            {t.forgotLink}
          </button>
        )}
        {modo === 'register' && (
          <label className="auth-check">
            <input type="checkbox" name="acepto" checked={acepto} onChange={(e) => setAcepto(e.target.checked)} />
            <span>
              {t.acceptAge}{' '}
              <button type="button" className="link-btn" onClick={() => abrirExterno(`${PORTAL}/terminos`)}>
                {t.termsOfUse}
              </button>{' '}
              {t.and}{' '}
              <button type="button" className="link-btn" onClick={() => abrirExterno(`${PORTAL}/privacidad`)}>
                {t.privacyPolicy}
              </button>
              .
            </span>
          </label>
        )}
        {error && (
          <div className="auth-error" role="alert">
            {error}
          </div>
        )}
        {info && <div className="auth-info">{info}</div>}
        {!ocultarEnviar && (
          <button
            type="submit"
            className={ocupado ? 'btn-install auth-submit busy' : 'btn-install auth-submit'}
            disabled={ocupado || (modo === 'register' && !acepto)}
          >
            {textoEnviar}
          </button>
        )}
        <div className="auth-switch">
          {modo === 'forgot' ? (
            <button type="button" className="link-btn" onClick={() => cambiarModo('login')}>
              {t.backToLogin}
            </button>
          ) : modo === 'login' ? (
            <>
              {t.noAccount}{' '}
              <button type="button" className="link-btn" onClick={() => cambiarModo('register')}>
                {t.register}
              </button>
            </>
          ) : (
            <>
              {t.haveAccount}{' '}
              <button type="button" className="link-btn" onClick={() => cambiarModo('login')}>
                {t.login}
              </button>
            </>
          )}
        </div>
      </form>
    </div>
  );
}
