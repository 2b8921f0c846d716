// A player's profile over any place: header, actions by relation, jams, activity and totals.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { Gamepad2, MailCheck, MailWarning, Trophy, X } from 'lucide-react';
import { navegacion } from '../../lib/navegacion';
import { fechaHora, fechaLarga, numero } from '../../i18n/formatos';
import { elegir, rellenar } from '../../i18n/idioma';
import { Aislado, TextoAislado } from '../../componentes/ConNombres';
import { aislar } from '../../lib/bidi';
import { RejillaVirtual, SIN_ANCLA } from '../../componentes/RejillaVirtual';
import { comunidadEnVivo, type Avatar as AvatarDatos, type PresenciaAmigo } from '../../lib/comunidad';
import { aTexto } from '../../lib/puente';
import { pedir } from '../../lib/rest';
import { Avatar, claseDot, lineaEstado, Reporte } from './Comun';
import { puestoEn, relativo } from './tiempo';
import { useTextosAmigos } from './textos';

interface JuegoPerfil {
  slug: string;
  nombre: string;
  portada?: string | null;
  horas: number;
  ultimaSesion: string | null;
  logros?: { obtenidos: number; total: number };
}
interface LogroPerfil {
  id: string;
  nombre: string;
  juego: string;
  fecha: string;
  rareza?: string;
  icono?: string | null;
}
interface DatosPerfil {
  id: string;
  usuario: string;
  avatar: AvatarDatos | null;
  presencia: PresenciaAmigo;
  ultimaConexion?: string | null;
  emailVerificado: boolean;
  creada: string;
  nivel: number;
  relacion: 'yo' | 'amigo' | 'ninguna' | 'enviada' | 'recibida' | 'bloqueado';
  solicitudId?: string;
  jams?: { slug: string; nombre: string; tipo: string; puesto?: number; juego?: string; equipo?: string }[];
  privado: boolean;
  juegos?: JuegoPerfil[];
  ultimoJuego?: { nombre: string; fecha: string } | null;
  logros?: { total: number; recientes: LogroPerfil[] };
  totales?: { juegos: number; jugados: number; horas: number };
}

export default function Perfil({ id }: { id: string }) {
  const t = useTextosAmigos();
  const [p, setP] = useState<DatosPerfil | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [hint, setHint] = useState<string | null>(null);
  const [reporte, setReporte] = useState<null | 'usuario' | 'foto'>(null);
  const tarjeta = useRef<HTMLDivElement>(null);
  const cargar = useCallback(() => {
    pedir<DatosPerfil>(`/comunidad/perfil/${encodeURIComponent(id)}`)
      .then((d) => {
        setP(d);
        setError(null);
      })
      .catch((e) => setError(aTexto(e)));
  }, [id]);
  useEffect(cargar, [cargar]);

  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !reporte) navegacion.cerrarPerfil();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [reporte]);

  const accion = (f: () => Promise<string | void>) => () => {
    f()
      .then((m) => {
        if (m) setHint(m);
        cargar();
      })
      .catch((e) => {
        setHint(aTexto(e));
        cargar();
      });
  };

  let contenido;
  if (!p) {
    contenido = <p className="pf-cargando">{error ?? t.cargando}</p>;
  } else {
    const fuera = !p.presencia || p.presencia.estado === 'desconectado';
    const r = p.relacion;
    contenido = (
      <>
        <header className="pf-cabeza">
          <Avatar avatar={p.avatar} nombre={p.usuario} tam={164} presencia={false} />
          <div className="pf-datos">
            <h2 className="pf-nombre"><bdi>{p.usuario}</bdi></h2>
            <span className={`pf-estado ${claseDot(p.presencia)}`}>
              <TextoAislado texto={lineaEstado(t, p.presencia)} />
              {fuera && p.ultimaConexion ? ` · ${t.ultimaConexionPerfil}: ${relativo(p.ultimaConexion)}` : ''}
            </span>
            <span className="pf-mail">
              {p.emailVerificado ? <MailCheck size={14} /> : <MailWarning size={14} />} {p.emailVerificado ? t.mailVerificado : t.mailSinVerificar}
            </span>
            <span className="hint">
              {t.cuentaCreada} {fechaLarga(p.creada)}
            </span>
          </div>
          <div className="pf-lado">
            <div className="pf-nivel" title={t.nivel}>
              <span>{t.nivel}</span>
              <strong>{p.nivel}</strong>
            </div>
            <div className="pf-acciones">
              {r === 'yo' && <p className="hint">{t.esTuPerfil}</p>}
              {r === 'amigo' && (
                <button
                  type="button"
                  className="btn-play"
                  onClick={() => {
                    comunidadEnVivo.abrirChat(p.id);
                    navegacion.cerrarPerfil();
                  }}
                >
                  {t.mandarMensaje}
                </button>
              )}
              {r === 'ninguna' && (
                <button type="button" className="btn-play" onClick={accion(() => comunidadEnVivo.solicitar(p.id))}>
                  {t.agregarAmigo}
                </button>
              )}
              {r === 'enviada' && p.solicitudId && (
                <span className="hint">
                  {t.solicitudEnviada} ·{' '}
                  <button type="button" className="link-btn" onClick={accion(() => comunidadEnVivo.cancelar(p.solicitudId!))}>
                    {t.cancelarSolicitud}
                  </button>
                </span>
              )}
              {r === 'recibida' && p.solicitudId && (
                <>
                  <button type="button" className="btn-play" onClick={accion(() => comunidadEnVivo.responder(p.solicitudId!, true))}>
                    {t.aceptar}
                  </button>
                  <button type="button" className="btn-play btn-no" onClick={accion(() => comunidadEnVivo.responder(p.solicitudId!, false))}>
                    {t.rechazar}
                  </button>
                </>
              )}
              {r === 'bloqueado' && (
                <button type="button" className="btn-play" onClick={accion(() => comunidadEnVivo.desbloquear(p.id))}>
                  {t.desbloquear}
                </button>
              )}
              {r !== 'yo' && (
                <button type="button" className="btn-play danger" onClick={() => setReporte('usuario')}>
                  {t.reportar}
                </button>
              )}
              {r !== 'yo' && p.avatar?.propia && (
                <button type="button" className="btn-play danger" onClick={() => setReporte('foto')}>
                  {t.reportarFotoCorto}
                </button>
              )}
              {hint && <p className="hint">{hint}</p>}
            </div>
          </div>
        </header>
        {r !== 'bloqueado' && (p.jams?.length ?? 0) > 0 && (
          <section className="pf-jams">
            <h3>Tarvelan Jam</h3>
            {p.jams!.map((j) => (
              <button key={j.slug} type="button" className="pf-jam" onClick={() => { navegacion.abrirJam(j.slug); navegacion.cerrarPerfil(); }}>
                <span className="pf-jam-etiqueta">
                  {j.tipo === 'ganador' && j.puesto ? elegir(rellenar(t.puesto, { n: j.puesto }), `🏆 ${puestoEn(j.puesto)} place`) : t.participante}
                </span>
                <strong>{j.nombre}</strong>
                <span className="hint">
                  <Aislado texto={j.juego} /> · {t.equipo} <Aislado texto={j.equipo} />
                </span>
              </button>
            ))}
          </section>
        )}
        {r === 'bloqueado' ? (
          <p className="muted-note">{t.bloqueaste}</p>
        ) : p.privado ? (
          <p className="muted-note">{t.privado}</p>
        ) : (
          <Cuerpo p={p} desplazable={tarjeta} />
        )}
      </>
    );
  }
  return (
    <div className="pf-fondo" onMouseDown={(e) => e.target === e.currentTarget && navegacion.cerrarPerfil()}>
      <div className="pf-tarjeta glass scroll" ref={tarjeta} style={SIN_ANCLA} role="dialog" aria-label={p ? `${t.perfil} ${aislar(p.usuario)}` : t.perfil}>
        <button type="button" className="icon-btn pf-cerrar" title={t.cerrar} onClick={() => navegacion.cerrarPerfil()}>
          <X size={18} />
        </button>
        {contenido}
      </div>
      {p && reporte && <Reporte usuarioId={p.id} nombre={p.usuario} foto={reporte === 'foto'} alCerrar={() => setReporte(null)} />}
    </div>
  );
}

/** `desplazable`: the dialog, by which a long game list is windowed. */
function Cuerpo({ p, desplazable }: { p: DatosPerfil; desplazable: RefObject<HTMLDivElement | null> }) {
  const t = useTextosAmigos();
  const juegos = p.juegos ?? [];
  return (
    <div className="pf-cuerpo">
      <section className="pf-actividad">
        <h3>{t.actividad}</h3>
        {juegos.length === 0 ? (
          <p className="muted-note">{t.sinJuegos}</p>
        ) : (
          <RejillaVirtual
            className="pf-juegos"
            desplazable={desplazable}
            elementos={juegos}
            clave={(j) => j.slug}
            dibujar={(j, _i, fila) => <FilaJuego j={j} fila={fila} />}
          />
        )}
      </section>
      <aside className="pf-columna">
        {p.ultimoJuego && (
          <div className="pf-bloque">
            <h4>{t.ultimoJuego}</h4>
            <strong>{p.ultimoJuego.nombre}</strong>
            <span className="hint">{relativo(p.ultimoJuego.fecha)}</span>
          </div>
        )}
        <div className="pf-bloque">
          <h4>
            {t.logros} <span>{p.logros?.total ?? 0}</span>
          </h4>
          {(p.logros?.recientes.length ?? 0) === 0 ? (
            <p className="hint">{t.sinLogros}</p>
          ) : (
            <div className="pf-insignias">
              {p.logros!.recientes.map((l) => (
                <span key={`${l.juego}-${l.id}`} className={`pf-insignia ${l.rareza ?? ''}`} title={`${l.nombre} · ${l.juego} · ${fechaHora(l.fecha)}`}>
                  {l.icono ? <img src={l.icono} alt="" /> : <Trophy size={20} />}
                </span>
              ))}
            </div>
          )}
        </div>
        {p.totales && (
          <>
            <div className="pf-bloque">
              <h4>{t.juegos}</h4>
              <strong>{p.totales.juegos}</strong>
              <span className="hint">
                {p.totales.jugados} {t.jugados}
              </span>
            </div>
            <div className="pf-bloque">
              <h4>{t.horasJugadas}</h4>
              <strong>{numero(p.totales.horas)}</strong>
            </div>
          </>
        )}
      </aside>
    </div>
  );
}

function FilaJuego({ j, fila }: { j: JuegoPerfil; fila: number }) {
  const t = useTextosAmigos();
  const l = j.logros;
  const pct = l && l.total > 0 ? Math.round((l.obtenidos / l.total) * 100) : 0;
  return (
    <div data-fila={fila} className="pf-juego" data-juego={j.slug}>
      {j.portada ? <img src={j.portada} alt="" /> : <Gamepad2 size={28} />}
      <div className="pf-juego-datos">
        <strong>{j.nombre}</strong>
        <span className="hint">
          {numero(j.horas)} {t.horasRegistradas}
          {j.ultimaSesion ? ` · ${t.ultimaSesion}: ${relativo(j.ultimaSesion)}` : ''}
        </span>
        {l && l.total > 0 && (
          <div className="pf-barra" title={`${l.obtenidos} ${t.de} ${l.total}`}>
            <div className="bar">
              <span style={{ width: `${pct}%` }} />
            </div>
            <span className="hint">
              {l.obtenidos}/{l.total} {t.logros.toLowerCase()}
            </span>
          </div>
        )}
      </div>
    </div>
  );
}
