// The call and share buttons of the chat headers (a friend's chat: {para}; a group's: {grupo}).
import { MonitorUp, MonitorX, Phone } from 'lucide-react';
import { avisar } from '../../lib/avisos';
import { esPaginaOverlay } from '../../lib/notificaciones';
import { llamadas, useDirectorio, useDisponible, useLlamadas } from './llamadas';
import type { Destino, Llamada } from './reglas';
import { avisoSinWebrtc } from './servicio';
import { useMenuCompartir } from './Compartir';
import { useTextosLlamadas } from './textos';

/** Whether a call is the one with this friend or group. */
export function esCon(l: Llamada | null, destino: Destino): boolean {
  if (!l) return false;
  if ('grupo' in destino) return l.tipo === 'grupo' && l.grupo === destino.grupo;
  return l.tipo === 'directa' && (l.para === destino.para || l.de === destino.para || l.participantes.includes(destino.para));
}

export function BotonLlamar({ destino }: { destino: Destino }) {
  const t = useTextosLlamadas();
  const e = useLlamadas();
  const permisos = useDirectorio().permisos();
  const disponible = useDisponible();
  const conEste = esCon(e.actual, destino);
  if (!permisos?.llamadas && !conEste) return null;
  const titulo = 'grupo' in destino ? t.llamadaGrupo : t.llamar;
  if (!disponible) {
    const aviso = avisoSinWebrtc();
    return (
      <button
        type="button"
        className="icon-btn ll-boton no-disponible"
        aria-disabled="true"
        title={aviso}
        data-llamar=""
        onClick={() => avisar(aviso)}
      >
        <Phone size={16} />
      </button>
    );
  }
  return (
    <button
      type="button"
      className={conEste ? 'icon-btn ll-boton on' : 'icon-btn ll-boton'}
      title={titulo}
      aria-pressed={conEste}
      data-llamar=""
      disabled={!!e.actual && !conEste}
      onClick={() => {
        if (!conEste) void llamadas.llamar(destino);
      }}
    >
      <Phone size={16} />
    </button>
  );
}

export function BotonCompartir({ destino }: { destino: Destino }) {
  const t = useTextosLlamadas();
  const e = useLlamadas();
  const permisos = useDirectorio().permisos();
  const disponible = useDisponible();
  const conEste = esCon(e.actual, destino);
  const { abrir, elementos } = useMenuCompartir(conEste ? t.compartirPantalla : t.compartirLlamaYComparte, (tipo, fuente) =>
    void llamadas.compartirCon(destino, tipo, fuente),
  );
  if (esPaginaOverlay() || !permisos?.pantalla) return null;
  if (!disponible) {
    const aviso = avisoSinWebrtc();
    return (
      <button type="button" className="icon-btn ll-boton no-disponible" aria-disabled="true" title={aviso} onClick={() => avisar(aviso)}>
        <MonitorUp size={16} />
      </button>
    );
  }
  if (conEste && e.compartiendo) {
    return (
      <button type="button" className="icon-btn ll-boton on" title={t.dejarDeCompartir} onClick={() => llamadas.detenerCompartir()}>
        <MonitorX size={16} />
      </button>
    );
  }
  const otraLlamada = !!e.actual && !conEste;
  const otroComparte = conEste && !!e.pantallaDe;
  return (
    <>
      <button
        type="button"
        className="icon-btn ll-boton"
        title={otraLlamada ? t.estasEnOtraLlamada : t.compartirPantalla}
        disabled={otraLlamada || otroComparte}
        onClick={(ev) => {
          const r = ev.currentTarget.getBoundingClientRect();
          abrir(r.left - 140, r.bottom + 6);
        }}
      >
        <MonitorUp size={16} />
      </button>
      {elementos}
    </>
  );
}
