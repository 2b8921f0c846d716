import { Globe } from 'lucide-react';
import { nombrePlataforma } from './arte';

type Svg = { tamano: number; titulo: string; color?: string };

const Icono = ({ tamano, titulo, color, d }: Svg & { d: string }) => (
  <svg width={tamano} height={tamano} viewBox="0 0 24 24" fill={color ?? 'currentColor'} role="img" aria-label={titulo}>
    <title>{titulo}</title>
    <path d={d} />
  </svg>
);

const WINDOWS = 'M3 5.5 10.5 4.4v7.1H3zM11.5 4.3 21 3v8.5h-9.5zM3 12.5h7.5v7.1L3 18.5zM11.5 12.5H21V21l-9.5-1.3z';
const APPLE =
  'M16.4 12.6c0-2.3 1.9-3.4 2-3.5-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.2-2.8.8-3.5.8s-1.8-.8-3-.8c-1.5 0-3 .9-3.8 2.3-1.6 2.8-.4 7 1.2 9.3.8 1.1 1.7 2.4 2.9 2.3 1.2 0 1.6-.7 3-.7s1.8.7 3 .7 2-1.1 2.8-2.3c.9-1.3 1.2-2.5 1.2-2.6 0 0-2.4-.9-2.4-3.7zM14.1 5.8c.6-.8 1.1-1.8 1-2.8-.9 0-2 .6-2.7 1.4-.6.7-1.1 1.7-1 2.7 1 .1 2-.5 2.7-1.3z';
const ANDROID =
  'M6 9.5h12v7.5a1 1 0 0 1-1 1h-1v2.5a1.2 1.2 0 0 1-2.4 0V18h-3.2v2.5a1.2 1.2 0 0 1-2.4 0V18H7a1 1 0 0 1-1-1zM3.8 9.5a1.2 1.2 0 0 1 1.2 1.2v4.6a1.2 1.2 0 0 1-2.4 0v-4.6a1.2 1.2 0 0 1 1.2-1.2zm16.4 0a1.2 1.2 0 0 1 1.2 1.2v4.6a1.2 1.2 0 0 1-2.4 0v-4.6a1.2 1.2 0 0 1 1.2-1.2zM6.1 8.5a6 6 0 0 1 3-4.4l-1-1.7.5-.3 1 1.8a6.3 6.3 0 0 1 4.8 0l1-1.8.5.3-1 1.7a6 6 0 0 1 3 4.4zm3.4-2.4a.7.7 0 1 0 0 1.4.7.7 0 0 0 0-1.4zm5 0a.7.7 0 1 0 0 1.4.7.7 0 0 0 0-1.4z';
const LINUX =
  'M12 2c-2.2 0-3.5 1.8-3.5 4.4 0 1.5-.3 2.4-1.3 3.8C6 11.9 5 13.6 5 15.6c0 .8.2 1.5.5 2.1-.9.4-1.8.9-1.8 1.7 0 1 1.6 1.2 3.1 1.7 1 .3 1.8.9 2.7.9.8 0 1.4-.5 1.6-1h1.8c.2.5.8 1 1.6 1 .9 0 1.7-.6 2.7-.9 1.5-.5 3.1-.7 3.1-1.7 0-.8-.9-1.3-1.8-1.7.3-.6.5-1.3.5-2.1 0-2-1-3.7-2.2-5.4-1-1.4-1.3-2.3-1.3-3.8C15.5 3.8 14.2 2 12 2zm-1.6 4a.8 1 0 1 1 0 2 .8 1 0 0 1 0-2zm3.2 0a.8 1 0 1 1 0 2 .8 1 0 0 1 0-2zM12 8.6c.8 0 1.8.5 1.8.9s-1 1-1.8 1-1.8-.6-1.8-1 1-.9 1.8-.9z';

/** The platforms a game runs on, one icon per family, in a fixed order. */
export function IconosPlataforma({ plataformas, tamano = 14 }: { plataformas: string[]; tamano?: number }) {
  if (!plataformas.length) return null;
  const tiene = (k: string) => plataformas.includes(k);
  const macs = plataformas.filter((p) => p.startsWith('macos'));
  return (
    <span className="sistemas" aria-label={plataformas.map(nombrePlataforma).join(', ')}>
      {tiene('windows') && <Icono tamano={tamano} titulo={nombrePlataforma('windows')} d={WINDOWS} />}
      {macs.length > 0 && <Icono tamano={tamano} titulo={macs.map(nombrePlataforma).join(' · ')} d={APPLE} />}
      {tiene('android') && <Icono tamano={tamano} titulo={nombrePlataforma('android')} color="#3DDC84" d={ANDROID} />}
      {tiene('web') && (
        <span title={nombrePlataforma('web')} className="sistema-web">
          <Globe size={tamano} aria-label={nombrePlataforma('web')} />
        </span>
      )}
      {tiene('linux-x64') && <Icono tamano={tamano} titulo={nombrePlataforma('linux-x64')} d={LINUX} />}
    </span>
  );
}
