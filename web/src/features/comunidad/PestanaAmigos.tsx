// The community view's friends tab: the friends panel's pieces laid out in two columns.
import { useState, useSyncExternalStore, type RefObject } from 'react';
import { Aislado } from '../../componentes/ConNombres';
import { comunidadEnVivo, type Bloqueado, type EstadoComunidad } from '../../lib/comunidad';
import { aTexto } from '../../lib/puente';
import { BloqueCuenta, Busqueda, ListaAmigos, puedeChatear, Solicitudes, useMenuAmigo, useTextosAmigos } from '../amigos/ventanas';

/** The friend code as people read it aloud: "ABCD-EFGH". */
export const codigoLegible = (codigo: string) => `${codigo.slice(0, 4)}-${codigo.slice(4)}`;

/** The friends list's column width: a name and a status line side by side. */
const ANCHO_COLUMNA = 250;

/** `desplazable`: the view's scrolled body, by which the long friends list is windowed. */
export default function PestanaAmigos({ desplazable }: { desplazable: RefObject<HTMLDivElement | null> }) {
  const t = useTextosAmigos();
  const s = useSyncExternalStore(comunidadEnVivo.subscribe, comunidadEnVivo.estado);
  const menu = useMenuAmigo();
  const apagada = s.conexion === 'no_disponible';

  if (!s.yo) {
    // Nothing to lay out before the profile: the connection's state stands in place of both columns.
    return (
      <div className="comunidad-amigos-vacia" data-estado={apagada ? 'apagada' : 'conectando'}>
        {apagada ? (
          <div className="ci-apagada">
            <strong>{t.apagada}</strong>
            <p>{t.apagadaVuelve}</p>
          </div>
        ) : (
          <p className="muted-note">{s.error || t.conectando}</p>
        )}
      </div>
    );
  }

  return (
    <div className="comunidad-amigos">
      <section className="comunidad-tarjeta glass comunidad-amigos-lista">
        <h3 className="comunidad-tarjeta-titulo">
          {t.amigos} <span>{s.amigos.length}</span>
        </h3>
        <ListaAmigos amigos={s.amigos} alMenu={menu.abrir} desplazable={desplazable} anchoColumna={ANCHO_COLUMNA} />
      </section>
      <aside className="comunidad-amigos-lado">
        <section className="comunidad-tarjeta glass comunidad-agregar">
          <h3 className="comunidad-tarjeta-titulo">{t.agregarAmigo}</h3>
          {apagada ? (
            <div className="ci-apagada">
              <strong>{t.apagada}</strong>
              <p>{t.apagadaVuelve}</p>
            </div>
          ) : puedeChatear(s.yo) ? (
            <Busqueda />
          ) : (
            <BloqueCuenta yo={s.yo} />
          )}
          <p className="comunidad-codigo">
            {t.tuCodigo}: <code>{codigoLegible(s.yo.codigoAmigo)}</code>
          </p>
        </section>
        <section className="comunidad-tarjeta glass comunidad-solicitudes">
          <h3 className="comunidad-tarjeta-titulo">
            {t.solicitudes} {s.recibidas.length > 0 && <span className="ci-insignia">{s.recibidas.length}</span>}
          </h3>
          <Solicitudes s={s} />
        </section>
        {s.bloqueados.length > 0 && <TarjetaBloqueados bloqueados={s.bloqueados} />}
      </aside>
      {menu.vista}
    </div>
  );
}

function TarjetaBloqueados({ bloqueados }: { bloqueados: EstadoComunidad['bloqueados'] }) {
  const t = useTextosAmigos();
  const [error, setError] = useState<string | null>(null);
  const [ocupado, setOcupado] = useState<string | null>(null);
  const desbloquear = (b: Bloqueado) => {
    setError(null);
    setOcupado(b.id);
    comunidadEnVivo
      .desbloquear(b.id)
      .catch((e) => setError(aTexto(e)))
      .finally(() => setOcupado(null));
  };
  return (
    <section className="comunidad-tarjeta glass comunidad-bloqueados">
      <h3 className="comunidad-tarjeta-titulo">
        {t.bloqueados} <span>{bloqueados.length}</span>
      </h3>
      {error && <p className="ci-error">{error}</p>}
      {bloqueados.map((b) => (
        <div key={b.id} className="comunidad-bloqueado" data-bloqueado={b.id}>
          <Aislado className="ci-nombre" texto={b.usuario} />
          <button type="button" className="btn-play btn-no" disabled={ocupado === b.id} onClick={() => desbloquear(b)}>
            {t.desbloquear}
          </button>
        </div>
      ))}
    </section>
  );
}
