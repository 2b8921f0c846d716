// Pieces shared by the panel, the dock and the profile: avatar with presence dot, status line,
// the account block and the friend menu with its dialogs.
import { useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Ban, Bell, BellOff, Flag, Gamepad2, Smartphone, Trash2, User } from 'lucide-react';
import { Dialogo } from '../../componentes/Dialogo';
import { MenuContextual, type ItemMenu } from '../../componentes/MenuContextual';
import { fechaHora } from '../../i18n/formatos';
import { rellenar } from '../../i18n/idioma';
import { TextoAislado } from '../../componentes/ConNombres';
import { aislar } from '../../lib/bidi';
import { comunidadEnVivo, type Amigo, type Avatar as AvatarDatos, type PresenciaAmigo, type Yo } from '../../lib/comunidad';
import { amigoSilenciado, silenciarAmigo } from '../../lib/notificaciones';
import { aTexto } from '../../lib/puente';
import { navegacion } from '../../lib/navegacion';
import { resendVerification } from '../cuenta';
import { useTextosAmigos, type TextosAmigos } from './textos';

export function claseDot(p: PresenciaAmigo | null | undefined): string {
  if (!p || p.estado === 'desconectado') return 'off';
  return p.juego ? 'jugando' : p.estado;
}

export function Avatar({ avatar, nombre, tam = 34, presencia }: { avatar: AvatarDatos | null | undefined; nombre: string; tam?: number; presencia?: PresenciaAmigo | null | false }) {
  const url = avatar?.url64 || avatar?.url;
  return (
    <span className="ci-avatar" style={{ width: tam, height: tam }}>
      {url ? <img src={url} alt="" /> : <span className="ci-letra">{(nombre[0] ?? '?').toUpperCase()}</span>}
      {presencia !== false && presencia !== undefined && <span className={`ci-dot ${claseDot(presencia)}`} />}
    </span>
  );
}

export function lineaEstado(t: TextosAmigos, p: PresenciaAmigo | null | undefined): string {
  if (!p || p.estado === 'desconectado') return t.desconectado;
  if (p.juego) return `${t.jugando} ${aislar(p.juego.nombre)}`;
  return p.estado === 'ausente' ? t.ausente : t.conectado;
}

export function Estado({ p }: { p: PresenciaAmigo | null | undefined }) {
  const t = useTextosAmigos();
  const fuera = !p || p.estado === 'desconectado';
  return (
    <span className={`ci-estado ${claseDot(p)}`}>
      {!fuera && p?.juego && <Gamepad2 size={12} />}
      <span>
        <TextoAislado texto={lineaEstado(t, p)} />
      </span>
      {!fuera && p?.movil && <Smartphone size={12} />}
    </span>
  );
}

export const puedeChatear = (yo: Yo | null) => !!yo && yo.emailVerificado === true && !yo.suspension;

/** Why the user may not chat, or nothing. */
export function BloqueCuenta({ yo }: { yo: Yo | null }) {
  const t = useTextosAmigos();
  const [respuesta, setRespuesta] = useState<{ texto: string; error: boolean } | null>(null);
  if (!yo || puedeChatear(yo)) return null;
  if (yo.suspension) {
    const s = yo.suspension;
    return (
      <div className="ci-cuenta ci-suspendida" role="alert">
        {t.suspendida} {s.hasta ? `${t.hastaEl} ${fechaHora(s.hasta)}` : t.sinFin}. {t.motivo}: {s.motivo || '—'}
      </div>
    );
  }
  const reenviar = async () => {
    try {
      setRespuesta({ texto: await resendVerification(), error: false });
    } catch (e) {
      setRespuesta({ texto: aTexto(e), error: true });
    }
  };
  return (
    <div className="ci-cuenta">
      <strong>{t.confirmaEmail}</strong>
      <p>{t.confirmaEmailTexto}</p>
      <div className="ci-cuenta-acciones">
        <button type="button" className="btn-play" onClick={() => void reenviar()}>
          {t.reenviarEmail}
        </button>
        <button type="button" className="btn-play btn-no" onClick={() => void comunidadEnVivo.recargar()}>
          {t.yaConfirme}
        </button>
      </div>
      {respuesta && <p className={respuesta.error ? 'ci-error' : 'hint'}>{respuesta.texto}</p>}
    </div>
  );
}

export function Confirmar({ titulo, hacer, alCerrar }: { titulo: string; hacer: () => Promise<unknown>; alCerrar: () => void }) {
  const t = useTextosAmigos();
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const si = async () => {
    setOcupado(true);
    setError(null);
    try {
      await hacer();
      alCerrar();
    } catch (e) {
      setError(aTexto(e));
      setOcupado(false);
    }
  };
  return (
    <Dialogo
      titulo={titulo}
      alCerrar={() => !ocupado && alCerrar()}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" disabled={ocupado} onClick={alCerrar}>
            {t.cancelar}
          </button>
          <button type="button" className="btn-play danger" disabled={ocupado} onClick={() => void si()}>
            {t.si}
          </button>
        </>
      }
    >
      {error && <p className="ci-error">{error}</p>}
    </Dialogo>
  );
}

export function Reporte({ usuarioId, nombre, mensajeId, foto, alCerrar }: { usuarioId: string; nombre: string; mensajeId?: string | null; foto?: boolean; alCerrar: () => void }) {
  const t = useTextosAmigos();
  const [motivo, setMotivo] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const [hecho, setHecho] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const mandar = async () => {
    setOcupado(true);
    setError(null);
    try {
      setHecho(await comunidadEnVivo.reportar(usuarioId, motivo.trim(), mensajeId, foto === true));
    } catch (e) {
      setError(aTexto(e));
    } finally {
      setOcupado(false);
    }
  };
  return (
    <Dialogo
      titulo={foto ? `${t.reportarFoto}: ${aislar(nombre)}` : `${t.reportarA} ${aislar(nombre)}`}
      alCerrar={alCerrar}
      acciones={
        hecho !== null ? (
          <button type="button" className="btn-play" onClick={alCerrar}>
            {t.cerrar}
          </button>
        ) : (
          <>
            <button type="button" className="btn-play btn-no" onClick={alCerrar}>
              {t.cancelar}
            </button>
            <button type="button" className="btn-play danger" disabled={ocupado || motivo.trim().length < 3} onClick={() => void mandar()}>
              <Flag size={14} /> {t.mandarReporte}
            </button>
          </>
        )
      }
    >
      {hecho !== null ? (
        <p>{hecho}</p>
      ) : (
        <div className="ci-reporte">
          <label>
            {t.quePaso}
            <textarea className="field ci-campo" rows={3} maxLength={500} value={motivo} onChange={(e) => setMotivo(e.target.value)} />
          </label>
          <p className="hint">{t.reporteAyuda}</p>
          {error && <p className="ci-error">{error}</p>}
        </div>
      )}
    </Dialogo>
  );
}

type Accion = { tipo: 'eliminar' | 'bloquear' } | { tipo: 'reporte'; mensajeId?: string; foto?: boolean };

/** The friend menu at a point, with what its entries open; `mensaje` adds the message's entries. */
export function useMenuAmigo(): {
  abrir(a: Amigo, x: number, y: number, mensaje?: { id: string; texto: string; suyo: boolean }): void;
  vista: ReactNode;
} {
  const t = useTextosAmigos();
  const [menu, setMenu] = useState<{ a: Amigo; x: number; y: number; mensaje?: { id: string; texto: string; suyo: boolean } } | null>(null);
  const [accion, setAccion] = useState<{ a: Amigo; accion: Accion } | null>(null);
  const items = (a: Amigo, mensaje?: { id: string; texto: string; suyo: boolean }): ItemMenu[] => {
    const silenciado = amigoSilenciado(a.id);
    const lista: ItemMenu[] = [];
    if (mensaje) {
      lista.push({
        texto: t.copiarMensaje,
        accion: () => {
          const sel = window.getSelection()?.toString() ?? '';
          void import('../../lib/enlaces').then(({ copiarTexto }) => copiarTexto(sel.trim() ? sel : mensaje.texto)).catch(() => {});
        },
      });
      if (!mensaje.suyo) return lista;
    }
    lista.push({ texto: t.verPerfil, icono: <User size={15} />, accion: () => navegacion.abrirPerfil(a.id) });
    if (mensaje) {
      lista.push({ texto: t.reportarMensaje, icono: <Flag size={15} />, accion: () => setAccion({ a, accion: { tipo: 'reporte', mensajeId: mensaje.id } }) });
    } else {
      lista.push({
        texto: silenciado ? t.avisarConexion : `✓ ${t.avisarConexion}`,
        icono: silenciado ? <BellOff size={15} /> : <Bell size={15} />,
        accion: () => silenciarAmigo(a.id, !silenciado),
      });
    }
    lista.push({ texto: t.eliminarAmigo, icono: <Trash2 size={15} />, separador: true, accion: () => setAccion({ a, accion: { tipo: 'eliminar' } }) });
    lista.push({ texto: t.bloquear, icono: <Ban size={15} />, peligro: true, accion: () => setAccion({ a, accion: { tipo: 'bloquear' } }) });
    lista.push({ texto: t.reportar, icono: <Flag size={15} />, peligro: true, accion: () => setAccion({ a, accion: { tipo: 'reporte' } }) });
    if (a.avatar?.propia) {
      lista.push({ texto: t.reportarFoto, peligro: true, accion: () => setAccion({ a, accion: { tipo: 'reporte', foto: true } }) });
    }
    return lista;
  };
  const cerrarAccion = () => setAccion(null);
  let dialogo: ReactNode = null;
  if (accion) {
    const { a } = accion;
    const ac = accion.accion;
    if (ac.tipo === 'eliminar') {
      dialogo = <Confirmar titulo={rellenar(t.confirmarEliminar, { u: aislar(a.usuario) })} hacer={() => comunidadEnVivo.eliminarAmigo(a.id)} alCerrar={cerrarAccion} />;
    } else if (ac.tipo === 'bloquear') {
      dialogo = <Confirmar titulo={rellenar(t.confirmarBloquear, { u: aislar(a.usuario) })} hacer={() => comunidadEnVivo.bloquear(a.id)} alCerrar={cerrarAccion} />;
    } else if (ac.tipo === 'reporte') {
      dialogo = <Reporte usuarioId={a.id} nombre={a.usuario} mensajeId={ac.mensajeId} foto={ac.foto} alCerrar={cerrarAccion} />;
    }
  }
  return {
    abrir: (a, x, y, mensaje) => setMenu({ a, x, y, mensaje }),
    // Glass surfaces (blur) would hold fixed layers inside them: menus and dialogs go to the body.
    vista: createPortal(
      <>
        {menu && <MenuContextual x={menu.x} y={menu.y} titulo={aislar(menu.a.usuario)} items={items(menu.a, menu.mensaje)} alCerrar={() => setMenu(null)} />}
        {dialogo}
      </>,
      document.body,
    ),
  };
}
