import { elegir } from '../../i18n/idioma';

// Each rule answers the cleaned input, or the user's message (built in the current language).
export type Resultado<T> = { ok: true; valor: T } | { ok: false; mensaje: string };

const CORREO = /^\S+@\S+\.\S+$/;
const USUARIO = /^[a-zA-Z0-9_]{3,32}$/;

const correoLimpio = (email: string) => email.trim().toLowerCase();

export function validarIngreso(email: string, password: string): Resultado<{ email: string; password: string }> {
  const e = correoLimpio(email);
  if (!e || !password) {
    return { ok: false, mensaje: elegir('Completá el correo y la contraseña.', 'Enter your email and password.') };
  }
  return { ok: true, valor: { email: e, password } };
}

export function validarRegistro(
  username: string,
  email: string,
  password: string,
  aceptado: boolean,
): Resultado<{ username: string; email: string; password: string }> {
  const u = username.trim();
  const e = correoLimpio(email);
  if (!USUARIO.test(u)) {
    return {
      ok: false,
      mensaje: elegir(
        'El usuario debe tener de 3 a 32 letras, números o _.',
        'The username must have 3 to 32 letters, numbers or _.',
      ),
    };
  }
  if (!CORREO.test(e)) return { ok: false, mensaje: elegir('El correo no es válido.', 'The email is not valid.') };
  if (password.length < 8) {
    return {
      ok: false,
      mensaje: elegir(
        'La contraseña debe tener al menos 8 caracteres.',
        'The password must have at least 8 characters.',
      ),
    };
  }
  if (!aceptado) {
    return {
      ok: false,
      mensaje: elegir(
        'Para crear la cuenta tenés que aceptar los Términos de uso y la Política de privacidad.',
        'To create the account you must accept the Terms of use and the Privacy policy.',
      ),
    };
  }
  return { ok: true, valor: { username: u, email: e, password } };
}

export function validarOlvido(email: string): Resultado<string> {
  const e = correoLimpio(email);
  if (!CORREO.test(e)) return { ok: false, mensaje: elegir('Escribí el correo de tu cuenta.', 'Enter your account email.') };
  return { ok: true, valor: e };
}

export function validarBorrado(password: string): Resultado<string> {
  if (!password) return { ok: false, mensaje: elegir('Escribí tu contraseña.', 'Enter your password.') };
  return { ok: true, valor: password };
}

/** App and mailed codes: digits only, at most six. */
export const soloDigitos = (s: string, max = 6) => s.replace(/\D/g, '').slice(0, max);

export const recortarRecuperacion = (s: string) => s.slice(0, 20);

export type MetodoDosPasos = 'app' | 'email' | 'recuperacion';

export function codigoCompleto(metodo: MetodoDosPasos, codigo: string): boolean {
  return metodo === 'recuperacion' ? codigo.trim().length >= 10 : /^\d{6}$/.test(codigo);
}

/** The set-up key in groups of four for typing by hand. */
export const agruparSecreto = (secreto: string) => (secreto.match(/.{1,4}/g) ?? []).join(' ');

export function textoCodigosRecuperacion(codigos: string[]): string {
  return `Tarvelan Games — ${elegir('códigos de recuperación', 'recovery codes')}\n\n${codigos.join('\n')}\n`;
}
