import { useSyncExternalStore } from 'react';
import { useT } from '../../i18n/tabla';
import * as ajustes from '../../lib/ajustes';
import { plataformaActual } from '../../lib/plataforma';
import type { Sesion } from '../../lib/sesion';
import { TarjetaSeguridad } from '../cuenta/ventanas';
import { TarjetaParental } from '../parental';
import { TarjetaAmigos } from './TarjetaAmigos';
import { TarjetaAcerca } from './TarjetaAcerca';
import { TarjetaCuenta, TarjetaNotificaciones, TarjetaPerfil } from './TarjetasCuenta';
import {
  TarjetaCapturas,
  TarjetaCarpeta,
  TarjetaCelulares,
  TarjetaEnJuego,
  TarjetaGeneral,
  TarjetaIdioma,
  TarjetaLimite,
} from './TarjetasEquipo';

/** One scrolling column of cards; every change is stored at once. */
export default function VistaAjustes({ sesion }: { sesion: Sesion }) {
  const t = useT();
  // Every card reads the settings as they are now.
  useSyncExternalStore(ajustes.subscribe, ajustes.get);
  // The overlay and the captures exist only on Windows; elsewhere the native defaults stay.
  const windows = plataformaActual() === 'windows';
  return (
    <div className="settings-wrap scroll vista-ajustes">
      <div className="section-head">
        <h2>{t.settings}</h2>
      </div>
      <TarjetaCarpeta />
      <TarjetaLimite />
      <TarjetaIdioma />
      <TarjetaParental />
      <TarjetaGeneral />
      <TarjetaCelulares />
      {windows && <TarjetaEnJuego />}
      <TarjetaPerfil sesion={sesion} />
      <TarjetaCuenta sesion={sesion} />
      <TarjetaSeguridad />
      <TarjetaAmigos />
      <TarjetaNotificaciones />
      {windows && <TarjetaCapturas />}
      <TarjetaAcerca />
    </div>
  );
}
