import type { ReactNode } from 'react';
import { Pause } from 'lucide-react';
import { elegir, locale, rellenar } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import { textoTamanoActualizacion } from '../../lib/juegos/actualizaciones';
import type { Ganchos } from '../../lib/juegos/ganchos';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { nombrePlataforma } from '../../componentes/juego/arte';
import type { AccionPrincipal } from './reglas';
import { textoActualizacionObligatoria } from './textos';

interface Props {
  accion: AccionPrincipal;
  juego: EntradaCatalogo;
  plataforma: string;
  ganchos: Ganchos;
  hacer: {
    pausar: () => void;
    reanudar: () => void;
    jugar: () => void;
    actualizar: () => void;
    instalar: () => void;
  };
}

/** The selected game's main button, as the rules decided it. */
export function BotonPrincipal({ accion: a, juego, plataforma, ganchos: g, hacer }: Props) {
  const t = useT();
  const boton = (
    texto: ReactNode,
    extra: { onClick?: () => void; title?: string; busy?: boolean; clase?: string } = {},
  ) => (
    <button
      type="button"
      className={['btn-install', extra.busy && 'busy', extra.clase, 'lib-accion'].filter(Boolean).join(' ')}
      disabled={!extra.onClick}
      title={extra.title}
      onClick={extra.onClick}
    >
      {texto}
    </button>
  );
  switch (a.tipo) {
    case 'ejecutando':
      return boton(a.software ? t.inUse : t.playing);
    case 'pausar':
      return boton(
        <>
          <Pause size={16} /> {a.porcentaje}%
        </>,
        { busy: true, onClick: hacer.pausar, title: t.pause },
      );
    case 'reanudar':
      return boton(t.resume, { onClick: hacer.reanudar });
    case 'reintentar':
      return boton(t.retry, { onClick: hacer.reanudar });
    case 'ocupado':
      return boton(a.fase === 'verifying' ? t.verifying : `${a.porcentaje}%`, { busy: true });
    case 'requiereConexion':
      return boton(elegir('REQUIERE CONEXIÓN', 'NEEDS INTERNET'), {
        title: elegir('Este juego necesita conexión a Internet.', 'This game needs an Internet connection.'),
      });
    case 'actualizarConConexion':
      return boton(elegir('ACTUALIZÁ CON CONEXIÓN', 'UPDATE ONLINE'), {
        clase: 'btn-actualizar act-obligatoria',
        title: textoActualizacionObligatoria(a.actualizacion.version, a.actualizacion.instalada),
      });
    case 'actualizar':
      return boton(
        <>
          {elegir('ACTUALIZAR', 'UPDATE')}{' '}
          <small className="lib-accion-extra">
            {a.actualizacion.version} · {textoTamanoActualizacion(a.actualizacion.tamano, locale())}
          </small>
        </>,
        {
          onClick: g.iniciarActualizacion ? hacer.actualizar : undefined,
          clase: a.actualizacion.obligatoria ? 'btn-actualizar act-obligatoria' : 'btn-actualizar',
          title: a.actualizacion.obligatoria
            ? textoActualizacionObligatoria(a.actualizacion.version, a.actualizacion.instalada)
            : undefined,
        },
      );
    case 'jugar':
      // Without the play service there is nothing the button could do.
      return g.jugar ? boton(a.software ? t.open : t.play, { onClick: hacer.jugar }) : null;
    case 'eliminado':
      return boton(elegir('ELIMINADO', 'REMOVED'));
    case 'pronto':
      return boton(t.soon);
    case 'celular':
      return g.TarjetaCelular ? <g.TarjetaCelular juego={juego} /> : null;
    case 'web':
      return g.BotonJugarWeb ? <g.BotonJugarWeb juego={juego} /> : null;
    case 'instalar':
      return a.offline
        ? boton(t.install, {
            title: elegir('Las descargas necesitan conexión a Internet.', 'Downloads need an Internet connection.'),
          })
        : boton(t.install, { onClick: hacer.instalar });
    case 'noParaSistema':
      return boton(t.notForSystem, { title: rellenar(t.notForSystemHint, { s: nombrePlataforma(plataforma) }) });
  }
}
