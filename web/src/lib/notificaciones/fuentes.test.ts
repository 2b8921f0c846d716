import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { crearPuenteFalso } from '../puente-falso';
import { conAislados } from '../../prueba/aislado';

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
afterEach(() => vi.useRealTimers());

async function modulos({ shell = false, overlay = false } = {}) {
  const p = crearPuenteFalso();
  if (shell) window.__TARVELAN__ = p;
  vi.resetModules();
  const m = await import('./index');
  const c = await import('./compuertas');
  const s = await import('./sonidos');
  const ajustes = await import('../ajustes');
  c.fijarPaginaOverlayParaPruebas(overlay);
  const tonos: string[] = [];
  s.fijarContextoAudio(() => {
    tonos.push('tono');
    throw new Error('sin audio');
  });
  const navegar = vi.fn();
  m.notificaciones.setNavegar(navegar);
  return { ...m, c, p, tonos, ajustes, navegar };
}

describe('message preview', () => {
  it.each([
    ['text', { texto: 'hola' }, 'hola', 'hola'],
    ['picture', { texto: '', adjunto: { tipo: 'imagen', nombre: 'a.png' } }, '🖼️ Imagen', '🖼️ Image'],
    ['video', { adjunto: { tipo: 'video', nombre: 'a.mp4' } }, '🎬 Video', '🎬 Video'],
    ['file', { adjunto: { tipo: 'archivo', nombre: 'notas.pdf' } }, '📎 notas.pdf', '📎 notas.pdf'],
    // A direction override would show "fototxt.png": the name keeps a visible mark in its place.
    ['file named to pose as a picture', { adjunto: { tipo: 'archivo', nombre: 'foto\u202Egnp.txt' } }, '📎 foto\uFFFDgnp.txt', '📎 foto\uFFFDgnp.txt'],
    ['nothing', {}, '', ''],
  ])('%s', async (_, m, es, en) => {
    const { vistaPrevia, ajustes } = await modulos();
    expect(vistaPrevia(m)).toBe(es);
    ajustes.update({ language: 'en' });
    expect(vistaPrevia(m)).toBe(en);
  });

  it.each([
    ['short', 'hola', 5, 'hola'],
    ['exact', 'hola!', 5, 'hola!'],
    ['long', 'holaaa', 5, 'holaa…'],
    ['emoji stays whole', '😀😀😀', 2, '😀😀…'],
  ])('cut: %s', async (_, texto, n, r) => {
    const { cortar } = await modulos();
    expect(cortar(texto, n)).toBe(r);
  });
});

describe('direct and group message notices', () => {
  it('a toast "ok" cut to 90 characters with "Responder" opening the chat, and the message sound', async () => {
    const { avisarMensajeDirecto, avisos, tonos, navegar } = await modulos();
    avisarMensajeDirecto({ id: 'u7', usuario: 'ana' }, { texto: 'x'.repeat(100) }, false);
    const [a] = avisos();
    expect(a).toMatchObject({ tipo: 'ok', texto: conAislados(`‹ana›: ‹${'x'.repeat(90)}…›`) });
    expect(a.accion!.texto).toBe('Responder');
    a.accion!.hacer();
    expect(navegar).toHaveBeenCalledWith({ a: 'chat', usuario: 'u7' });
    expect(tonos).toHaveLength(1);
  });

  it('"Responder" in English too for direct messages, "Reply" for groups', async () => {
    const { avisarMensajeDirecto, avisarMensajeGrupo, avisos, ajustes, navegar } = await modulos();
    ajustes.update({ language: 'en' });
    avisarMensajeDirecto({ id: 'u7', usuario: null }, { adjunto: { tipo: 'imagen' } }, false);
    avisarMensajeGrupo({ id: 'g1', nombre: null }, 'beto', { texto: 'hi' }, false);
    const [d, g] = avisos().slice(-2);
    expect(d.texto).toBe(conAislados('A friend: ‹🖼️ Image›'));
    expect(d.accion!.texto).toBe('Responder');
    expect(g.texto).toBe(conAislados('Group · ‹beto›: ‹hi›'));
    expect(g.accion!.texto).toBe('Reply');
    g.accion!.hacer();
    expect(navegar).toHaveBeenCalledWith({ a: 'chat', usuario: 'g:g1' });
  });

  it('with the chat window open only the sound plays', async () => {
    const { avisarMensajeDirecto, avisos, tonos } = await modulos();
    const antes = avisos().length;
    avisarMensajeDirecto({ id: 'u7', usuario: 'ana' }, { texto: 'hola' }, true);
    expect(avisos()).toHaveLength(antes);
    expect(tonos).toHaveLength(1);
  });

  it('with the window in the tray: a desktop notification cut to 140 characters', async () => {
    const { avisarMensajeGrupo, avisos, c, p } = await modulos({ shell: true });
    c.notifEscritorio.setVentanaOculta(true);
    const antes = avisos().length;
    avisarMensajeGrupo({ id: 'g1', nombre: 'Clan' }, 'beto', { texto: 'y'.repeat(150) }, false);
    expect(avisos()).toHaveLength(antes);
    expect(p.llamadasDe('notificar')).toEqual([{ titulo: conAislados('‹Clan› · ‹beto›'), texto: `${'y'.repeat(140)}…`, accion: 'chat:g:g1' }]);
  });

  it('"solo_mensajes" while playing: messages pass, requests and presence cards do not', async () => {
    const m = await modulos();
    m.ajustes.update({ notifNoMolestarJugando: 'solo_mensajes' });
    m.setJugando(true);
    const antes = m.avisos().length;
    m.avisarMensajeDirecto({ id: 'u7', usuario: 'ana' }, { texto: 'hola' }, false);
    m.avisarSolicitud('beto');
    await m.avisarPresencia({ id: 'u8', usuario: 'carla' }, { estado: 'conectado', juego: null }, { estado: 'conectado', juego: { slug: 'g', nombre: 'G' } });
    expect(m.avisos().slice(antes).map((a) => a.texto)).toEqual([conAislados('‹ana›: ‹hola›')]);
    expect(m.tarjetasAmigos.tarjetas()).toEqual([]);
    expect(m.tonos).toHaveLength(1);
  });

  it('messages switched off: no notice and no sound', async () => {
    const m = await modulos();
    m.ajustes.update({ notifMensajes: false });
    const antes = m.avisos().length;
    m.avisarMensajeDirecto({ id: 'u7', usuario: 'ana' }, { texto: 'hola' }, false);
    expect(m.avisos()).toHaveLength(antes);
    expect(m.tonos).toEqual([]);
  });
});

describe('friend request and forum notices', () => {
  it('request: toast with "Ver" opening the requests', async () => {
    const { avisarSolicitud, avisos, navegar } = await modulos();
    avisarSolicitud('beto');
    const a = avisos().at(-1)!;
    expect(a).toMatchObject({ tipo: 'ok', texto: conAislados('‹beto› te mandó una solicitud de amistad.') });
    a.accion!.hacer();
    expect(navegar).toHaveBeenCalledWith({ a: 'solicitudes' });
  });

  it('request in the tray: desktop notification with its title', async () => {
    const { avisarSolicitud, c, p, ajustes } = await modulos({ shell: true });
    ajustes.update({ language: 'en' });
    c.notifEscritorio.setVentanaOculta(true);
    avisarSolicitud('beto');
    expect(p.llamadasDe('notificar')).toEqual([{ titulo: 'Friend request', texto: conAislados('‹beto› sent you a friend request.'), accion: 'solicitudes' }]);
  });

  it('forum reply: always noticed, "Ver" opens the thread', async () => {
    const { avisarForo, avisos, navegar, setJugando, ajustes } = await modulos();
    ajustes.update({ notifNoMolestarJugando: 'nada', notifMensajes: false });
    setJugando(true);
    avisarForo({ hiloId: 'h9', de: 'ana', titulo: 'Mods' });
    const a = avisos().at(-1)!;
    expect(a.texto).toBe(conAislados('‹ana› respondió en «‹Mods›»'));
    a.accion!.hacer();
    expect(navegar).toHaveBeenCalledWith({ a: 'hilo', hilo: 'h9' });
  });
});

describe('presence notices', () => {
  const fuera = { estado: 'desconectado', juego: null };
  const dentro = { estado: 'conectado', juego: null };
  const glaciar = { estado: 'conectado', juego: { slug: 'glaciar', nombre: 'Glaciar' } };
  const ana = { id: 'u1', usuario: 'ana' };

  it('sign-in and game cards with their texts; the game card carries the cover', async () => {
    const m = await modulos();
    const portadas = vi.fn().mockResolvedValue({ glaciar: 'https://cdn/glaciar.png' });
    m.fijarGanchos({ portadas });
    await m.avisarPresencia(ana, fuera, dentro);
    await m.avisarPresencia(ana, dentro, glaciar);
    expect(m.tarjetasAmigos.tarjetas().map((t) => [t.tipo, t.texto, t.portada])).toEqual([
      ['conexion', conAislados('‹ana› inició sesión'), null],
      ['juego', conAislados('‹ana› está jugando ‹Glaciar›'), 'https://cdn/glaciar.png'],
    ]);
    await m.avisarPresencia({ id: 'u2', usuario: 'beto' }, dentro, glaciar);
    expect(portadas).toHaveBeenCalledTimes(1);
  });

  it('a failed cover load gives a card without cover and is tried again next time', async () => {
    const m = await modulos();
    const portadas = vi.fn().mockRejectedValueOnce(new Error('caído')).mockResolvedValue({ glaciar: 'https://cdn/g.png' });
    m.fijarGanchos({ portadas });
    await m.avisarPresencia(ana, dentro, glaciar);
    await m.avisarPresencia({ id: 'u2', usuario: 'beto' }, dentro, glaciar);
    expect(m.tarjetasAmigos.tarjetas().map((t) => t.portada)).toEqual([null, 'https://cdn/g.png']);
    expect(portadas).toHaveBeenCalledTimes(2);
  });

  it('gone and back within 5 minutes: a sign-out card (when on) but no sign-in card', async () => {
    const m = await modulos();
    m.ajustes.update({ notifDesconexion: true });
    const agregar = vi.spyOn(m.tarjetasAmigos, 'agregar');
    await m.avisarPresencia(ana, dentro, fuera);
    vi.advanceTimersByTime(4 * 60_000);
    await m.avisarPresencia(ana, fuera, dentro);
    expect(agregar.mock.calls.map((c) => c[2])).toEqual([conAislados('‹ana› se desconectó')]);
    await m.avisarPresencia(ana, dentro, fuera);
    vi.advanceTimersByTime(5 * 60_000);
    await m.avisarPresencia(ana, fuera, dentro);
    expect(agregar.mock.calls.map((c) => c[2])).toEqual(['‹ana› se desconectó', '‹ana› se desconectó', '‹ana› inició sesión'].map(conAislados));
  });

  it.each([
    ['muted friend', { amigosSilenciados: ['u1'] }],
    ['sign-in cards off', { notifConexion: false }],
  ])('nothing for a %s', async (_, ajuste) => {
    const m = await modulos();
    m.ajustes.update(ajuste);
    await m.avisarPresencia(ana, fuera, dentro);
    expect(m.tarjetasAmigos.tarjetas()).toEqual([]);
    expect(m.tonos).toEqual([]);
  });

  it('sign-out cards are off unless asked for', async () => {
    const m = await modulos();
    await m.avisarPresencia(ana, dentro, fuera);
    expect(m.tarjetasAmigos.tarjetas()).toEqual([]);
  });

  it('held back on the main page while a game with the overlay runs; the overlay page shows it', async () => {
    const principal = await modulos();
    principal.notifEscritorio.setJuegoConOverlay(true);
    await principal.avisarPresencia(ana, fuera, dentro);
    expect(principal.tarjetasAmigos.tarjetas()).toEqual([]);
    const overlay = await modulos({ overlay: true });
    overlay.notifEscritorio.setJuegoConOverlay(true);
    await overlay.avisarPresencia(ana, fuera, dentro);
    expect(overlay.tarjetasAmigos.tarjetas()).toHaveLength(1);
  });

  it('in the tray: a desktop notification titled "Tarvelan" instead of a card', async () => {
    const m = await modulos({ shell: true });
    m.notifEscritorio.setVentanaOculta(true);
    await m.avisarPresencia(ana, dentro, glaciar);
    expect(m.tarjetasAmigos.tarjetas()).toEqual([]);
    expect(m.p.llamadasDe('notificar')).toEqual([{ titulo: 'Tarvelan', texto: conAislados('‹ana› está jugando ‹Glaciar›'), accion: 'chat:u1' }]);
  });
});

describe('socket "notificacion"', () => {
  const n = (extra = {}) => ({
    id: 'n1',
    tipo: 'logro',
    texto: '',
    datos: { nombre: 'Primer paso', juego: 'Glaciar', slug: 'glaciar', rareza: 'rara' },
    cantidad: 1,
    leida: false,
    fecha: '2026-12-01T00:00:00Z',
    ...extra,
  });

  it('an unread single achievement shows its toast, asks for new avatars and enters the bell', async () => {
    const m = await modulos();
    const revisarAvatares = vi.fn();
    m.fijarGanchos({ revisarAvatares });
    m.manejarNotificacionSocket({ notificacion: n() });
    expect(m.toastsLogro.toasts()).toMatchObject([{ nombre: 'Primer paso', juego: 'Glaciar', rareza: 'rara' }]);
    expect(revisarAvatares).toHaveBeenCalledTimes(1);
    expect(m.notificaciones.lista().map((x) => x.id)).toEqual(['n1']);
  });

  it.each([
    ['read', { leida: true }],
    ['grouped', { cantidad: 2 }],
    ['another type', { tipo: 'mensaje' }],
  ])('%s: only the bell', async (_, extra) => {
    const m = await modulos();
    m.manejarNotificacionSocket({ notificacion: n(extra) });
    expect(m.toastsLogro.toasts()).toEqual([]);
    expect(m.notificaciones.lista()).toHaveLength(1);
  });

  it('the overlay page does not check avatars; a malformed message is ignored', async () => {
    const m = await modulos({ overlay: true });
    const revisarAvatares = vi.fn();
    m.fijarGanchos({ revisarAvatares });
    m.manejarNotificacionSocket({ notificacion: n() });
    m.manejarNotificacionSocket({ notificacion: 'x' });
    m.manejarNotificacionSocket({});
    expect(revisarAvatares).not.toHaveBeenCalled();
    expect(m.notificaciones.lista()).toHaveLength(1);
  });
});
