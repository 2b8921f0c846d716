import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { CloudOff, Eye, Mic, MicOff, MonitorUp, MonitorX, PhoneOff, Settings } from 'lucide-react';
import { Aislado } from '../../componentes/ConNombres';
import { aislar } from '../../lib/bidi';
import { esPaginaOverlay } from '../../lib/notificaciones';
import * as sesion from '../../lib/sesion';
import { llamadas, useDirectorio, useLlamadas } from './llamadas';
import { duracion, nombreDe } from './reglas';
import { directorio } from './directorio';
import { useMenuCompartir } from './Compartir';
import { useTextosLlamadas } from './textos';
import type { EstadoLlamada } from './tipos';

export const EVENTO_VER_PANTALLA = 'tarvelan-ver-pantalla';

/**
 * The time to show a duration counted from `desde` (null while there is none): read at every render,
 * never kept from an earlier one, and rendered again on each whole second since `desde`, so the
 * count steps by one.
 */
function useReloj(desde: number | null): number {
  const [, latir] = useState(0);
  useEffect(() => {
    if (desde === null) return;
    let reloj: ReturnType<typeof setTimeout>;
    const programar = () => {
      const resto = 1000 - ((((Date.now() - desde) % 1000) + 1000) % 1000);
      reloj = setTimeout(() => {
        latir((n) => n + 1);
        programar();
      }, resto + 5);
    };
    programar();
    return () => clearTimeout(reloj);
  }, [desde]);
  return Date.now();
}

const inicial = (nombre: string) => (nombre && nombre !== '…' ? nombre[0].toUpperCase() : '?');

/** The bar of the current call: in the main window's top bar (`enCabecera`), floating in the overlay. */
export function BarraLlamada({ enCabecera = false }: { enCabecera?: boolean }) {
  const t = useTextosLlamadas();
  const e = useLlamadas();
  const permisos = useDirectorio().permisos();
  const ahora = useReloj(e.actual && e.actual.fase !== 'llamando' ? e.actual.empezo : null);
  const [panel, setPanel] = useState(false);
  const overlay = esPaginaOverlay();
  const { abrir, elementos } = useMenuCompartir(t.compartirPantalla, (tipo, fuente) => void llamadas.compartir(tipo, fuente));
  useEffect(() => {
    if (!e.actual) setPanel(false);
  }, [e.actual]);
  // The panel hangs from the bar but lives on the page's top layer, over the chat windows.
  const barra = useRef<HTMLDivElement>(null);
  const [lugar, setLugar] = useState<{ top: number; right: number } | null>(null);
  useLayoutEffect(() => {
    if (!panel) return;
    const medir = () => {
      const r = barra.current?.getBoundingClientRect();
      if (r) setLugar({ top: r.bottom + 8, right: window.innerWidth - r.right });
    };
    medir();
    window.addEventListener('resize', medir);
    return () => window.removeEventListener('resize', medir);
  }, [panel]);
  const l = e.actual;
  if (!l) return null;

  const yo = sesion.get()?.user;
  const nombre = (id: string) =>
    nombreDe(id, { yo: yo ? { id: yo.id, usuario: yo.username } : null, ...directorio() }, t.vos);
  const estadoTexto =
    l.fase === 'llamando'
      ? t.llamando
      : `${t.enLlamada} · ${duracion(l.empezo, ahora)}${l.tipo === 'grupo' ? ` · ${l.participantes.length}/${l.maximo ?? '?'}` : ''}`;
  const otroComparte = e.pantallaDe && e.pantallaDe !== yo?.id ? e.pantallaDe : null;
  const personas = [yo?.id ?? '', ...l.participantes.filter((p) => p !== yo?.id)];

  return (
    <div ref={barra} className={enCabecera ? 'll-barra en-cabecera glass' : 'll-barra glass'} role="region" aria-label={l.titulo}>
      <div className="ll-barra-texto">
        <div className="ll-titulo">
          <Aislado texto={l.titulo ?? ''} />
        </div>
        <div className="ll-estado" data-forma={estadoTexto.replace(/\d/g, '0')}>
          <span>{estadoTexto}</span>
        </div>
      </div>
      {e.sinSenal && (
        // The peer links carry the sound by themselves; only what goes through the server waits.
        <div className="ll-sin-senal" role="status" title={t.sinServidorDetalle}>
          <CloudOff size={14} aria-hidden="true" />
          <span>{t.sinServidor}</span>
        </div>
      )}
      <div className="ll-personas">
        {personas.map((id, i) => {
          const propio = i === 0;
          const r = e.remotos[id];
          const n = propio ? nombre(id) : (r?.usuario ?? nombre(id));
          const conectando = !propio && !r?.conectado;
          const habla = propio ? e.hablandoYo : !!r?.hablando;
          const mudo = propio ? e.silenciado : !!r?.silenciado;
          const clases = ['ll-persona', habla && 'habla', conectando && 'conectando'].filter(Boolean).join(' ');
          return (
            <span key={id || i} className={clases} title={conectando ? `${aislar(n)} (${t.conectando})` : n} data-usuario={id}>
              {inicial(n)}
              {mudo && (
                <span className="ll-mudo" aria-hidden="true">
                  <MicOff size={9} />
                </span>
              )}
            </span>
          );
        })}
      </div>
      <div className="ll-acciones">
        <button
          type="button"
          className={e.silenciado ? 'll-btn activo' : 'll-btn'}
          title={e.silenciado ? t.activarMicrofono : t.silenciar}
          aria-pressed={e.silenciado}
          data-accion="silenciar"
          onClick={() => llamadas.silenciar(!e.silenciado)}
        >
          {e.silenciado ? <MicOff size={16} /> : <Mic size={16} />}
        </button>
        {e.compartiendo ? (
          <button
            type="button"
            className="ll-btn compartiendo"
            title={`${t.estasCompartiendo} · ${t.dejarDeCompartir}`}
            data-accion="dejar-de-compartir"
            onClick={() => llamadas.detenerCompartir()}
          >
            <MonitorX size={16} />
          </button>
        ) : (
          !overlay &&
          !!permisos?.pantalla && (
            <button
              type="button"
              className="ll-btn"
              title={otroComparte ? `${aislar(nombre(otroComparte))} ${t.estaCompartiendo}` : t.compartirPantalla}
              disabled={!!otroComparte}
              data-accion="compartir"
              onClick={(ev) => {
                const r = ev.currentTarget.getBoundingClientRect();
                abrir(r.left - 60, r.bottom + 6);
              }}
            >
              <MonitorUp size={16} />
            </button>
          )
        )}
        {otroComparte && (
          <button
            type="button"
            className="ll-btn"
            title={
              overlay
                ? `${aislar(nombre(otroComparte))} ${t.estaCompartiendo}. ${t.miralaEnLauncher}`
                : `${t.verPantallaDe} ${aislar(nombre(otroComparte))}`
            }
            data-accion="ver"
            onClick={() => {
              if (!overlay) window.dispatchEvent(new Event(EVENTO_VER_PANTALLA));
            }}
          >
            <Eye size={16} />
          </button>
        )}
        {!overlay && (
          <button
            type="button"
            className={panel ? 'll-btn abierto' : 'll-btn'}
            title={t.ajustesLlamada}
            aria-expanded={panel}
            data-accion="ajustes"
            onClick={() => {
              if (!panel) void llamadas.listarDispositivos();
              setPanel(!panel);
            }}
          >
            <Settings size={16} />
          </button>
        )}
        <button type="button" className="ll-btn colgar" title={t.colgar} data-accion="colgar" onClick={() => llamadas.colgar()}>
          <PhoneOff size={16} />
        </button>
      </div>
      {panel && !overlay && lugar && createPortal(<PanelDispositivos e={e} nombre={nombre} lugar={lugar} />, document.body)}
      {elementos}
    </div>
  );
}

function PanelDispositivos({ e, nombre, lugar }: { e: EstadoLlamada; nombre: (id: string) => string; lugar: { top: number; right: number } }) {
  const t = useTextosLlamadas();
  const otros = Object.entries(e.remotos);
  return (
    <div className="ll-panel glass" style={lugar}>
      <label className="ll-campo">
        <span>{t.microfono}</span>
        <select className="field" value={e.mic ?? ''} onChange={(ev) => void llamadas.elegirMicrofono(ev.target.value || null)}>
          <option value="">{t.predeterminado}</option>
          {e.microfonos.map((d) => (
            <option key={d.id} value={d.id}>
              {d.nombre}
            </option>
          ))}
        </select>
      </label>
      {e.salidas.length > 0 && (
        <label className="ll-campo">
          <span>{t.salidaAudio}</span>
          <select className="field" value={e.salida ?? ''} onChange={(ev) => llamadas.elegirSalida(ev.target.value || null)}>
            <option value="">{t.predeterminado}</option>
            {e.salidas.map((d) => (
              <option key={d.id} value={d.id}>
                {d.nombre}
              </option>
            ))}
          </select>
        </label>
      )}
      {otros.length > 0 && (
        <div className="ll-volumenes">
          <span className="ll-campo-titulo">{t.volumen}</span>
          {otros.map(([id, r]) => (
            <label key={id} className="ll-volumen">
              <span>
                <Aislado texto={r.usuario || nombre(id)} />
              </span>
              <input
                type="range"
                min={0}
                max={1}
                step={0.05}
                value={r.volumen}
                style={{ ['--v' as string]: `${r.volumen * 100}%` }}
                onChange={(ev) => llamadas.volumen(id, Number(ev.target.value))}
              />
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
