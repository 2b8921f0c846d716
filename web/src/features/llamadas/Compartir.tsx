import { useCallback, useEffect, useState } from 'react';
import { AppWindow, Gamepad2, Gauge, Monitor } from 'lucide-react';
import { MenuContextual } from '../../componentes/MenuContextual';
import { avisar } from '../../lib/avisos';
import { aTexto, enShell } from '../../lib/puente';
import { llamadas } from './llamadas';
import { useTextosLlamadas } from './textos';
import type { Fuente, TipoCompartir } from './tipos';

type Elegir = (tipo: TipoCompartir, fuente?: Fuente) => void;

/**
 * The share menu and its source picker. Answers the opener (at a point) and what to render; the
 * picker outlives the menu, so the caller keeps this mounted.
 */
export function useMenuCompartir(titulo: string, elegir: Elegir) {
  const t = useTextosLlamadas();
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [selector, setSelector] = useState<Fuente['tipo'] | null>(null);
  const cerrarMenu = useCallback(() => setMenu(null), []);

  const todaLaPantalla = async () => {
    // Outside the shell the browser asks which screen.
    if (!enShell()) return elegir('pantalla');
    try {
      const monitores = (await llamadas.fuentes()).filter((f) => f.tipo === 'monitor');
      if (monitores.length === 1) elegir('pantalla', monitores[0]);
      else setSelector('monitor');
    } catch (e) {
      avisar(aTexto(e));
    }
  };

  const items = [
    { texto: t.elJuego, icono: <Gamepad2 size={15} />, accion: () => elegir('juego') },
    {
      texto: t.unaAplicacion,
      icono: <AppWindow size={15} />,
      accion: () => (enShell() ? setSelector('ventana') : elegir('aplicacion')),
    },
    { texto: t.todaLaPantalla, icono: <Monitor size={15} />, accion: () => void todaLaPantalla() },
    { texto: t.calidadAutomatica, icono: <Gauge size={15} />, accion: () => {}, deshabilitado: true, separador: true },
  ];

  const elementos = (
    <>
      {menu && <MenuContextual x={menu.x} y={menu.y} titulo={titulo} items={items} alCerrar={cerrarMenu} />}
      {selector && (
        <SelectorFuentes
          tipo={selector}
          alElegir={(f) => {
            setSelector(null);
            elegir(f.tipo === 'monitor' ? 'pantalla' : 'aplicacion', f);
          }}
          alCerrar={() => setSelector(null)}
        />
      )}
    </>
  );
  return { abrir: (x: number, y: number) => setMenu({ x, y }), elementos };
}

function SelectorFuentes({ tipo, alElegir, alCerrar }: { tipo: Fuente['tipo']; alElegir: (f: Fuente) => void; alCerrar: () => void }) {
  const t = useTextosLlamadas();
  const [lista, setLista] = useState<Fuente[] | null>(null);
  const [vistas, setVistas] = useState<Record<string, string>>({});

  useEffect(() => {
    let vivo = true;
    llamadas
      .fuentes()
      .then((todas) => {
        if (!vivo) return;
        const propias = todas.filter((f) => f.tipo === tipo);
        const ordenadas = [...propias.filter((f) => f.juego), ...propias.filter((f) => !f.juego)];
        setLista(ordenadas);
        // Previews one after another; a failed one keeps the icon.
        void (async () => {
          for (const f of ordenadas) {
            try {
              const b64 = await llamadas.vista(f);
              if (!vivo) return;
              setVistas((v) => ({ ...v, [f.id]: `data:image/jpeg;base64,${b64}` }));
            } catch {
              /* the icon stays */
            }
          }
        })();
      })
      .catch(() => vivo && setLista([]));
    return () => {
      vivo = false;
    };
  }, [tipo]);

  useEffect(() => {
    const tecla = (e: KeyboardEvent) => e.key === 'Escape' && alCerrar();
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [alCerrar]);

  const titulo = tipo === 'ventana' ? t.eligeAplicacion : t.eligePantalla;
  return (
    <div className="ll-fuentes-fondo" onMouseDown={(e) => e.target === e.currentTarget && alCerrar()}>
      <div className="ll-fuentes glass" role="dialog" aria-label={titulo}>
        <h3 className="ll-fuentes-titulo">{titulo}</h3>
        <div className="ll-fuentes-cuerpo scroll">
          {lista === null && <p className="muted-note">{t.buscando}</p>}
          {lista?.length === 0 && <p className="empty">{t.sinVentanas}</p>}
          {lista && lista.length > 0 && (
            <div className="ll-fuentes-grilla">
              {lista.map((f) => (
                <button type="button" key={f.id} className="ll-fuente" onClick={() => alElegir(f)}>
                  <span className="ll-fuente-vista">
                    {vistas[f.id] ? <img src={vistas[f.id]} alt="" /> : tipo === 'monitor' ? <Monitor size={34} /> : <AppWindow size={34} />}
                  </span>
                  <span className="ll-fuente-titulo">{f.titulo}</span>
                  <span className="ll-fuente-detalle">
                    {f.juego && `🎮 ${t.juego} · `}
                    {f.proceso || `${f.ancho}×${f.alto}`}
                  </span>
                </button>
              ))}
            </div>
          )}
        </div>
        <div className="modal-acciones">
          <button type="button" className="btn-play btn-no" onClick={alCerrar}>
            {t.cancelar}
          </button>
        </div>
      </div>
    </div>
  );
}
