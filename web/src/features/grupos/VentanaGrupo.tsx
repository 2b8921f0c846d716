// A group's chat window in the dock: header with members and actions, the messages with day
// separators, system lines, "read by" and failed sends, the typing line and the input with
// attachments.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { Flag, MoreHorizontal, Users } from 'lucide-react';
import { ListaNombres } from '../../componentes/ConNombres';
import { aislar } from '../../lib/bidi';
import { hora, SOBRE_LA_LISTA, useListaChat } from '../../componentes/ListaChat';
import { MenuContextual } from '../../componentes/MenuContextual';
import { copiarTexto } from '../../lib/enlaces';
import { AdjuntoMensaje, BotonAdjuntar, PreviaAdjunto, useEntradaAdjunto, useTextosAdjuntos } from '../adjuntos/ventanas';
import { BotonCompartir, BotonLlamar } from '../llamadas';
import { gruposChat } from './almacen';
import { useComunidad } from './comunidad';
import { DialogoDenuncia, EnCuerpo } from './Dialogos';
import { InfoGrupo } from './InfoGrupo';
import { ENTRADA_TEXTO, leidoPor, MAX_TEXTO, quienesEscriben, textoLeidoPor } from './reglas';
import { useTextosGrupos } from './textos';
import type { MensajeGrupo } from './tipos';

export function VentanaGrupo({ id }: { id: string }) {
  const t = useTextosGrupos();
  const ta = useTextosAdjuntos();
  const c = useComunidad();
  const e = useSyncExternalStore(gruposChat.subscribe, gruposChat.estado);
  const chat = e.chats[id];
  const d = e.detalles[id];
  const g = e.grupos.find((x) => x.id === id);
  const yo = c?.yo()?.id ?? null;
  const entrada = useEntradaAdjunto(c?.maxMB());
  const [texto, setTexto] = useState('');
  const [info, setInfo] = useState(false);
  const [denuncia, setDenuncia] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; m: MensajeGrupo } | null>(null);
  const [, redibujar] = useState(0);
  const lista = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void gruposChat.cargar(id).then(() => gruposChat.marcarLeido(id));
  }, [id]);

  useEffect(() => {
    const foco = () => {
      if (c?.activo() === `g:${id}` && !c.plegado()) void gruposChat.marcarLeido(id);
    };
    window.addEventListener('focus', foco);
    return () => window.removeEventListener('focus', foco);
  }, [id, c]);

  // Typing marks run out on their own; the store redraws when one arrives, this when it ends.
  useEffect(() => {
    const vivos = Object.values(chat?.escribiendo ?? {}).filter((h) => h > Date.now());
    if (vivos.length === 0) return;
    const tiempo = setTimeout(() => redibujar((n) => n + 1), Math.max(...vivos) - Date.now() + 100);
    return () => clearTimeout(tiempo);
  }, [chat?.escribiendo]);

  const mensajes = chat?.mensajes ?? [];
  const { ventana, alDesplazar, abajo } = useListaChat(mensajes, lista, {
    hayMas: !!chat?.hayMas,
    cargando: !!chat?.cargando,
    masViejos: () => void gruposChat.masViejos(id),
  });

  const largo = Array.from(texto).length;
  const puedeEnviar = (texto.trim() || entrada.archivo) && largo <= MAX_TEXTO;
  const enviar = () => {
    if (!puedeEnviar) return;
    const archivo = entrada.archivo;
    abajo.current = true;
    void gruposChat.enviar(id, texto, archivo);
    setTexto('');
    entrada.limpiar();
  };
  const tecla = (ev: KeyboardEvent<HTMLTextAreaElement>) => {
    if (ev.key === 'Enter' && !ev.shiftKey && !ev.nativeEvent.isComposing) {
      ev.preventDefault();
      enviar();
    }
  };

  const nombre = g?.nombre ?? d?.nombre ?? '…';
  const miembros = d ? <ListaNombres nombres={d.miembros.map((m) => m.usuario)} /> : '…';
  const leido = leidoPor(d, mensajes, yo);
  const escribiendo = quienesEscriben(chat?.escribiendo ?? {}, Date.now());
  const hayTexto = mensajes.some((m) => m.tipo === 'texto');

  return (
    <div
      className={`ci-ventana ci-g-ventana${entrada.soltando ? ' soltar' : ''}`}
      data-chat={`g:${id}`}
      {...entrada.arrastre}
    >
      <header className="ci-cabecera">
        <span className="ci-g-icono">
          <Users size={18} />
        </span>
        <span className="ci-cabecera-datos">
          <strong>
            <bdi>{nombre}</bdi>
          </strong>
          <span className="hint ci-g-miembros-linea">{miembros}</span>
        </span>
        <BotonLlamar destino={{ grupo: id }} />
        <BotonCompartir destino={{ grupo: id }} />
        <button type="button" className="icon-btn" title={t.info} aria-label={t.info} disabled={!d} onClick={() => setInfo(true)}>
          <MoreHorizontal size={16} />
        </button>
      </header>
      <div className="ci-mensajes scroll" ref={lista} onScroll={alDesplazar} style={ventana.estilo}>
        {chat?.cargando && (
          <div className="hint ci-cargando" style={SOBRE_LA_LISTA}>
            {t.cargandoAnteriores}
          </div>
        )}
        {chat?.error && <p className="ci-g-error">{chat.error}</p>}
        {chat && !chat.cargando && !hayTexto && <p className="muted-note ci-vacio">{t.sinMensajes}</p>}
        {ventana.antes && <div aria-hidden="true" style={ventana.antes} />}
        {ventana.visibles.map(({ elemento: f, fila }) => {
          const m = f.m;
          if (!m)
            return (
              <div key={f.clave} className="ci-dia" data-fila={fila}>
                {f.dia}
              </div>
            );
          if (m.tipo === 'sistema')
            return (
              <div key={f.clave} className="ci-sistema" data-mensaje={m.id} data-fila={fila}>
                {m.texto}
              </div>
            );
          const mia = m.de === yo;
          return (
            <div
              key={f.clave}
              className={`ci-burbuja ${mia ? 'mia' : 'suya'}${m.pendiente ? ' pendiente' : ''}${m.error ? ' fallo' : ''}`}
              data-mensaje={m.id}
              data-fila={fila}
              onContextMenu={(ev) => {
                ev.preventDefault();
                setMenu({ x: ev.clientX, y: ev.clientY, m });
              }}
            >
              {!mia && <bdi className="ci-autor">{m.deUsuario || '—'}</bdi>}
              {m.adjunto && <AdjuntoMensaje adjunto={m.adjunto} />}
              {m.texto && <span className="ci-texto">{m.texto}</span>}
              <span className="ci-hora">
                {hora(m.enviado)}
                {leido?.mensaje === m.id ? ` · ${textoLeidoPor(leido)}` : ''}
              </span>
              {m.error && (
                <span className="ci-fallo">
                  {t.noSeMando}: {m.error}{' '}
                  <button type="button" className="link-btn" onClick={() => void gruposChat.reintentar(id, m.id)}>
                    {t.reintentar}
                  </button>{' '}
                  <button type="button" className="link-btn" onClick={() => gruposChat.descartarFallido(id, m.id)}>
                    {t.descartar}
                  </button>
                </span>
              )}
            </div>
          );
        })}
        {ventana.despues && <div aria-hidden="true" style={ventana.despues} />}
      </div>
      <div className="ci-escribiendo hint">
        {escribiendo && (
          <>
            <ListaNombres nombres={escribiendo.nombres} /> {escribiendo.verbo}
          </>
        )}
      </div>
      <div className="ci-entrada">
        <PreviaAdjunto archivo={entrada.archivo} rechazo={entrada.rechazo} alQuitar={entrada.limpiar} />
        <div className="ci-entrada-fila">
          <textarea
            className="field ci-campo"
            rows={2}
            maxLength={ENTRADA_TEXTO}
            placeholder={t.placeholder}
            value={texto}
            onChange={(ev) => {
              setTexto(ev.target.value);
              if (ev.target.value.trim()) gruposChat.escribiendo(id);
            }}
            onKeyDown={tecla}
            onPaste={entrada.alPegar}
          />
          {entrada.activo && <BotonAdjuntar alElegir={entrada.elegir} />}
          <button type="button" className="btn-play ci-enviar" disabled={!puedeEnviar} onClick={enviar}>
            {t.enviar}
          </button>
        </div>
        {largo > 900 && (
          <span className={`ci-contador${largo > MAX_TEXTO ? ' pasado' : ''}`}>
            {largo} / {MAX_TEXTO} {t.caracteres}
          </span>
        )}
      </div>
      {entrada.soltando && <div className="ci-soltar-aviso">{ta.soltar}</div>}
      {menu && (
        <EnCuerpo>
        <MenuContextual
          x={menu.x}
          y={menu.y}
          titulo={menu.m.deUsuario ? aislar(menu.m.deUsuario) : '—'}
          alCerrar={() => setMenu(null)}
          items={[
            {
              texto: t.copiar,
              accion: () => {
                const sel = window.getSelection()?.toString() ?? '';
                void copiarTexto(sel.trim() ? sel : menu.m.texto).catch(() => {});
              },
            },
            ...(menu.m.de !== yo
              ? [{ texto: t.denunciarMensaje, icono: <Flag size={15} />, peligro: true, accion: () => setDenuncia(menu.m.id) }]
              : []),
          ]}
        />
        </EnCuerpo>
      )}
      {info && (
        <EnCuerpo>
          <InfoGrupo id={id} alCerrar={() => setInfo(false)} />
        </EnCuerpo>
      )}
      {denuncia && (
        <EnCuerpo>
          <DialogoDenuncia grupo={id} mensajeId={denuncia} alCerrar={() => setDenuncia(null)} />
        </EnCuerpo>
      )}
    </div>
  );
}
