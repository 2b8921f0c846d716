import { useEffect, useState, useSyncExternalStore } from 'react';
import { Clock, ExternalLink, Gamepad2, Trophy, Users } from 'lucide-react';
import { ListaAvisos } from '../../componentes/Avisos';
import { elegir, useIdioma } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import * as ajustes from '../../lib/ajustes';
import { comunidadEnVivo } from '../../lib/comunidad';
import { ControlesOverlay } from '../capturas';
import { CapaAmigos, ListaAmigosCompacta } from '../amigos';
import { CapaLlamada } from '../llamadas';
import { TarjetasAmigos, ToastsLogro } from '../notificaciones';
import * as overlay from './overlay';

interface AmigoOverlay {
  id: string;
  usuario: string;
  presencia?: { estado?: string; juego?: { nombre?: string } | null } | null;
}

/** The community store as the overlay reads it: friends and their presence. */
export interface ComunidadOverlay extends overlay.ConexionComunidad {
  subscribe(oyente: () => void): () => void;
  estado(): { amigos?: readonly AmigoOverlay[] | null };
}

const enLinea = (a: AmigoOverlay) => (a.presencia?.estado ?? 'desconectado') !== 'desconectado';

function useAhora(): number {
  const [ahora, setAhora] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setAhora(Date.now()), 1_000);
    return () => clearInterval(id);
  }, []);
  return ahora;
}

function Amigos({ comunidad }: { comunidad: Pick<ComunidadOverlay, 'subscribe' | 'estado'> }) {
  const e = useSyncExternalStore(comunidad.subscribe, comunidad.estado);
  const conectados = (e.amigos ?? []).filter(enLinea);
  return (
    <section className="ov-card glass ov-amigos">
      <h3>
        <Users size={16} /> {elegir('Amigos', 'Friends')}
        <span className="ov-cuenta">
          {conectados.length} {elegir('conectados', 'online')}
        </span>
      </h3>
      <ListaAmigosCompacta />
    </section>
  );
}

function Abierto({ comunidad }: { comunidad: Pick<ComunidadOverlay, 'subscribe' | 'estado'> }) {
  const t = useT();
  const idioma = useIdioma();
  const ahora = useAhora();
  const { juego } = useSyncExternalStore(overlay.subscribe, overlay.estado);
  const atajo = useSyncExternalStore(ajustes.subscribe, () => ajustes.get().overlayAtajo || 'Shift+F7');
  return (
    <div className="ov-fondo">
      <header className="ov-cabecera">
        <span className="ov-marca">TARVELAN</span>
        {juego && (
          <div className="ov-juego">
            <Gamepad2 size={18} className="ov-juego-icono" />
            <div>
              <b className="ov-juego-titulo">{juego.titulo}</b>
              <span className="ov-juego-tiempo">
                <Clock size={12} /> {overlay.tiempoJugado(juego.inicio, ahora)} {t.ovThisSession}
              </span>
            </div>
          </div>
        )}
        <span className="ov-espacio" />
        <span className="ov-reloj">{overlay.reloj(ahora, idioma)}</span>
        <button type="button" className="btn-play ov-boton" onClick={overlay.abrirLauncher}>
          <ExternalLink size={15} /> {t.ovOpenLauncher}
        </button>
        <button type="button" className="btn-play ov-boton ov-volver" onClick={overlay.cerrar}>
          {t.ovBackToGame} <kbd>{atajo}</kbd>
        </button>
      </header>
      <div className="ov-cuerpo">
        <Amigos comunidad={comunidad} />
        <div className="ov-columna">
          <section className="ov-card glass">
            <ControlesOverlay />
          </section>
          <section className="ov-card glass ov-logros">
            <h3>
              <Trophy size={16} /> {t.ovAchievements}
            </h3>
            <p className="hint">{t.ovAchievementsHint}</p>
          </section>
        </div>
      </div>
    </div>
  );
}

export default function VistaOverlay({ comunidad = comunidadEnVivo }: { comunidad?: ComunidadOverlay }) {
  const { abierto } = useSyncExternalStore(overlay.subscribe, overlay.estado);
  const a = useSyncExternalStore(ajustes.subscribe, ajustes.get);
  const conAvisos = a.overlayAvisos !== false;
  const esquina = ajustes.leer('overlayPosicion');
  useEffect(() => overlay.iniciarOverlay({ comunidad }), [comunidad]);
  return (
    <div className={abierto ? 'ov-raiz abierto' : 'ov-raiz'} data-abierto={abierto}>
      {abierto && <Abierto comunidad={comunidad} />}
      {abierto && <CapaAmigos />}
      {abierto && <CapaLlamada />}
      {(abierto || conAvisos) && <ListaAvisos className={`ov-avisos ov-${esquina}`} />}
      {!abierto && conAvisos && <TarjetasAmigos pasivo />}
      <ToastsLogro />
    </div>
  );
}
