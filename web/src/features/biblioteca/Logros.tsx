import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { Lock, Medal } from 'lucide-react';
import { elegir } from '../../i18n/idioma';
import { fechaCorta, numero } from '../../i18n/formatos';
import { useT } from '../../i18n/tabla';
import * as catalogo from '../../lib/juegos/catalogo';
import { rareza, toastsLogro } from '../../lib/notificaciones/logros';
import { leerLogro, type LogroVista } from './logros';

/**
 * The selected game's achievements, asked again on every selection change and after every unlock;
 * an answer that arrives after the selection moved on is dropped.
 */
export function ListaLogros({ juego }: { juego: string }) {
  const t = useT();
  const [cargados, setCargados] = useState<{ juego: string; lista: LogroVista[] } | null>(null);
  const vigente = useRef(juego);
  vigente.current = juego;

  useEffect(() => {
    let pedido = 0;
    const cargar = () => {
      const este = ++pedido;
      catalogo
        .logros(juego)
        .then((r) => {
          if (este !== pedido || vigente.current !== juego) return;
          setCargados({ juego, lista: (Array.isArray(r) ? r : []).map(leerLogro).filter((l) => l.activo) });
        })
        .catch(() => {
          /* the box above still shows the counts */
        });
    };
    cargar();
    const dejar = toastsLogro.alCambiar(() => {
      cargar();
      // The box above counts from the catalogue entry.
      catalogo.recargar().catch(() => {});
    });
    return () => {
      pedido = -1;
      dejar();
    };
  }, [juego]);

  if (!cargados || cargados.juego !== juego || cargados.lista.length === 0) return null;
  const lista = cargados.lista;
  const desbloqueados = lista.filter((l) => l.desbloqueado).length;
  return (
    <section className="ach-lista">
      <h4>
        {t.achievements} · {desbloqueados}
        {elegir(' de ', ' of ')}
        {lista.length}
      </h4>
      <ul>
        {lista.map((l) => {
          const r = rareza(l.rareza);
          return (
            <li
              key={l.id}
              className={l.desbloqueado ? 'ach-item' : 'ach-item bloqueado'}
              style={{ '--rareza': r.color } as CSSProperties}
            >
              <span className="ach-icono">
                {l.icono ? (
                  <img src={l.icono} alt="" loading="lazy" />
                ) : l.oculto && !l.desbloqueado ? (
                  <Lock size={18} />
                ) : (
                  <Medal size={18} />
                )}
              </span>
              <span className="ach-textos">
                <strong>{l.nombre}</strong>
                {l.descripcion && <span>{l.descripcion}</span>}
                <small>
                  <b className="ach-rareza">{r.texto}</b>
                  {l.porcentaje !== null && ` · ${numero(l.porcentaje)} %`}
                  {l.desbloqueado &&
                    l.fecha &&
                    ` · ${elegir('Desbloqueado el', 'Unlocked')} ${fechaCorta(l.fecha)}`}
                </small>
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
