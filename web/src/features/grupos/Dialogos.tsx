// The group dialogs: creation with the friend picker, confirmation and the report.
import { useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Flag } from 'lucide-react';
import { Dialogo } from '../../componentes/Dialogo';
import { DialogoConfirmar } from '../../componentes/DialogoConfirmar';
import { rellenar } from '../../i18n/idioma';
import { aTexto } from '../../lib/puente';
import { gruposChat } from './almacen';
import { useComunidad, type AmigoGrupo } from './comunidad';
import { MAX_ELEGIDOS, MAX_NOMBRE, ordenarAmigos } from './reglas';
import { useTextosGrupos } from './textos';

/** Dialogs and menus opened from the panel or the dock go to the page's body: those rise in with a
 * transform, which would pin fixed layers to them. */
export const EnCuerpo = ({ children }: { children: ReactNode }) => createPortal(children, document.body);

export function Punto({ amigo }: { amigo: AmigoGrupo }) {
  const e = amigo.presencia?.estado ?? 'desconectado';
  const clase = e === 'desconectado' ? 'off' : amigo.presencia?.juego ? 'jugando' : e;
  return <span className={`ci-punto ${clase}`} />;
}

export function Avatar({ a, tam = 28 }: { a: { usuario: string; avatar: { url?: string; url64?: string } | null }; tam?: number }) {
  const src = a.avatar?.url64 ?? a.avatar?.url;
  return src ? (
    <img className="ci-g-avatar" src={src} alt="" style={{ width: tam, height: tam }} />
  ) : (
    <span className="ci-g-avatar" style={{ width: tam, height: tam }}>
      {a.usuario.slice(0, 1).toUpperCase()}
    </span>
  );
}

/** Friends as check box rows; past the limit the unpicked rows are off. */
export function SelectorAmigos({
  excluir,
  limite,
  elegidos,
  alCambiar,
}: {
  excluir: Set<string>;
  limite: number;
  elegidos: string[];
  alCambiar: (ids: string[]) => void;
}) {
  const t = useTextosGrupos();
  const c = useComunidad();
  const amigos = ordenarAmigos(c?.amigos() ?? [], excluir);
  if (amigos.length === 0) return <p className="muted-note">{t.sinAmigos}</p>;
  const lleno = elegidos.length >= limite;
  return (
    <ul className="ci-g-selector scroll">
      {amigos.map((a) => {
        const si = elegidos.includes(a.id);
        const off = !si && lleno;
        return (
          <li key={a.id}>
            <label className={off ? 'off' : undefined}>
              <input
                type="checkbox"
                checked={si}
                disabled={off}
                onChange={() => alCambiar(si ? elegidos.filter((x) => x !== a.id) : [...elegidos, a.id])}
              />
              <span className="ci-g-avatar-punto">
                <Avatar a={a} tam={26} />
                <Punto amigo={a} />
              </span>
              <bdi>{a.usuario}</bdi>
            </label>
          </li>
        );
      })}
    </ul>
  );
}

export function DialogoNuevoGrupo({ alCerrar, alCrear }: { alCerrar: () => void; alCrear: (id: string) => void }) {
  const t = useTextosGrupos();
  const [nombre, setNombre] = useState('');
  const [elegidos, setElegidos] = useState<string[]>([]);
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const cerrar = () => !ocupado && alCerrar();
  const crear = async () => {
    setOcupado(true);
    setError(null);
    try {
      const id = await gruposChat.crear(nombre.trim(), elegidos);
      alCerrar();
      alCrear(id);
    } catch (e) {
      setError(aTexto(e));
      setOcupado(false);
    }
  };
  return (
    <Dialogo
      titulo={t.nuevo}
      alCerrar={cerrar}
      acciones={
        <>
          <button type="button" className="btn-play btn-no" disabled={ocupado} onClick={cerrar}>
            {t.cancelar}
          </button>
          <button type="button" className="btn-play" disabled={ocupado || !nombre.trim() || elegidos.length === 0} onClick={crear}>
            {t.crear}
          </button>
        </>
      }
    >
      <input
        className="field"
        placeholder={t.nombre}
        aria-label={t.nombre}
        maxLength={MAX_NOMBRE}
        autoFocus
        value={nombre}
        onChange={(e) => setNombre(e.target.value)}
      />
      <p className="hint">{rellenar(t.elegi, { n: elegidos.length })}</p>
      <SelectorAmigos excluir={new Set()} limite={MAX_ELEGIDOS} elegidos={elegidos} alCambiar={setElegidos} />
      {error && <p className="ci-g-error">{error}</p>}
    </Dialogo>
  );
}

/** The question as title; a failure shows its text and keeps the dialog. */
export function Confirmar(props: { pregunta: string; hacer: () => Promise<unknown>; alCerrar: () => void }) {
  return <DialogoConfirmar {...props} textos={useTextosGrupos()} claseError="ci-g-error" />;
}

export function DialogoDenuncia({ grupo, mensajeId, alCerrar }: { grupo: string; mensajeId?: string; alCerrar: () => void }) {
  const t = useTextosGrupos();
  const [motivo, setMotivo] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [hecho, setHecho] = useState<string | null>(null);
  const cerrar = () => !ocupado && alCerrar();
  return (
    <Dialogo
      titulo={mensajeId ? t.denunciarMensaje : t.denunciarGrupo}
      alCerrar={cerrar}
      acciones={
        hecho !== null ? (
          <button type="button" className="btn-play btn-no" onClick={alCerrar}>
            {t.cerrar}
          </button>
        ) : (
          <>
            <button type="button" className="btn-play btn-no" disabled={ocupado} onClick={cerrar}>
              {t.cancelar}
            </button>
            <button
              type="button"
              className="btn-play danger"
              disabled={ocupado || motivo.trim().length < 3}
              onClick={async () => {
                setOcupado(true);
                setError(null);
                try {
                  setHecho(await gruposChat.denunciar(grupo, motivo.trim(), mensajeId));
                } catch (e) {
                  setError(aTexto(e));
                } finally {
                  setOcupado(false);
                }
              }}
            >
              <Flag size={14} /> {t.mandarDenuncia}
            </button>
          </>
        )
      }
    >
      {hecho !== null ? (
        <p className="ci-g-hecho">{hecho}</p>
      ) : (
        <>
          <textarea className="field ci-g-motivo" rows={3} maxLength={500} placeholder={t.quePaso} aria-label={t.quePaso} value={motivo} onChange={(e) => setMotivo(e.target.value)} />
          <p className="hint">{t.pistaDenuncia}</p>
          {error && <p className="ci-g-error">{error}</p>}
        </>
      )}
    </Dialogo>
  );
}
