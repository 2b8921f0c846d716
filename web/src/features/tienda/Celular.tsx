import { useEffect, useState } from 'react';
import { Smartphone } from 'lucide-react';
import QRCode from 'qrcode';
import { elegir, idiomaActual } from '../../i18n/idioma';
import { abrirExterno } from '../../lib/enlaces';
import type { EntradaCatalogo } from '../../lib/juegos/tipos';
import { paginaAppCelular, paginaCelular, paginaJugar } from './enlaces';

const soloAndroid = (p: readonly string[]) => p.length > 0 && p.every((x) => x === 'android');
export const webYAndroidSolo = (p: readonly string[]) =>
  p.includes('web') && p.every((x) => x === 'web' || x === 'android');

/** The store page's code, as SVG text made by the QR library. */
export function useQr(texto: string): string | null {
  const [svg, setSvg] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    QRCode.toString(texto, {
      type: 'svg',
      margin: 1,
      errorCorrectionLevel: 'M',
      color: { dark: '#0b1220', light: '#ffffff' },
    }).then(
      (s) => vivo && setSvg(s),
      () => vivo && setSvg(null),
    );
    return () => {
      vivo = false;
    };
  }, [texto]);
  return svg;
}

export function TarjetaCelular({ juego }: { juego: EntradaCatalogo }) {
  const solo = soloAndroid(juego.platforms);
  const [ver, setVer] = useState(solo);
  const direccion = paginaCelular(juego);
  const svg = useQr(ver ? direccion : '');
  if (!juego.platforms.includes('android') || juego.comingSoon) return null;
  return (
    <div className={solo ? 'celular sd-celular' : 'celular sd-celular compacta'} data-juego={juego.id}>
      <h4>
        <Smartphone size={15} />
        {solo ? elegir('Disponible en el celular', 'Available on your phone') : elegir('También en el celular', 'Also on your phone')}
      </h4>
      {ver ? (
        <>
          {svg && (
            <div
              className="sd-qr"
              role="img"
              aria-label={direccion}
              data-direccion={direccion}
              // The library's own SVG output for a fixed address.
              dangerouslySetInnerHTML={{ __html: svg }}
            />
          )}
          <p className="hint">
            {elegir(
              'Escaneá el código con tu teléfono: abre la ficha y se instala con la app de Tarvelan para Android.',
              'Scan the code with your phone: it opens the page and installs with the Tarvelan app for Android.',
            )}
          </p>
        </>
      ) : (
        <button type="button" className="btn-play sd-ver-qr" onClick={() => setVer(true)}>
          {elegir('Ver código QR', 'Show QR code')}
        </button>
      )}
      <button type="button" className="link-btn" onClick={() => abrirExterno(paginaAppCelular())}>
        {elegir('La app de Tarvelan para Android', 'The Tarvelan app for Android')}
      </button>
    </div>
  );
}

export function BotonJugarWeb({ juego }: { juego: EntradaCatalogo }) {
  if (!juego.platforms.includes('web') || juego.comingSoon || juego.unavailable === 'eliminado') return null;
  const dispositivos = (juego.juegoWeb as { dispositivos?: unknown } | undefined)?.dispositivos;
  if (dispositivos === 'celular') {
    return (
      <p className="hint sd-web-celular">
        {elegir('La versión web se juega en el celular, con la app de Tarvelan.', 'The web version is played on the phone, with the Tarvelan app.')}
      </p>
    );
  }
  const principal = juego.platforms.every((x) => x === 'web') || webYAndroidSolo(juego.platforms);
  return (
    <button
      type="button"
      className={principal ? 'btn-web principal' : 'btn-web'}
      title={elegir('Se abre en tu navegador', 'Opens in your browser')}
      onClick={() => abrirExterno(paginaJugar(juego.id, idiomaActual()))}
    >
      {elegir('Jugar en la web', 'Play on the web')}
    </button>
  );
}
