import { crearHub } from '../../lib/hub';
import * as conectividad from '../../lib/conectividad';
import { ApiError, fijarGanchos, json, pedir, type OpcionesPedido } from '../../lib/rest';
import * as sesion from '../../lib/sesion';
import type { Sesion, Usuario } from '../../lib/sesion';
import { guardarConfianza, leerConfianza } from '../../lib/confianza';
import { idDispositivo, nombreDispositivo } from '../../lib/plataforma';
import { validarBorrado, validarIngreso, validarOlvido, validarRegistro } from './validacion';

/** Sign-in needs a second step; `desafio` names the challenge. */
export class DesafioDosPasos extends Error {
  desafio: string;
  constructor(desafio: string, mensaje: string) {
    super(mensaje);
    this.name = 'DesafioDosPasos';
    this.desafio = desafio;
  }
}

/** A rule broken before any request; the message is the user's. */
export class ErrorValidacion extends Error {}

export type MetodoCodigo = { codigo: string } | { codigoEmail: string } | { recuperacion: string };

const hub = crearHub();
sesion.alCambiar(() => hub.emit());

export const subscribe = hub.subscribe;

/** Sessions of the demonstration mode (off in this build) are never honoured. */
export function sesionActual(): Sesion | null {
  const s = sesion.get();
  return s && !s.token.startsWith('mock-') ? s : null;
}

async function guardar(s: Sesion | null): Promise<void> {
  await sesion.set(s);
  hub.emit();
}

function exigir<T>(r: { ok: true; valor: T } | { ok: false; mensaje: string }): T {
  if (!r.ok) throw new ErrorValidacion(r.mensaje);
  return r.valor;
}

/**
 * A press on a signed-out form is the player asking for the server: while offline it probes again
 * at once instead of leaving the form refused until the next re-probe.
 */
async function pedirDesdeFormulario<T>(ruta: string, opciones: OpcionesPedido): Promise<T> {
  if (conectividad.estaOffline()) await conectividad.volver();
  return pedir<T>(ruta, opciones);
}

export async function login(email: string, password: string): Promise<Sesion> {
  const v = exigir(validarIngreso(email, password));
  const confianza = await leerConfianza();
  const cuerpo: Record<string, unknown> = {
    email: v.email,
    password: v.password,
    dispositivoId: idDispositivo(),
    dispositivo: nombreDispositivo(),
  };
  if (confianza) cuerpo.confianza = confianza;
  try {
    const s = await pedirDesdeFormulario<Sesion>('/auth/login', { method: 'POST', body: json(cuerpo) });
    await guardar(s);
    return s;
  } catch (e) {
    if (e instanceof ApiError && e.status === 403 && e.code === 'requiere_2fa') {
      throw new DesafioDosPasos(String(e.data.desafio ?? ''), e.message);
    }
    throw e;
  }
}

export async function verificarDosPasos(desafio: string, metodo: MetodoCodigo, confiar: boolean): Promise<Sesion> {
  const r = await pedirDesdeFormulario<Sesion & { confianza?: string }>('/auth/2fa/verificar', {
    method: 'POST',
    body: json({ desafio, ...metodo, confiar }),
  });
  const { confianza, ...s } = r;
  if (typeof confianza === 'string' && confianza) await guardarConfianza(confianza);
  await guardar(s as Sesion);
  return s as Sesion;
}

export async function codigoPorEmail(desafio: string): Promise<string> {
  const r = await pedirDesdeFormulario<{ message?: string }>('/auth/2fa/codigo-email', { method: 'POST', body: json({ desafio }) });
  return r?.message ?? '';
}

export async function register(username: string, email: string, password: string, aceptado: boolean): Promise<Sesion> {
  const v = exigir(validarRegistro(username, email, password, aceptado));
  const s = await pedirDesdeFormulario<Sesion>('/auth/register', {
    method: 'POST',
    body: json({ username: v.username, email: v.email, password: v.password, acceptTerms: true }),
  });
  await guardar(s);
  return s;
}

export async function forgotPassword(email: string): Promise<string> {
  const e = exigir(validarOlvido(email));
  const r = await pedirDesdeFormulario<{ message?: string }>('/auth/forgot-password', { method: 'POST', body: json({ email: e }) });
  return r?.message ?? '';
}

export async function resendVerification(): Promise<string> {
  const r = await pedir<{ message?: string }>('/auth/resend-verification', { method: 'POST' });
  return r?.message ?? '';
}

export async function refreshMe(): Promise<void> {
  const s = sesionActual();
  if (!s) return;
  try {
    const yo = await pedir<Partial<Usuario>>('/me');
    const ahora = sesion.get();
    // Another sign-in may have happened meanwhile.
    if (!ahora || ahora.user.id !== s.user.id) return;
    await guardar({ ...ahora, user: { ...ahora.user, ...yo } });
  } catch {
    /* se reintenta en el próximo arranque */
  }
}

export async function deleteAccount(password: string): Promise<void> {
  const p = exigir(validarBorrado(password));
  await pedir('/me', { method: 'DELETE', body: json({ password: p }) });
  await guardar(null);
}

export async function logout(): Promise<void> {
  const s = sesion.get();
  if (s?.refreshToken) {
    // Never holds the user back: the local sign-out happens whatever the server says.
    pedir('/auth/logout', { method: 'POST', body: json({ refreshToken: s.refreshToken }) }).catch(() => {});
  }
  await guardar(null);
}

fijarGanchos({
  vencida: () => void guardar(null),
  refrescada: () => hub.emit(),
});
