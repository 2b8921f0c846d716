import { useState, useSyncExternalStore } from 'react';
import { useT } from '../../i18n/tabla';
import * as ajustes from '../../lib/ajustes';
import { aTexto } from '../../lib/puente';
import { InsigniaEdad } from '../../componentes/juego/InsigniaEdad';
import { activar, cambiarEdad, desactivar, EDADES } from './control';

/** PIN fields take digits only, at most six. */
const soloDigitos = (v: string) => v.replace(/\D/g, '').slice(0, 6);

function CampoPin(p: { etiqueta: string; valor: string; nombre: string; alCambiar: (v: string) => void }) {
  return (
    <label>
      {p.etiqueta}
      <input
        className="field pin"
        type="password"
        name={p.nombre}
        inputMode="numeric"
        autoComplete="off"
        maxLength={6}
        value={p.valor}
        onChange={(e) => p.alCambiar(soloDigitos(e.target.value))}
      />
    </label>
  );
}

/** The settings card of parental control: enable with a PIN, change the age or disable with it. */
export function TarjetaParental() {
  const t = useT();
  const parental = useSyncExternalStore(ajustes.subscribe, () => ajustes.get().parental);
  const [edad, setEdad] = useState(parental.maxAge);
  const [pin, setPin] = useState('');
  const [repetido, setRepetido] = useState('');
  const [trabajando, setTrabajando] = useState(false);
  const [error, setError] = useState('');

  const correr = async (accion: () => Promise<void>) => {
    setTrabajando(true);
    setError('');
    try {
      await accion();
      setPin('');
      setRepetido('');
    } catch (e) {
      setError(aTexto(e));
    } finally {
      setTrabajando(false);
    }
  };

  return (
    <section className="set-card glass parental-card" id="parental">
      <h3>{t.parental}</h3>
      <p className="hint">{t.parentalHint}</p>
      {parental.enabled && (
        <p className="parental-activo">
          {t.parentalActive} <InsigniaEdad clasificacion={{ edad: parental.maxAge as 3 }} tamano={30} />
        </p>
      )}
      <h4>{t.maxAge}</h4>
      <div className="chips parental-edades">
        {EDADES.map((a) => (
          <button key={a} type="button" data-edad={a} className={edad === a ? 'chip on' : 'chip'} onClick={() => setEdad(a)}>
            {a}+
          </button>
        ))}
      </div>
      <div className="parental-pines">
        {parental.enabled ? (
          <>
            <CampoPin etiqueta={t.pinCurrent} nombre="pin-actual" valor={pin} alCambiar={setPin} />
            <div className="parental-acciones">
              <button
                type="button"
                className="btn-play parental-cambiar"
                disabled={trabajando || !pin || edad === parental.maxAge}
                onClick={() => void correr(() => cambiarEdad(edad, pin))}
              >
                {t.saveAge}
              </button>
              <button
                type="button"
                className="btn-play danger parental-desactivar"
                disabled={trabajando || !pin}
                onClick={() => void correr(() => desactivar(pin))}
              >
                {t.disable}
              </button>
            </div>
          </>
        ) : (
          <>
            <CampoPin etiqueta={t.pinNew} nombre="pin-nuevo" valor={pin} alCambiar={setPin} />
            <CampoPin etiqueta={t.pinRepeat} nombre="pin-repetido" valor={repetido} alCambiar={setRepetido} />
            <div className="parental-acciones">
              <button
                type="button"
                className="btn-play parental-activar"
                disabled={trabajando || !pin || !repetido}
                onClick={() => void correr(() => activar(edad, pin, repetido))}
              >
                {t.enable}
              </button>
            </div>
          </>
        )}
      </div>
      {error && (
        <p className="parental-error" role="alert">
          {error}
        </p>
      )}
      <p className="muted-note">{t.parentalLocalNote}</p>
    </section>
  );
}
