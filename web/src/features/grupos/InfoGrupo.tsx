// The group information dialog: members with their roles and actions, adding, renaming,
// reporting and leaving.
import { useState, useSyncExternalStore } from 'react';
import { Crown, Flag, LogOut, MoreHorizontal, Pencil, Shield, ShieldOff, UserMinus, UserPlus } from 'lucide-react';
import { Dialogo } from '../../componentes/Dialogo';
import { MenuContextual, type ItemMenu } from '../../componentes/MenuContextual';
import { rellenar } from '../../i18n/idioma';
import { aislar } from '../../lib/bidi';
import { aTexto } from '../../lib/puente';
import { gruposChat } from './almacen';
import { useComunidad } from './comunidad';
import { Avatar, Confirmar, DialogoDenuncia, SelectorAmigos } from './Dialogos';
import { accionesMiembro, gestiona, lugaresLibres, MAX_NOMBRE, type AccionMiembro } from './reglas';
import { useTextosGrupos } from './textos';
import type { Miembro } from './tipos';

type Formulario = 'agregar' | 'nombre' | null;

export function InfoGrupo({ id, alCerrar }: { id: string; alCerrar: () => void }) {
  const t = useTextosGrupos();
  const c = useComunidad();
  const e = useSyncExternalStore(gruposChat.subscribe, gruposChat.estado);
  const d = e.detalles[id];
  const [form, setForm] = useState<Formulario>(null);
  const [elegidos, setElegidos] = useState<string[]>([]);
  const [nombre, setNombre] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; m: Miembro } | null>(null);
  const [confirmar, setConfirmar] = useState<{ pregunta: string; hacer: () => Promise<unknown> } | null>(null);
  const [denuncia, setDenuncia] = useState(false);
  if (!d) return null;

  const yo = c?.yo()?.id ?? '';
  const libres = lugaresLibres(d);
  const cerrar = () => !ocupado && alCerrar();
  const correr = async (f: () => Promise<unknown>, despues?: () => void) => {
    setOcupado(true);
    setError(null);
    try {
      await f();
      despues?.();
    } catch (err) {
      setError(aTexto(err));
    } finally {
      await gruposChat.detalle(id).catch(() => {});
      setOcupado(false);
    }
  };

  const enviada = (uid: string) => c?.enviadas().find((s) => s.usuarioId === uid);
  const recibida = (uid: string) => c?.recibidas().find((s) => s.usuarioId === uid);
  const acciones = (m: Miembro): AccionMiembro[] =>
    accionesMiembro(d.miRol, yo, m, {
      amigo: !!c?.amigos().some((a) => a.id === m.id),
      enviada: !!enviada(m.id),
      recibida: !!recibida(m.id),
    });

  const item = (a: AccionMiembro, m: Miembro): ItemMenu => {
    switch (a) {
      case 'agregarAmigo':
        return { texto: t.agregarAmigo, icono: <UserPlus size={15} />, accion: () => void correr(() => c!.solicitar(m.id)) };
      case 'aceptarSolicitud':
        return { texto: t.aceptarSolicitud, accion: () => void correr(() => c!.aceptar(recibida(m.id)!.id)) };
      case 'hacerAdmin':
        return { texto: t.hacerAdmin, icono: <Shield size={15} />, accion: () => void correr(() => gruposChat.admin(id, m.id, true)) };
      case 'quitarAdmin':
        return { texto: t.quitarAdmin, icono: <ShieldOff size={15} />, accion: () => void correr(() => gruposChat.admin(id, m.id, false)) };
      case 'sacar':
        return {
          texto: t.sacar,
          icono: <UserMinus size={15} />,
          peligro: true,
          accion: () =>
            setConfirmar({
              pregunta: rellenar(t.sacarPregunta, { u: aislar(m.usuario) }),
              hacer: async () => {
                await gruposChat.sacar(id, m.id);
                await gruposChat.detalle(id).catch(() => {});
              },
            }),
        };
    }
  };

  const rol = (m: Miembro) => (m.rol === 'dueno' ? t.dueno : m.rol === 'admin' ? t.admin : t.miembro);

  return (
    <Dialogo
      titulo={aislar(d.nombre)}
      amplio
      alCerrar={cerrar}
      acciones={
        <button type="button" className="btn-play btn-no" disabled={ocupado} onClick={cerrar}>
          {t.cerrar}
        </button>
      }
    >
      <div className="ci-g-info" data-grupo-info={id}>
        <p className="muted-note">{rellenar(t.miembrosDe, { n: d.miembros.length, maximo: d.maximo })}</p>
        <div className="ci-g-botones">
          {gestiona(d.miRol) && (
            <>
              <button
                type="button"
                className={`btn-play${form === 'agregar' ? ' on' : ''}`}
                disabled={libres <= 0}
                onClick={() => {
                  setElegidos([]);
                  setForm(form === 'agregar' ? null : 'agregar');
                }}
              >
                <UserPlus size={14} /> {t.agregarMiembros}
              </button>
              <button
                type="button"
                className={`btn-play${form === 'nombre' ? ' on' : ''}`}
                onClick={() => {
                  setNombre(d.nombre);
                  setForm(form === 'nombre' ? null : 'nombre');
                }}
              >
                <Pencil size={14} /> {t.cambiarNombre}
              </button>
            </>
          )}
          {d.miRol !== 'dueno' && (
            <button type="button" className="btn-play btn-no" onClick={() => setDenuncia(true)}>
              <Flag size={14} /> {t.denunciarGrupo}
            </button>
          )}
          <button
            type="button"
            className="btn-play danger"
            onClick={() =>
              setConfirmar({
                pregunta: d.miRol === 'dueno' ? t.salirDueno : t.salirOtro,
                hacer: async () => {
                  await gruposChat.salir(id);
                  alCerrar();
                },
              })
            }
          >
            <LogOut size={14} /> {t.salir}
          </button>
        </div>
        {form === 'agregar' && (
          <div className="ci-g-form">
            <SelectorAmigos excluir={new Set(d.miembros.map((m) => m.id))} limite={libres} elegidos={elegidos} alCambiar={setElegidos} />
            <button
              type="button"
              className="btn-play"
              disabled={ocupado || elegidos.length === 0}
              onClick={() => void correr(() => gruposChat.agregar(id, elegidos), () => setForm(null))}
            >
              {t.agregar}
              {elegidos.length > 0 ? ` (${elegidos.length})` : ''}
            </button>
          </div>
        )}
        {form === 'nombre' && (
          <div className="ci-g-form ci-g-form-fila">
            <input className="field" maxLength={MAX_NOMBRE} autoFocus value={nombre} aria-label={t.cambiarNombre} onChange={(e) => setNombre(e.target.value)} />
            <button
              type="button"
              className="btn-play"
              disabled={ocupado || !nombre.trim() || nombre.trim() === d.nombre}
              onClick={() => void correr(() => gruposChat.renombrar(id, nombre.trim()), () => setForm(null))}
            >
              {t.guardar}
            </button>
          </div>
        )}
        {error && <p className="ci-g-error">{error}</p>}
        <ul className="ci-g-miembros">
          {d.miembros.map((m) => {
            const lista = acciones(m);
            return (
              <li key={m.id} className="ci-g-miembro" data-miembro={m.id}>
                <Avatar a={m} tam={34} />
                <span className="ci-g-miembro-datos">
                  <strong>
                    <bdi>{m.usuario}</bdi>
                    {m.id === yo ? ` (${t.vos})` : ''}
                  </strong>
                  <span className="hint">
                    {m.rol === 'dueno' ? <Crown size={12} /> : m.rol === 'admin' ? <Shield size={12} /> : null} {rol(m)}
                    {enviada(m.id) ? ` · ${t.solicitudEnviada}` : ''}
                    {recibida(m.id) ? ` · ${t.teMando}` : ''}
                  </span>
                </span>
                {lista.length > 0 && (
                  <button
                    type="button"
                    className="icon-btn"
                    title={t.acciones}
                    aria-label={t.acciones}
                    disabled={ocupado}
                    onClick={(e) => {
                      const r = e.currentTarget.getBoundingClientRect();
                      setMenu({ x: r.left, y: r.bottom, m });
                    }}
                  >
                    <MoreHorizontal size={16} />
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      </div>
      {menu && (
        <MenuContextual x={menu.x} y={menu.y} titulo={aislar(menu.m.usuario)} items={acciones(menu.m).map((a) => item(a, menu.m))} alCerrar={() => setMenu(null)} />
      )}
      {confirmar && <Confirmar pregunta={confirmar.pregunta} hacer={confirmar.hacer} alCerrar={() => setConfirmar(null)} />}
      {denuncia && <DialogoDenuncia grupo={id} alCerrar={() => setDenuncia(false)} />}
    </Dialogo>
  );
}
