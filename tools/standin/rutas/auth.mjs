import { ErrorHttp, nuevoId } from '../util.mjs';
import { claveCorrecta, hashClave } from '../datos.mjs';
import { verificarTotp } from '../totp.mjs';
import { abrirSesion, anotarInicio } from './sesiones.mjs';

const CORREO = /^\S+@\S+\.\S+$/;
const USUARIO = /^[a-zA-Z0-9_]{3,32}$/;
const DIAS_CONFIANZA = 30;

function confianzaValida(u, token, dispositivoId) {
  return u.confianza.some((c) => c.token === token && c.dispositivoId === dispositivoId && c.vence > Date.now());
}

function usarRecuperacion(u, codigo) {
  const limpio = String(codigo ?? '').trim().toUpperCase();
  const i = u.dosPasos.recuperacion.indexOf(limpio);
  if (i < 0) return false;
  u.dosPasos.recuperacion.splice(i, 1);
  return true;
}

export function rutasAuth(ctx) {
  const buscarPorCorreo = (email) =>
    ctx.estado.usuarios.find((u) => u.email === String(email ?? '').trim().toLowerCase());

  return [
    {
      metodo: 'POST',
      ruta: '/auth/login',
      hacer: ({ cuerpo }) => {
        const u = buscarPorCorreo(cuerpo.email);
        if (!u || !claveCorrecta(u, cuerpo.password)) {
          throw new ErrorHttp(401, 'Correo o contraseña incorrectos.', { error: 'credenciales' });
        }
        if (u.dosPasos.activa && !confianzaValida(u, cuerpo.confianza, cuerpo.dispositivoId)) {
          const desafio = nuevoId(12);
          ctx.estado.desafios.set(desafio, {
            usuarioId: u.id,
            dispositivoId: cuerpo.dispositivoId,
            dispositivo: cuerpo.dispositivo,
            codigoEmail: null,
          });
          throw new ErrorHttp(403, 'Falta la verificación en dos pasos.', { error: 'requiere_2fa', desafio });
        }
        anotarInicio(u, cuerpo.dispositivo, u.dosPasos.activa ? 'confianza' : 'contrasena');
        return { cuerpo: abrirSesion(ctx, u) };
      },
    },
    {
      metodo: 'POST',
      ruta: '/auth/2fa/verificar',
      hacer: ({ cuerpo }) => {
        const d = ctx.estado.desafios.get(String(cuerpo.desafio ?? ''));
        if (!d) throw new ErrorHttp(400, 'La verificación venció; volvé a ingresar.', { error: 'desafio_vencido' });
        const u = ctx.estado.usuarios.find((x) => x.id === d.usuarioId);
        let metodo = null;
        if (typeof cuerpo.codigo === 'string' && verificarTotp(u.dosPasos.secreto, cuerpo.codigo)) metodo = 'totp';
        else if (typeof cuerpo.codigoEmail === 'string' && d.codigoEmail && cuerpo.codigoEmail === d.codigoEmail) {
          metodo = 'email';
        } else if (typeof cuerpo.recuperacion === 'string' && usarRecuperacion(u, cuerpo.recuperacion)) {
          metodo = 'recuperacion';
        }
        if (!metodo) throw new ErrorHttp(401, 'El código no es correcto.', { error: 'codigo_incorrecto' });
        ctx.estado.desafios.delete(String(cuerpo.desafio));
        anotarInicio(u, d.dispositivo, metodo);
        const sesion = abrirSesion(ctx, u);
        if (cuerpo.confiar === true && d.dispositivoId) {
          const token = nuevoId();
          u.confianza.push({
            id: nuevoId(6),
            token,
            dispositivoId: d.dispositivoId,
            nombre: d.dispositivo || 'Launcher',
            pais: 'AR',
            vence: Date.now() + DIAS_CONFIANZA * 86_400_000,
          });
          return { cuerpo: { ...sesion, confianza: token } };
        }
        return { cuerpo: sesion };
      },
    },
    {
      metodo: 'POST',
      ruta: '/auth/2fa/codigo-email',
      hacer: ({ cuerpo }) => {
        const d = ctx.estado.desafios.get(String(cuerpo.desafio ?? ''));
        if (!d) throw new ErrorHttp(400, 'La verificación venció; volvé a ingresar.', { error: 'desafio_vencido' });
        const u = ctx.estado.usuarios.find((x) => x.id === d.usuarioId);
        d.codigoEmail = String(Math.floor(Math.random() * 1_000_000)).padStart(6, '0');
        ctx.estado.correos.push({ para: u.email, asunto: 'Tu código de Tarvelan Games', codigo: d.codigoEmail });
        return { cuerpo: { message: `Te mandamos un código a ${u.email.replace(/^(.).*@/, '$1***@')}.` } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/auth/register',
      hacer: ({ cuerpo }) => {
        const username = String(cuerpo.username ?? '').trim();
        const email = String(cuerpo.email ?? '').trim().toLowerCase();
        if (!USUARIO.test(username)) throw new ErrorHttp(400, 'El usuario no es válido.', { error: 'usuario_invalido' });
        if (!CORREO.test(email)) throw new ErrorHttp(400, 'El correo no es válido.', { error: 'correo_invalido' });
        if (String(cuerpo.password ?? '').length < 8) {
          throw new ErrorHttp(400, 'La contraseña es muy corta.', { error: 'clave_corta' });
        }
        if (cuerpo.acceptTerms !== true) throw new ErrorHttp(400, 'Falta aceptar los términos.', { error: 'terminos' });
        if (ctx.estado.usuarios.some((u) => u.username.toLowerCase() === username.toLowerCase())) {
          throw new ErrorHttp(409, 'Ese usuario ya existe.', { error: 'usuario_existe' });
        }
        if (buscarPorCorreo(email)) throw new ErrorHttp(409, 'Ya hay una cuenta con ese correo.', { error: 'correo_existe' });
        const u = {
          id: `u-${nuevoId(6)}`,
          username,
          email,
          clave: hashClave(cuerpo.password),
          level: 1,
          role: 'user',
          avatar: null,
          emailVerified: false,
          creadoEn: new Date().toISOString(),
          dosPasos: { activa: false, secreto: null, pendiente: null, activadaEn: null, recuperacion: [] },
          confianza: [],
          inicios: [],
          biblioteca: [],
        };
        ctx.estado.usuarios.push(u);
        ctx.estado.correos.push({ para: email, asunto: 'Confirmá tu correo' });
        return { status: 201, cuerpo: abrirSesion(ctx, u) };
      },
    },
    {
      metodo: 'POST',
      ruta: '/auth/refresh',
      hacer: ({ cuerpo }) => {
        const id = ctx.estado.refrescos.get(String(cuerpo.refreshToken ?? ''));
        const u = id && ctx.estado.usuarios.find((x) => x.id === id);
        if (!u) throw new ErrorHttp(401, 'La sesión venció.', { error: 'refresco_invalido' });
        // Refresh tokens are single use.
        ctx.estado.refrescos.delete(String(cuerpo.refreshToken));
        return { cuerpo: abrirSesion(ctx, u) };
      },
    },
    {
      metodo: 'POST',
      ruta: '/auth/logout',
      hacer: ({ cuerpo }) => {
        ctx.estado.refrescos.delete(String(cuerpo.refreshToken ?? ''));
        return {};
      },
    },
    {
      metodo: 'POST',
      ruta: '/auth/forgot-password',
      hacer: ({ cuerpo }) => {
        const u = buscarPorCorreo(cuerpo.email);
        if (u) ctx.estado.correos.push({ para: u.email, asunto: 'Elegí una contraseña nueva' });
        return { cuerpo: { message: 'Si hay una cuenta con ese correo, te mandamos un link para elegir una contraseña nueva.' } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/auth/resend-verification',
      auth: true,
      hacer: ({ usuario }) => {
        if (usuario.emailVerified) return { cuerpo: { message: 'Tu correo ya está confirmado.' } };
        ctx.estado.correos.push({ para: usuario.email, asunto: 'Confirmá tu correo' });
        return { cuerpo: { message: 'Te mandamos el link de nuevo.' } };
      },
    },
  ];
}
