// `gruposChat`: the user's groups, their details and chats, fed by the API server and by the
// community socket. The chat dock and the friends panel of the community store show it; what it
// needs of them (the open windows, the signed-in user) comes through `conectarMuelle`.
import { crearHub } from '../../lib/hub';
import { enviarComunidad, escucharComunidad, type MensajeComunidad } from '../../lib/comunidad/registro';
import { avisarMensajeGrupo } from '../../lib/notificaciones';
import { aTexto } from '../../lib/puente';
import { ApiError, json, pedir } from '../../lib/rest';
import { adjuntoLocal, subirAdjunto, tipoDe } from '../adjuntos';
import { ESCRIBIENDO_MS, mezclarEntrante, mezclarRespuesta, ordenarPorActividad } from './reglas';
import type { ChatGrupo, DetalleGrupo, EstadoGrupos, Grupo, MensajeGrupo } from './tipos';

/** What the groups need of the community store's dock and profile. */
export interface Muelle {
  yo(): { id: string; usuario: string } | null;
  /** The chat shown in the dock, or null. */
  activo(): string | null;
  plegado(): boolean;
  abiertos(): string[];
  abrir(id: string): void;
  cerrar(id: string): void;
}

let muelle: Muelle = {
  yo: () => null,
  activo: () => null,
  plegado: () => true,
  abiertos: () => [],
  abrir: () => {},
  cerrar: () => {},
};

const INICIAL: EstadoGrupos = Object.freeze({
  grupos: [],
  detalles: {},
  chats: {},
  noDisponible: false,
  cargado: false,
  error: null,
}) as EstadoGrupos;

const hub = crearHub();
let actual: EstadoGrupos = INICIAL;

export const subscribe = hub.subscribe;
export const estado = (): EstadoGrupos => actual;

function fijar(cambio: Partial<EstadoGrupos> | ((e: EstadoGrupos) => Partial<EstadoGrupos>)): void {
  actual = { ...actual, ...(typeof cambio === 'function' ? cambio(actual) : cambio) };
  hub.emit();
}

function fijarChat(id: string, cambio: (c: ChatGrupo) => Partial<ChatGrupo>): void {
  fijar((e) => {
    const c = e.chats[id];
    return c ? { chats: { ...e.chats, [id]: { ...c, ...cambio(c) } } } : {};
  });
}

const chatVacio = (): ChatGrupo => ({ mensajes: [], hayMas: true, cargando: false, error: null, escribiendo: {} });
const ruta = (id: string, resto = '') => `/comunidad/grupos/${encodeURIComponent(id)}${resto}`;
const chatId = (id: string) => `g:${id}`;
const nuevoTmp = () => `tmp-${crypto.randomUUID()}`;
const conFoco = () => typeof document !== 'undefined' && document.hasFocus();

/** Whether a group's window is the one shown in an unfolded dock. */
const enVista = (id: string) => muelle.activo() === chatId(id) && !muelle.plegado();

async function recargar(): Promise<void> {
  try {
    const r = await pedir<{ grupos: Grupo[] }>('/comunidad/grupos');
    fijar({ grupos: Array.isArray(r.grupos) ? r.grupos : [], cargado: true, noDisponible: false, error: null });
  } catch (e) {
    if (e instanceof ApiError && e.status === 503) fijar({ noDisponible: true, cargado: true, grupos: [] });
    else fijar({ error: aTexto(e), cargado: true });
  }
}

async function detalle(id: string): Promise<DetalleGrupo> {
  const d = await pedir<DetalleGrupo>(ruta(id));
  fijar((e) => ({ detalles: { ...e.detalles, [id]: d } }));
  return d;
}

async function cargarMensajes(id: string): Promise<void> {
  fijar((e) => ({
    chats: { ...e.chats, [id]: { ...(e.chats[id] ?? chatVacio()), cargando: true, error: null } },
  }));
  try {
    const r = await pedir<{ mensajes: MensajeGrupo[]; hayMas: boolean }>(ruta(id, '/mensajes'));
    fijarChat(id, (c) => {
      // Messages still being sent or that failed stay below the loaded history.
      const propios = c.mensajes.filter((m) => m.pendiente || m.error);
      return { mensajes: [...[...r.mensajes].reverse(), ...propios], hayMas: !!r.hayMas, cargando: false };
    });
  } catch (e) {
    fijarChat(id, () => ({ cargando: false, error: aTexto(e) }));
  }
}

async function cargar(id: string): Promise<void> {
  if (!actual.detalles[id]) await detalle(id).catch(() => {});
  if (!actual.chats[id]) await cargarMensajes(id);
}

async function masViejos(id: string): Promise<void> {
  const c = actual.chats[id];
  if (!c || !c.hayMas || c.cargando) return;
  const viejo = c.mensajes.find((m) => !m.pendiente && !m.error);
  if (!viejo) return;
  fijarChat(id, () => ({ cargando: true }));
  try {
    const r = await pedir<{ mensajes: MensajeGrupo[]; hayMas: boolean }>(
      ruta(id, `/mensajes?antes=${encodeURIComponent(viejo.enviado)}`),
    );
    fijarChat(id, (ch) => {
      const nuevos = [...r.mensajes].reverse().filter((m) => !ch.mensajes.some((x) => x.id === m.id));
      return { mensajes: [...nuevos, ...ch.mensajes], hayMas: !!r.hayMas, cargando: false };
    });
  } catch (e) {
    fijarChat(id, () => ({ cargando: false, error: aTexto(e) }));
  }
}

async function marcarLeido(id: string): Promise<void> {
  fijar((e) => ({ grupos: e.grupos.map((g) => (g.id === id ? { ...g, noLeidos: 0 } : g)) }));
  await pedir(ruta(id, '/leido'), { method: 'POST' }).catch(() => {});
}

async function enviar(id: string, texto: string, archivo?: File | null): Promise<void> {
  const limpio = texto.trim();
  if (!limpio && !archivo) return;
  const yo = muelle.yo();
  const tmp = nuevoTmp();
  const local = archivo ? adjuntoLocal(archivo, tipoDe(archivo.type)) : null;
  const pendiente: MensajeGrupo = {
    id: tmp,
    grupo: id,
    de: yo?.id ?? null,
    deUsuario: yo?.usuario ?? null,
    tipo: 'texto',
    texto: limpio,
    datos: null,
    enviado: new Date().toISOString(),
    adjunto: local,
    pendiente: true,
    archivo: archivo ?? null,
  };
  if (!actual.chats[id]) {
    fijar((e) => ({ chats: { ...e.chats, [id]: chatVacio() } }));
  }
  fijarChat(id, (c) => ({ mensajes: [...c.mensajes, pendiente] }));
  try {
    const adjunto = archivo ? await subirAdjunto({ grupo: id }, archivo) : null;
    const guardado = await pedir<MensajeGrupo>(ruta(id, '/mensajes'), { method: 'POST', body: json({ texto: limpio, adjunto }) });
    fijarChat(id, (c) => ({ mensajes: mezclarRespuesta(c.mensajes, tmp, guardado) }));
    if (local?.local) setTimeout(() => URL.revokeObjectURL(local.local!), 60_000);
  } catch (e) {
    // A failed message keeps its preview for as long as it can be retried.
    fijarChat(id, (c) => ({
      mensajes: c.mensajes.map((m) => (m.id === tmp ? { ...m, pendiente: false, error: aTexto(e) } : m)),
    }));
  }
}

function descartarFallido(id: string, mensaje: string): void {
  const local = actual.chats[id]?.mensajes.find((m) => m.id === mensaje)?.adjunto?.local;
  if (local) URL.revokeObjectURL(local);
  fijarChat(id, (c) => ({ mensajes: c.mensajes.filter((m) => m.id !== mensaje) }));
}

/** Drops the failed message and sends its text and file again. */
function reintentar(id: string, mensaje: string): Promise<void> {
  const m = actual.chats[id]?.mensajes.find((x) => x.id === mensaje);
  if (!m) return Promise.resolve();
  descartarFallido(id, mensaje);
  return enviar(id, m.texto, m.archivo);
}

const escribiendo = (id: string) => enviarComunidad({ tipo: 'escribiendo', grupo: id });

async function crear(nombre: string, usuarios: string[]): Promise<string> {
  const r = await pedir<{ id: string }>('/comunidad/grupos', { method: 'POST', body: json({ nombre, miembros: usuarios }) });
  await recargar();
  return r.id;
}

const renombrar = (id: string, nombre: string) => pedir(ruta(id), { method: 'PATCH', body: json({ nombre }) });
const agregar = (id: string, usuarios: string[]) => pedir(ruta(id, '/miembros'), { method: 'POST', body: json({ usuarios }) });
const sacar = (id: string, usuario: string) => pedir(ruta(id, `/miembros/${encodeURIComponent(usuario)}`), { method: 'DELETE' });
const admin = (id: string, usuario: string, si: boolean) =>
  pedir(ruta(id, `/admins/${encodeURIComponent(usuario)}`), { method: 'PUT', body: json({ admin: si }) });

async function salir(id: string): Promise<void> {
  await pedir(ruta(id, '/salir'), { method: 'POST' });
  muelle.cerrar(chatId(id));
  await recargar();
}

async function denunciar(id: string, motivo: string, mensajeId?: string): Promise<string> {
  const cuerpo: Record<string, unknown> = { motivo };
  if (mensajeId && !mensajeId.startsWith('tmp-')) cuerpo.mensajeId = mensajeId;
  const r = await pedir<{ message?: string }>(ruta(id, '/reportes'), { method: 'POST', body: json(cuerpo) });
  return r?.message ?? '';
}

function recibir(m: MensajeGrupo): void {
  const id = m.grupo;
  if (actual.chats[id]) {
    fijarChat(id, (c) => {
      const escribiendo = { ...c.escribiendo };
      if (m.deUsuario) delete escribiendo[m.deUsuario];
      return { mensajes: mezclarEntrante(c.mensajes, m), escribiendo };
    });
  }
  const yo = muelle.yo();
  const propio = !!yo && m.de === yo.id;
  const sistema = m.tipo === 'sistema';
  const leidoYa = enVista(id) && conFoco();
  fijar((e) => ({
    grupos: ordenarPorActividad(
      e.grupos.map((g) =>
        g.id === id
          ? { ...g, ultimoMensaje: m, actividad: m.enviado, noLeidos: g.noLeidos + (propio || leidoYa || sistema ? 0 : 1) }
          : g,
      ),
    ),
  }));
  if (sistema && actual.detalles[id]) void detalle(id).catch(() => {});
  if (propio || sistema) return;
  if (leidoYa) {
    void marcarLeido(id);
    return;
  }
  const g = actual.grupos.find((x) => x.id === id) ?? actual.detalles[id];
  const abierto = muelle.abiertos().includes(chatId(id)) && !muelle.plegado();
  avisarMensajeGrupo({ id, nombre: g?.nombre ?? null }, m.deUsuario || '—', m, abierto);
}

let temporizadores: ReturnType<typeof setTimeout>[] = [];

function manejar(m: MensajeComunidad): void {
  switch (m.tipo) {
    case '__iniciar':
      void recargar();
      break;
    case '__detener':
      for (const t of temporizadores.splice(0)) clearTimeout(t);
      actual = INICIAL;
      hub.emit();
      break;
    case '__leer_grupo':
      if (typeof m.grupo === 'string') void marcarLeido(m.grupo);
      break;
    case 'listo':
      if (actual.cargado) {
        void recargar().then(async () => {
          for (const a of muelle.abiertos()) if (a.startsWith('g:')) await cargarMensajes(a.slice(2));
        });
      }
      break;
    case 'grupo_mensaje':
      if (m.mensaje && typeof m.mensaje === 'object') recibir(m.mensaje as MensajeGrupo);
      break;
    case 'grupo_escribiendo': {
      const id = String(m.grupo ?? '');
      const quien = String(m.usuario ?? '');
      if (!actual.chats[id] || !quien) break;
      fijarChat(id, (c) => ({ escribiendo: { ...c.escribiendo, [quien]: Date.now() + ESCRIBIENDO_MS } }));
      temporizadores.push(setTimeout(() => hub.emit(), ESCRIBIENDO_MS + 100));
      break;
    }
    case 'grupo_visto': {
      const id = String(m.grupo ?? '');
      const d = actual.detalles[id];
      if (!d || typeof m.hasta !== 'string') break;
      const hasta = m.hasta;
      fijar((e) => ({
        detalles: {
          ...e.detalles,
          [id]: { ...d, miembros: d.miembros.map((x) => (x.id === m.usuarioId ? { ...x, leidoHasta: hasta } : x)) },
        },
      }));
      break;
    }
    case 'grupos': {
      const id = String(m.grupo ?? '');
      void recargar().then(() => {
        if (actual.grupos.some((g) => g.id === id)) {
          if (actual.detalles[id]) void detalle(id).catch(() => {});
          return;
        }
        fijar((e) => {
          const detalles = { ...e.detalles };
          delete detalles[id];
          return { detalles };
        });
        if (muelle.abiertos().includes(chatId(id))) muelle.cerrar(chatId(id));
      });
      break;
    }
  }
}

escucharComunidad(manejar);

/** The community store hands over its dock; with a profile already there the list loads once. */
export function conectarMuelle(m: Muelle): void {
  muelle = m;
  if (m.yo() && !actual.cargado) void recargar();
}

export const gruposChat = {
  subscribe,
  estado,
  recargar,
  detalle,
  cargar,
  abrir: (id: string) => muelle.abrir(chatId(id)),
  masViejos,
  enviar,
  reintentar,
  descartarFallido,
  escribiendo,
  marcarLeido,
  crear,
  renombrar,
  agregar,
  sacar,
  admin,
  salir,
  denunciar,
};

/** Tests start from nothing. */
export function reiniciarParaPruebas(): void {
  actual = INICIAL;
}
