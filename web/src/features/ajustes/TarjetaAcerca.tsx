import { useEffect, useState } from 'react';
import { locale } from '../../i18n/idioma';
import { useT } from '../../i18n/tabla';
import * as ajustes from '../../lib/ajustes';
import { PORTAL, SOPORTE } from '../../lib/config';
import { abrirExterno, copiarTexto } from '../../lib/enlaces';
import { Tarjeta } from './comunes';
import { buscarActualizacion, descripcionSistema, INSTANTE_COMPILACION, notasDe, versionApp, type ResultadoBusqueda } from './lanzador';
import { fechaCompilacion, textoSoporte } from './logica';
import { useTextosAjustes } from './textos';

export const REDES = [
  ['YouTube', 'https://www.youtube.com/@tarvelangames'],
  ['Instagram', 'https://www.instagram.com/tarvelangames'],
  ['X', 'https://x.com/tarvelangames'],
  ['Discord', 'https://discord.gg/tarvelan'],
] as const;

export function TarjetaAcerca() {
  const t = useT();
  const tx = useTextosAjustes();
  const [version, setVersion] = useState<string | null>(null);
  const [buscando, setBuscando] = useState(false);
  const [resultado, setResultado] = useState<ResultadoBusqueda | null>(null);
  const [soporte, setSoporte] = useState<{ copiado: boolean; texto: string } | null>(null);
  const tag = locale();
  useEffect(() => {
    let vivo = true;
    void versionApp().then((v) => vivo && setVersion(v));
    return () => {
      vivo = false;
    };
  }, []);
  const compilado = fechaCompilacion(INSTANTE_COMPILACION, tag);
  const notas = version ? notasDe(version) : null;
  const buscar = async () => {
    setBuscando(true);
    setResultado(null);
    try {
      setResultado(await buscarActualizacion());
    } finally {
      setBuscando(false);
    }
  };
  const copiar = async () => {
    const texto = textoSoporte(version ?? '', compilado, await descripcionSistema(), t.gamesFolder, await ajustes.installDir().catch(() => ''));
    try {
      await copiarTexto(texto);
      setSoporte({ copiado: true, texto });
    } catch {
      setSoporte({ copiado: false, texto });
    }
  };
  return (
    <Tarjeta titulo={t.about} id="acerca">
      <dl className="about-datos">
        <dt>{t.launcherVersion}</dt>
        <dd>{version === null ? '…' : `Tarvelan Launcher v${version}`}</dd>
        <dt>{t.buildDate}</dt>
        <dd>{compilado}</dd>
      </dl>
      <div className="about-botones">
        <button type="button" className="btn-play" disabled={buscando} onClick={() => void buscar()}>
          {buscando ? t.checkingUpdates : t.checkUpdates}
        </button>
        <button type="button" className="btn-play btn-no" disabled={version === null} onClick={() => void copiar()}>
          {t.copySupportInfo}
        </button>
      </div>
      {resultado === 'ultima' && <p className="hint about-resultado">{t.upToDate}</p>}
      {resultado === 'disponible' && <p className="hint about-resultado">{t.updateFound}</p>}
      {resultado === 'error' && <p className="set-error about-resultado">{t.updateCheckFailed}</p>}
      {soporte?.copiado && <p className="hint">{t.supportCopied}</p>}
      {soporte && !soporte.copiado && (
        <div className="set-error about-soporte">
          <p>{tx.soporteManual}</p>
          <pre>{soporte.texto}</pre>
        </div>
      )}
      <h4>{t.whatsNew}</h4>
      <p className="about-notas">{notas ?? t.noReleaseNotes}</p>
      <div className="acc-links">
        <button type="button" className="link-btn" onClick={() => abrirExterno(`${PORTAL}/terminos`)}>
          {t.termsOfUse}
        </button>
        <button type="button" className="link-btn" onClick={() => abrirExterno(`${PORTAL}/privacidad`)}>
          {t.privacyPolicy}
        </button>
        <button type="button" className="link-btn" onClick={() => abrirExterno(`mailto:${SOPORTE}`)}>
          {SOPORTE}
        </button>
      </div>
      <h4>{tx.seguinos}</h4>
      <div className="about-redes">
        {REDES.map(([nombre, url]) => (
          <button key={nombre} type="button" className="chip" onClick={() => abrirExterno(url)}>
            {nombre}
          </button>
        ))}
      </div>
    </Tarjeta>
  );
}
