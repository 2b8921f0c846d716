import { useT, type ClaveTexto } from '../i18n/tabla';

/** Heading of a view whose content arrives with its own module. */
export function VistaConTitulo({ titulo, vista }: { titulo: ClaveTexto; vista: string }) {
  const t = useT();
  return (
    <div className={`vista vista-${vista}`} data-vista-actual={vista}>
      <div className="section-head">
        <h2>{t[titulo]}</h2>
      </div>
    </div>
  );
}
