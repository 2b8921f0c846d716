// @vitest-environment node
import { describe, expect, it } from 'vitest';
import * as ajustes from '../../lib/ajustes';
import {
  agruparSecreto,
  codigoCompleto,
  soloDigitos,
  textoCodigosRecuperacion,
  validarIngreso,
  validarOlvido,
  validarRegistro,
} from './validacion';

describe('input rules before any request', () => {
  it.each([
    ['  Ana@Mail.COM ', 'x', { ok: true, valor: { email: 'ana@mail.com', password: 'x' } }],
    ['', 'x', { ok: false, mensaje: 'Completá el correo y la contraseña.' }],
    ['   ', 'x', { ok: false, mensaje: 'Completá el correo y la contraseña.' }],
    ['a@b.c', '', { ok: false, mensaje: 'Completá el correo y la contraseña.' }],
  ])('login %j', (email, clave, esperado) => {
    expect(validarIngreso(email, clave)).toEqual(esperado);
  });

  const USUARIO = 'El usuario debe tener de 3 a 32 letras, números o _.';
  const CORREO = 'El correo no es válido.';
  const CLAVE = 'La contraseña debe tener al menos 8 caracteres.';
  const TERMINOS = 'Para crear la cuenta tenés que aceptar los Términos de uso y la Política de privacidad.';
  it.each([
    ['ab', 'a@b.co', '12345678', true, USUARIO],
    ['a'.repeat(33), 'a@b.co', '12345678', true, USUARIO],
    ['con-guion', 'a@b.co', '12345678', true, USUARIO],
    ['con espacio', 'a@b.co', '12345678', true, USUARIO],
    // Order of the rules: the username is judged first even when everything is wrong.
    ['x', 'malo', '1', false, USUARIO],
    ['abc', 'sin-arroba.com', '12345678', true, CORREO],
    ['abc', 'a@b', '12345678', true, CORREO],
    ['abc', 'a@b.co', '1234567', true, CLAVE],
    ['abc', 'a@b.co', '12345678', false, TERMINOS],
    ['abc', 'a@b.co', '12345678', true, null],
    ['  Usuario_32' + 'x'.repeat(21) + ' ', ' A@B.CO ', '12345678', true, null],
  ])('register %j %j', (u, e, p, acepto, mensaje) => {
    const r = validarRegistro(u, e, p, acepto);
    if (mensaje) expect(r).toEqual({ ok: false, mensaje });
    else {
      expect(r.ok).toBe(true);
      if (r.ok) {
        expect(r.valor.username).toBe(u.trim());
        expect(r.valor.email).toBe(e.trim().toLowerCase());
      }
    }
  });

  it('forgotten password trims, lower-cases and refuses a bad email', () => {
    expect(validarOlvido(' Ana@X.Org ')).toEqual({ ok: true, valor: 'ana@x.org' });
    expect(validarOlvido('ana')).toEqual({ ok: false, mensaje: 'Escribí el correo de tu cuenta.' });
  });

  it('messages follow the language current when they are built', () => {
    ajustes.update({ language: 'en' });
    expect(validarIngreso('', '')).toEqual({ ok: false, mensaje: 'Enter your email and password.' });
    ajustes.update({ language: 'es' });
  });
});

describe('two-step codes', () => {
  it.each([
    ['12 34-56', '123456'],
    ['1234567', '123456'],
    ['abc', ''],
  ])('app code field keeps digits of %j', (entrada, salida) => {
    expect(soloDigitos(entrada)).toBe(salida);
  });

  it.each([
    ['app', '123456', true],
    ['app', '12345', false],
    ['email', '654321', true],
    ['recuperacion', 'ABCDE-1234', true],
    ['recuperacion', 'ABCDE-123', false],
    ['recuperacion', '  ABCDE-123  ', false],
  ] as const)('%s code %j complete: %s', (metodo, codigo, completo) => {
    expect(codigoCompleto(metodo, codigo)).toBe(completo);
  });

  it('groups the set-up key by four and formats the recovery codes for copying', () => {
    expect(agruparSecreto('ABCDEFGHIJ')).toBe('ABCD EFGH IJ');
    expect(textoCodigosRecuperacion(['A-1', 'B-2'])).toBe('Tarvelan Games — códigos de recuperación\n\nA-1\nB-2\n');
  });
});
