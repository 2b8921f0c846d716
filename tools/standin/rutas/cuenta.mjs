import { ErrorHttp } from '../util.mjs';
import { claveCorrecta, DOSPASOS_RECUPERACION } from '../datos.mjs';
import { nuevoSecreto, verificarTotp } from '../totp.mjs';
import { usuarioPublico } from './sesiones.mjs';

function exigirClave(u, clave) {
  if (!claveCorrecta(u, clave)) throw new ErrorHttp(403, 'La contraseña no es correcta.', { error: 'clave_incorrecta' });
}

function nuevosCodigos() {
  const letras = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  const uno = () => Array.from({ length: 5 }, () => letras[Math.floor(Math.random() * letras.length)]).join('');
  return Array.from({ length: 10 }, () => `${uno()}-${uno()}`);
}

export function rutasCuenta(ctx) {
  return [
    { metodo: 'GET', ruta: '/me', auth: true, hacer: ({ usuario }) => ({ cuerpo: usuarioPublico(usuario) }) },
    {
      metodo: 'DELETE',
      ruta: '/me',
      auth: true,
      hacer: ({ usuario, cuerpo }) => {
        exigirClave(usuario, cuerpo.password);
        ctx.estado.usuarios = ctx.estado.usuarios.filter((u) => u !== usuario);
        for (const [t, v] of ctx.estado.tokens) if (v.usuarioId === usuario.id) ctx.estado.tokens.delete(t);
        return {};
      },
    },
    {
      metodo: 'GET',
      ruta: '/cuenta/seguridad',
      auth: true,
      hacer: ({ usuario: u }) => ({
        cuerpo: {
          disponible: true,
          dosPasos: {
            activa: u.dosPasos.activa,
            activadaEn: u.dosPasos.activadaEn,
            codigosRestantes: u.dosPasos.recuperacion.length,
          },
          dispositivosConfianza: u.confianza
            .filter((c) => c.vence > Date.now())
            .map((c) => ({ id: c.id, nombre: c.nombre, pais: c.pais, venceEn: new Date(c.vence).toISOString() })),
          inicios: u.inicios,
        },
      }),
    },
    {
      metodo: 'POST',
      ruta: '/cuenta/2fa/iniciar',
      auth: true,
      hacer: ({ usuario: u, cuerpo }) => {
        exigirClave(u, cuerpo.password);
        if (u.dosPasos.activa) throw new ErrorHttp(409, 'La verificación en dos pasos ya está activa.');
        u.dosPasos.pendiente = nuevoSecreto();
        const uri = `otpauth://totp/Tarvelan%20Games:${encodeURIComponent(u.email)}?secret=${u.dosPasos.pendiente}&issuer=Tarvelan%20Games`;
        return { cuerpo: { uri, secreto: u.dosPasos.pendiente } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/cuenta/2fa/confirmar',
      auth: true,
      hacer: ({ usuario: u, cuerpo }) => {
        if (!u.dosPasos.pendiente) throw new ErrorHttp(400, 'Primero empezá la activación.');
        if (!verificarTotp(u.dosPasos.pendiente, String(cuerpo.codigo ?? ''))) {
          throw new ErrorHttp(400, 'El código no es correcto.', { error: 'codigo_incorrecto' });
        }
        u.dosPasos = {
          activa: true,
          secreto: u.dosPasos.pendiente,
          pendiente: null,
          activadaEn: new Date().toISOString(),
          recuperacion: nuevosCodigos(),
        };
        return { cuerpo: { codigosRecuperacion: u.dosPasos.recuperacion } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/cuenta/2fa/codigos',
      auth: true,
      hacer: ({ usuario: u, cuerpo }) => {
        exigirClave(u, cuerpo.password);
        if (!u.dosPasos.activa || !verificarTotp(u.dosPasos.secreto, String(cuerpo.codigo ?? ''))) {
          throw new ErrorHttp(400, 'El código no es correcto.', { error: 'codigo_incorrecto' });
        }
        u.dosPasos.recuperacion = u.id === 'u-dospasos' ? [...DOSPASOS_RECUPERACION] : nuevosCodigos();
        return { cuerpo: { codigosRecuperacion: u.dosPasos.recuperacion } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/cuenta/2fa/desactivar',
      auth: true,
      hacer: ({ usuario: u, cuerpo }) => {
        exigirClave(u, cuerpo.password);
        const porCodigo = typeof cuerpo.codigo === 'string' && verificarTotp(u.dosPasos.secreto, cuerpo.codigo);
        const i = u.dosPasos.recuperacion.indexOf(String(cuerpo.recuperacion ?? '').trim().toUpperCase());
        if (!u.dosPasos.activa || (!porCodigo && i < 0)) {
          throw new ErrorHttp(400, 'El código no es correcto.', { error: 'codigo_incorrecto' });
        }
        u.dosPasos = { activa: false, secreto: null, pendiente: null, activadaEn: null, recuperacion: [] };
        u.confianza = [];
        return { cuerpo: { ok: true } };
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/cuenta/dispositivos-confianza/:id',
      auth: true,
      hacer: ({ usuario: u, params }) => {
        u.confianza = u.confianza.filter((c) => c.id !== params.id);
        return {};
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/cuenta/dispositivos-confianza',
      auth: true,
      hacer: ({ usuario: u }) => {
        u.confianza = [];
        return {};
      },
    },
  ];
}
