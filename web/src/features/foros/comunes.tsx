import { useMemo, useState, type MouseEvent } from 'react';
import { DialogoSalirEnlace } from '../../componentes/DialogoSalirEnlace';
import { markdownSeguro } from '../../lib/markdown';
import { MAX_TEXTO, type Autor } from './api';
import { paginador, useTextos } from './textos';

/**
 * Rendered Markdown. Links inside it never navigate by themselves: a click asks first, then hands
 * the address to the external-link opener.
 */
export function TextoRico({ texto, className = 'fo-texto' }: { texto: string | null | undefined; className?: string }) {
  const html = useMemo(() => markdownSeguro(texto), [texto]);
  const [salir, setSalir] = useState<string | null>(null);
  const t = useTextos();
  const clic = (e: MouseEvent<HTMLDivElement>) => {
    const a = (e.target as HTMLElement).closest?.('a');
    if (!a) return;
    e.preventDefault();
    const href = a.getAttribute('href');
    if (href) setSalir(href);
  };
  let host = '';
  try {
    host = salir ? new URL(salir).host : '';
  } catch {
    host = salir ?? '';
  }
  return (
    <>
      <div className={className} onClick={clic} dangerouslySetInnerHTML={{ __html: html }} />
      {salir && (
        <DialogoSalirEnlace
          url={salir}
          host={host}
          alCerrar={() => setSalir(null)}
          textos={{ titulo: t.salirTitulo, texto: t.salirTexto, cancelar: t.cancelar, abrirHost: t.abrirHost }}
          claseUrl="fo-salir-url"
        />
      )}
    </>
  );
}

export function Editor({
  valor,
  cambiar,
  filas = 6,
  autoFoco,
}: {
  valor: string;
  cambiar: (v: string) => void;
  filas?: number;
  autoFoco?: boolean;
}) {
  const t = useTextos();
  const [vista, setVista] = useState(false);
  return (
    <div className="fo-editor">
      <div className="fo-editor-barra">
        <div className="fo-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={!vista} className={vista ? 'fo-tab' : 'fo-tab on'} onClick={() => setVista(false)}>
            {t.escribir}
          </button>
          <button type="button" role="tab" aria-selected={vista} className={vista ? 'fo-tab on' : 'fo-tab'} onClick={() => setVista(true)}>
            {t.vistaPrevia}
          </button>
        </div>
        <span className={valor.length > MAX_TEXTO ? 'fo-contador pasado' : 'fo-contador'}>
          {valor.length} / {MAX_TEXTO}
        </span>
      </div>
      {vista ? (
        valor.trim() ? (
          <TextoRico texto={valor} className="fo-texto fo-vista-previa" />
        ) : (
          <p className="muted-note fo-vista-previa">{t.sinTexto}</p>
        )
      ) : (
        <textarea
          className="field fo-area"
          rows={filas}
          maxLength={MAX_TEXTO}
          value={valor}
          autoFocus={autoFoco}
          onChange={(e) => cambiar(e.target.value)}
        />
      )}
      <p className="hint">{t.ayudaMarkdown}</p>
    </div>
  );
}

export function Paginador({ pagina, paginas, ir }: { pagina: number; paginas: number; ir: (p: number) => void }) {
  const t = useTextos();
  const p = paginador(pagina, paginas);
  if (!p) return null;
  return (
    <nav className="fo-paginador">
      <button type="button" className="btn-play" disabled={!p.anterior} onClick={() => ir(pagina - 1)}>
        {'← '}
        {t.anterior}
      </button>
      <span className="fo-pagina">{p.texto}</span>
      <button type="button" className="btn-play" disabled={!p.siguiente} onClick={() => ir(pagina + 1)}>
        {t.siguiente}
        {' →'}
      </button>
    </nav>
  );
}

/** The author's picture (initial when none), name and role badge. */
export function NombreAutor({ autor }: { autor: Autor | null }) {
  const t = useTextos();
  if (!autor) return <span className="fo-autor fo-sin-autor">{t.cuentaEliminada}</span>;
  return (
    <span className="fo-autor">
      {autor.avatar ? (
        <img className="fo-avatar" src={autor.avatar} alt="" loading="lazy" />
      ) : (
        <span className="fo-avatar fo-avatar-letra" aria-hidden="true">
          {autor.usuario.slice(0, 1).toUpperCase()}
        </span>
      )}
      <span className="fo-autor-nombre">{autor.usuario}</span>
      {autor.rol === 'admin' && <span className="fo-insignia admin">Tarvelan</span>}
      {autor.rol === 'dev' && <span className="fo-insignia dev">{t.desarrollador}</span>}
    </span>
  );
}

export const Cargando = () => <p className="muted-note fo-cargando">{useTextos().cargando}</p>;
export const LineaError = ({ texto }: { texto: string | null }) => (texto ? <p className="fo-error" role="alert">{texto}</p> : null);
