// The cards about the user: profile picture, account, friends and chat privacy, notifications.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { Dialogo } from '../../componentes/Dialogo';
import { useT } from '../../i18n/tabla';
import * as ajustes from '../../lib/ajustes';
import { PORTAL } from '../../lib/config';
import { abrirExterno } from '../../lib/enlaces';
import { alCambiarGanchos, ganchos } from '../../lib/notificaciones';
import type { Sesion } from '../../lib/sesion';
import { FotoAvatar } from '../escritorio';
import { deleteAccount, logout, refreshMe, resendVerification } from '../cuenta';
import { Casilla, Chips, Falla, Tarjeta, useTarea } from './comunes';
import { POSICIONES_NOTIF, TIPOS_CAMPANA } from './logica';
import { useTextosAjustes } from './textos';

function tipoFoto(sesion: Sesion): string | null {
  const a = sesion.user.avatar;
  return a && typeof a === 'object' && typeof (a as { tipo?: unknown }).tipo === 'string' ? (a as { tipo: string }).tipo : a ? 'galeria' : null;
}

export function Avatar({ sesion, grande }: { sesion: Sesion; grande?: boolean }) {
  return (
    <span className={grande ? 'acc-avatar grande' : 'acc-avatar'} aria-hidden="true">
      <FotoAvatar foto={sesion.user.avatar} grande={grande} />
    </span>
  );
}

export function TarjetaPerfil({ sesion }: { sesion: Sesion }) {
  const t = useT();
  const abrir = useSyncExternalStore(alCambiarGanchos, () => ganchos().avatares);
  const clase = tipoFoto(sesion);
  const tipo = !clase || clase === 'predeterminado' ? t.photoDefault : clase === 'personalizado' ? t.photoCustom : t.photoGallery;
  return (
    <Tarjeta titulo={t.profile} id="perfil">
      <div className="acc-perfil">
        <button type="button" className="acc-foto" disabled={!abrir} onClick={() => abrir?.()} title={t.changePhoto}>
          <Avatar sesion={sesion} grande />
        </button>
        <div className="acc-datos">
          <b>{sesion.user.username}</b>
          <span className="hint">{tipo}</span>
          <button type="button" className="btn-play" disabled={!abrir} onClick={() => abrir?.()}>
            {t.changePhoto}
          </button>
        </div>
      </div>
    </Tarjeta>
  );
}

export function TarjetaCuenta({ sesion }: { sesion: Sesion }) {
  const t = useT();
  const tx = useTextosAjustes();
  const [respuesta, setRespuesta] = useState('');
  const [borrando, setBorrando] = useState(false);
  const reenvio = useTarea();
  const confirmar = useTarea();
  useEffect(() => {
    void refreshMe();
  }, []);
  const u = sesion.user;
  const confirmado = u.emailVerified !== false;
  return (
    <Tarjeta titulo={t.account} id="cuenta" clase="account-row">
      <div className="acc-perfil">
        <Avatar sesion={sesion} />
        <div className="acc-datos">
          <b>{u.username}</b>
          <span className="hint">{u.email}</span>
        </div>
        <button type="button" className="btn-play" onClick={() => void logout()}>
          {t.logout}
        </button>
      </div>
      {confirmado ? (
        <p className="acc-confirmado">{t.emailConfirmed}</p>
      ) : (
        <div className="acc-sin-confirmar">
          <p className="hint">{t.emailNotConfirmed}</p>
          <div className="acc-botones">
            <button
              type="button"
              className="btn-play"
              disabled={reenvio.ocupado}
              onClick={() =>
                void reenvio.correr(async () => {
                  setRespuesta('');
                  setRespuesta((await resendVerification()) || tx.reenviado);
                })
              }
            >
              {reenvio.ocupado ? t.sending : t.resendLink}
            </button>
            <button type="button" className="btn-play btn-no" disabled={confirmar.ocupado} onClick={() => void confirmar.correr(refreshMe)}>
              {t.alreadyConfirmed}
            </button>
          </div>
          {respuesta && <p className="hint">{respuesta}</p>}
          <Falla texto={reenvio.error || confirmar.error} />
        </div>
      )}
      <div className="acc-links">
        <button type="button" className="link-btn" onClick={() => abrirExterno(`${PORTAL}/terminos`)}>
          {t.termsOfUse}
        </button>
        <button type="button" className="link-btn" onClick={() => abrirExterno(`${PORTAL}/privacidad`)}>
          {t.privacyPolicy}
        </button>
      </div>
      <div className="acc-peligro">
        <div>
          <b>{t.deleteAccount}</b>
          <p className="hint">{t.deleteAccountHint}</p>
        </div>
        <button type="button" className="btn-play danger" onClick={() => setBorrando(true)}>
          {t.deleteAccount}
        </button>
      </div>
      {borrando && <DialogoBorrar alCerrar={() => setBorrando(false)} />}
    </Tarjeta>
  );
}

function DialogoBorrar({ alCerrar }: { alCerrar: () => void }) {
  const t = useT();
  const [entiendo, setEntiendo] = useState(false);
  const [clave, setClave] = useState('');
  const { ocupado, error, correr } = useTarea();
  const puede = entiendo && clave !== '' && !ocupado;
  const borrar = () => {
    if (puede) void correr(() => deleteAccount(clave));
  };
  return (
    <Dialogo
      titulo={t.deleteAccountTitle}
      alCerrar={() => {
        if (!ocupado) alCerrar();
      }}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" disabled={ocupado} onClick={alCerrar}>
            {t.cancel}
          </button>
          <button type="button" className="btn-play danger" disabled={!puede} onClick={borrar}>
            {ocupado ? t.deleting : t.deleteAccountForever}
          </button>
        </>
      }
    >
      <p>{t.deleteAccountWhat}</p>
      <p className="hint">{t.deleteAccountKeeps}</p>
      <label className="set-check">
        <input type="checkbox" checked={entiendo} disabled={ocupado} onChange={(e) => setEntiendo(e.target.checked)} />
        <span>{t.deleteAccountConfirm}</span>
      </label>
      <input
        className="field"
        type="password"
        placeholder={t.password}
        aria-label={t.password}
        value={clave}
        disabled={ocupado}
        autoComplete="current-password"
        onChange={(e) => setClave(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') borrar();
        }}
      />
      <Falla texto={error} />
    </Dialogo>
  );
}

export function TarjetaNotificaciones() {
  const tx = useTextosAjustes();
  const t = useT();
  const leer = ajustes.leer;
  const activo = leer('notifTipos');
  const casillas = [
    ['notifConexion', tx.notifConexion],
    ['notifJuego', tx.notifJuego],
    ['notifDesconexion', tx.notifDesconexion],
    ['notifMensajes', tx.notifMensajes],
    ['notifSolicitudes', tx.notifSolicitudes],
  ] as const;
  return (
    <Tarjeta titulo={tx.notificaciones} id="notificaciones">
      <p className="hint">{tx.notifHint}</p>
      {casillas.map(([clave, texto]) => (
        <Casilla key={clave} texto={texto} marcada={leer(clave)} alCambiar={(v) => ajustes.update({ [clave]: v })} />
      ))}
      <h4>{tx.noMolestar}</h4>
      <Chips
        opciones={[
          ['no', tx.avisarTodo],
          ['solo_mensajes', tx.soloMensajes],
          ['nada', tx.nada],
        ]}
        valor={leer('notifNoMolestarJugando')}
        alElegir={(notifNoMolestarJugando) => ajustes.update({ notifNoMolestarJugando })}
      />
      <Casilla texto={t.chatSound} marcada={leer('notifSonido')} alCambiar={(notifSonido) => ajustes.update({ notifSonido })} />
      <h4>{tx.posicion}</h4>
      <Chips
        opciones={POSICIONES_NOTIF.map((p) => [p, t[`pos_${p.replace(/-/g, '_')}` as 'pos_arriba_derecha']] as const)}
        valor={leer('notifPosicion')}
        alElegir={(notifPosicion) => ajustes.update({ notifPosicion })}
      />
      <h4>{tx.enLaCampanita}</h4>
      <div className="chips envolver">
        {TIPOS_CAMPANA.map((tipo) => {
          const on = activo(tipo);
          return (
            <button
              key={tipo}
              type="button"
              className={on ? 'chip on' : 'chip'}
              aria-pressed={on}
              onClick={() => {
                const actuales = ajustes.get().notifTipos;
                ajustes.update({ notifTipos: { ...(actuales && typeof actuales === 'object' ? actuales : {}), [tipo]: !on } });
              }}
            >
              {tx.campana[tipo]}
            </button>
          );
        })}
      </div>
      <p className="hint">{tx.silenciarHint}</p>
    </Tarjeta>
  );
}
