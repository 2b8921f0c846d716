// Chat attachments: the server's side of an upload (announce, then PUT to the storage target of
// rutas/medios.mjs), short-lived download addresses, and the check of an attachment id that a
// direct or group message carries (`ctx.resolverAdjunto`, called by those routes).
import { ErrorHttp, nuevoId } from '../util.mjs';
import { abrirRanura, direccionRanura, ranuraLlena } from './medios.mjs';

export const MAX_MB = 25;
const MIB = 1_048_576;
const MAX_MINIATURA = 389_120;
const TIPOS = ['imagen', 'video', 'archivo'];
const BLOQUEADAS = new Set(
  'exe msi msix appx bat cmd com scr pif cpl ps1 psm1 vbs vbe js jse wsf wsh hta jar lnk dll sys reg inf apk dmg pkg app deb rpm sh run msp gadget application iso img vhd vhdx'.split(' '),
);

function adjuntos(ctx) {
  ctx.estado.adjuntos ??= new Map();
  return ctx.estado.adjuntos;
}

const amigos = (ctx, a, b) => (ctx.estado.comunidad?.amistades ?? []).some((x) => (x.a === a && x.b === b) || (x.a === b && x.b === a));
const miembro = (ctx, grupo, usuario) =>
  (ctx.estado.grupos ?? []).some((g) => g.id === grupo && g.miembros.some((m) => m.id === usuario));

function destinoValido(ctx, usuario, destino) {
  if (destino && typeof destino.para === 'string' && amigos(ctx, usuario, destino.para)) return { para: destino.para };
  if (destino && typeof destino.grupo === 'string' && miembro(ctx, destino.grupo, usuario)) return { grupo: destino.grupo };
  throw new ErrorHttp(403, 'No podés mandarle archivos a ese chat.', { error: 'destino' });
}

/** Who may see an attachment: its sender, the friend it went to, the group's members. */
function puedeVer(ctx, a, usuario) {
  if (a.de === usuario) return true;
  if (a.destino.para) return a.destino.para === usuario;
  return miembro(ctx, a.destino.grupo, usuario);
}

export function vistaAdjunto(ctx, a) {
  return {
    id: a.id,
    tipo: a.tipo,
    nombre: a.nombre,
    mime: a.mime,
    bytes: a.bytes,
    ancho: a.ancho,
    alto: a.alto,
    miniatura: !!a.miniatura && ranuraLlena(ctx, a.miniatura),
  };
}

export function rutasAdjuntos(ctx) {
  // A message names the attachment it carries; it must be the sender's, for that chat, uploaded whole.
  ctx.resolverAdjunto = (usuario, id, destino) => {
    const a = adjuntos(ctx).get(id);
    const mismo = a && (destino.para ? a.destino.para === destino.para : a.destino.grupo === destino.grupo);
    if (!a || a.de !== usuario || !mismo) throw new ErrorHttp(400, 'Ese adjunto no es válido.', { error: 'adjunto' });
    if (!ranuraLlena(ctx, a.archivo)) throw new ErrorHttp(409, 'El archivo no terminó de subir.', { error: 'adjunto_incompleto' });
    return vistaAdjunto(ctx, a);
  };

  return [
    {
      metodo: 'POST',
      ruta: '/comunidad/adjuntos',
      auth: true,
      hacer: ({ cuerpo, usuario }) => {
        const destino = destinoValido(ctx, usuario.id, cuerpo.destino);
        const tipo = TIPOS.includes(cuerpo.tipo) ? cuerpo.tipo : null;
        if (!tipo) throw new ErrorHttp(400, 'El tipo de adjunto no es válido.', { error: 'tipo' });
        const nombre = typeof cuerpo.nombre === 'string' && cuerpo.nombre.trim() ? cuerpo.nombre.trim().slice(0, 200) : 'archivo';
        const ext = nombre.includes('.') ? nombre.slice(nombre.lastIndexOf('.') + 1).toLowerCase() : '';
        if (tipo === 'archivo' && BLOQUEADAS.has(ext)) {
          throw new ErrorHttp(400, 'Por seguridad no se pueden mandar programas ni scripts.', { error: 'bloqueado' });
        }
        const bytes = Number.isSafeInteger(cuerpo.bytes) ? cuerpo.bytes : -1;
        if (bytes <= 0 || bytes > MAX_MB * MIB) throw new ErrorHttp(400, `Un archivo puede pesar hasta ${MAX_MB} MB.`, { error: 'tamano' });
        const mime = typeof cuerpo.mime === 'string' && /^[\w.+-]+\/[\w.+-]+$/.test(cuerpo.mime) ? cuerpo.mime : 'application/octet-stream';
        const miniaturaBytes = tipo === 'imagen' && Number.isSafeInteger(cuerpo.miniaturaBytes) ? cuerpo.miniaturaBytes : 0;
        if (miniaturaBytes < 0 || miniaturaBytes > MAX_MINIATURA) {
          throw new ErrorHttp(400, 'La miniatura es demasiado grande.', { error: 'miniatura' });
        }
        const medida = (v) => (tipo === 'imagen' && Number.isSafeInteger(v) && v > 0 ? v : null);
        const archivo = abrirRanura(ctx, { bytes, tipo: mime, dueno: usuario.id });
        const miniatura = miniaturaBytes > 0 ? abrirRanura(ctx, { bytes: miniaturaBytes, tipo: 'image/webp', dueno: usuario.id }) : null;
        const a = {
          id: `adj-${nuevoId(8)}`,
          de: usuario.id,
          destino,
          tipo,
          nombre,
          mime,
          bytes,
          ancho: medida(cuerpo.ancho),
          alto: medida(cuerpo.alto),
          archivo: archivo.clave,
          miniatura: miniatura?.clave ?? null,
        };
        adjuntos(ctx).set(a.id, a);
        return {
          status: 201,
          cuerpo: {
            id: a.id,
            subida: { url: archivo.url, contentType: mime },
            miniatura: miniatura ? { url: miniatura.url, contentType: 'image/webp' } : null,
          },
        };
      },
    },
    {
      metodo: 'GET',
      ruta: '/comunidad/adjuntos/:id',
      auth: true,
      hacer: ({ params, query, usuario }) => {
        const a = adjuntos(ctx).get(params.id);
        if (!a || !puedeVer(ctx, a, usuario.id)) throw new ErrorHttp(404, 'Ya no está disponible.', { error: 'no_encontrado' });
        const clave = query.get('miniatura') === '1' ? a.miniatura : a.archivo;
        if (!clave || !ranuraLlena(ctx, clave)) throw new ErrorHttp(404, 'Ya no está disponible.', { error: 'no_encontrado' });
        return { cuerpo: { url: direccionRanura(ctx, clave) } };
      },
    },
    {
      // Attachments as the server keeps them, with the storage slot of each file.
      metodo: 'GET',
      ruta: '/__standin/adjuntos',
      hacer: () => ({ cuerpo: [...adjuntos(ctx).values()] }),
    },
  ];
}
