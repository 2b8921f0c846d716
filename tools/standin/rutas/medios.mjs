// Shared pictures and videos of the community: galleries per game, the user's own space, likes,
// comments, reports, and the two-step upload (an item is announced, its files are PUT to storage
// addresses, then it is completed). The storage target keeps the bytes it receives, for the
// captures and for chat attachments (rutas/adjuntos.mjs).
import { createHash } from 'node:crypto';
import { ErrorHttp, nuevoId } from '../util.mjs';

const POR_PAGINA = 12;
const LIMITE_ESPACIO = 2 * 1024 ** 3;
const MAX_MINIATURA = 2 * 1024 ** 2;
const MAX_ARCHIVO = { captura: 50 * 1024 ** 2, clip: 500 * 1024 ** 2 };
const VISIBILIDADES = ['publico', 'amigos', 'privado'];

/** Storage slots and media items live in the state (lazily made, so a reset starts them over). */
export function almacen(ctx) {
  ctx.estado.almacen ??= new Map();
  return ctx.estado.almacen;
}

/**
 * A one-use upload slot: the address takes exactly `bytes` bytes by PUT; once filled it serves
 * them by GET with the same signature. `dueno` is the user the slot was made for.
 */
export function abrirRanura(ctx, { bytes, tipo, dueno }) {
  const clave = nuevoId(12);
  const firma = nuevoId(16);
  almacen(ctx).set(clave, { firma, esperado: bytes, tipo, dueno, datos: null, recibido: null });
  return { clave, url: `${ctx.base}/almacen/${clave}?firma=${firma}` };
}

export const direccionRanura = (ctx, clave) => {
  const r = almacen(ctx).get(clave);
  return r ? `${ctx.base}/almacen/${clave}?firma=${r.firma}` : null;
};

export const ranuraLlena = (ctx, clave) => !!almacen(ctx).get(clave)?.datos;

function semilla() {
  const item = (id, usuarioId, juego, tipo, titulo, n, meGusta, comentarios, dias) => ({
    id,
    usuarioId,
    juego,
    tipo,
    titulo,
    n,
    duracionMs: tipo === 'clip' ? 27_000 + n * 1000 : null,
    bytes: tipo === 'clip' ? 12_000_000 : 650_000 + n * 1000,
    visibilidad: 'publico',
    completo: true,
    creado: new Date(Date.UTC(2025, 5, 20 - dias)).toISOString(),
    meGusta: new Set(meGusta),
    comentarios,
    archivo: null,
    miniatura: null,
  });
  const c = (id, usuarioId, texto, oculto = false) => ({ id, usuarioId, texto, oculto });
  const lista = [
    item('m-glaciar-1', 'u-admin', 'glaciar-eterno', 'captura', 'Amanecer en el paso norte', 1, ['u-dospasos'], [
      c('mc-1', 'u-dospasos', '¡Qué lindo ese cielo!'),
      c('mc-2', 'u-admin', 'Gracias, salió de casualidad.'),
      c('mc-3', 'u-dospasos', 'Comentario con spam', true),
    ], 1),
    item('m-glaciar-2', 'u-dospasos', 'glaciar-eterno', 'captura', null, 2, ['u-admin', 'u-demo'], [], 2),
    item('m-glaciar-3', 'u-admin', 'glaciar-eterno', 'clip', 'Salto imposible', 0, [], [], 3),
    item('m-brasas-1', 'u-dospasos', 'brasas-del-sur', 'captura', 'Jefe final sin daño', 1, ['u-admin'], [], 4),
  ];
  // Enough screenshots of one game to fill more than one gallery page.
  for (let i = 0; i < 14; i++) {
    lista.push(item(`m-glaciar-extra-${i}`, i % 2 ? 'u-admin' : 'u-dospasos', 'glaciar-eterno', 'captura', `Vista ${i + 1}`, i % 3, [], [], 5 + i));
  }
  return lista;
}

export function medios(ctx) {
  ctx.estado.medios ??= semilla();
  return ctx.estado.medios;
}

const nombreDe = (ctx, id) => ctx.estado.usuarios.find((u) => u.id === id) ?? null;

function direcciones(ctx, m) {
  if (m.archivo || m.miniatura) {
    return { archivo: direccionRanura(ctx, m.archivo), miniatura: direccionRanura(ctx, m.miniatura) };
  }
  const base = `${ctx.base}/covers/${m.juego}.svg`;
  return { archivo: `${base}?forma=captura&n=${m.n}`, miniatura: `${base}?forma=miniatura&n=${m.n}` };
}

function vista(ctx, m, usuario, conComentarios = false) {
  const autor = nombreDe(ctx, m.usuarioId);
  const mio = m.usuarioId === usuario.id;
  const v = {
    id: m.id,
    tipo: m.tipo,
    titulo: m.titulo ?? null,
    ...direcciones(ctx, m),
    duracionMs: m.duracionMs,
    autor: { usuario: autor?.username ?? '—', avatar: autor?.avatar ?? null },
    meGusta: m.meGusta.size,
    yoMeGusta: m.meGusta.has(usuario.id),
    comentarios: m.comentarios.length,
    mio,
    juego: m.juego,
    visibilidad: m.visibilidad,
    bytes: m.bytes,
  };
  if (conComentarios) {
    v.comentariosLista = m.comentarios.map((c) => {
      const a = nombreDe(ctx, c.usuarioId);
      return {
        id: c.id,
        autor: a ? { usuario: a.username } : null,
        texto: c.oculto ? '' : c.texto,
        oculto: c.oculto,
        puedoBorrar: c.usuarioId === usuario.id || mio,
      };
    });
  }
  return v;
}

const visible = (m, usuario) => m.completo && (m.visibilidad !== 'privado' || m.usuarioId === usuario.id);

function buscarMedio(ctx, id, usuario) {
  const m = medios(ctx).find((x) => x.id === id);
  if (!m || !visible(m, usuario)) throw new ErrorHttp(404, 'No existe esa captura.', { error: 'no_encontrado' });
  return m;
}

function buscarComentario(ctx, id) {
  for (const m of medios(ctx)) {
    const c = m.comentarios.find((x) => x.id === id);
    if (c) return { m, c };
  }
  throw new ErrorHttp(404, 'No existe ese comentario.', { error: 'no_encontrado' });
}

function motivo(cuerpo) {
  const t = typeof cuerpo.motivo === 'string' ? cuerpo.motivo.trim() : '';
  if (t.length < 3 || t.length > 500) throw new ErrorHttp(400, 'Contanos en 3 a 500 caracteres qué pasa.', { error: 'motivo' });
  return t;
}

const entero = (v) => (Number.isSafeInteger(v) && v >= 0 ? v : null);
const GRACIAS = { message: 'Gracias: el equipo de Tarvelan lo va a revisar.' };

export function rutasMedios(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/medios',
      auth: true,
      hacer: ({ query, usuario }) => {
        const juego = query.get('juego') ?? '';
        const tipo = query.get('tipo') === 'clip' ? 'clip' : 'captura';
        const orden = query.get('orden') === 'populares' ? 'populares' : 'recientes';
        const lista = medios(ctx).filter((m) => m.juego === juego && m.tipo === tipo && visible(m, usuario) && m.visibilidad === 'publico');
        lista.sort((a, b) => (orden === 'populares' ? b.meGusta.size - a.meGusta.size : 0) || (a.creado < b.creado ? 1 : -1));
        const paginas = Math.max(1, Math.ceil(lista.length / POR_PAGINA));
        const pagina = Math.min(paginas, Math.max(1, Number.parseInt(query.get('pagina') ?? '1', 10) || 1));
        return {
          cuerpo: {
            medios: lista.slice((pagina - 1) * POR_PAGINA, pagina * POR_PAGINA).map((m) => vista(ctx, m, usuario)),
            paginas,
          },
        };
      },
    },
    {
      metodo: 'GET',
      ruta: '/medios/mios',
      auth: true,
      hacer: ({ usuario }) => {
        const propios = medios(ctx).filter((m) => m.usuarioId === usuario.id && m.completo);
        return {
          cuerpo: {
            medios: propios.map((m) => vista(ctx, m, usuario)),
            usado: propios.reduce((s, m) => s + m.bytes, 0),
            limite: LIMITE_ESPACIO,
          },
        };
      },
    },
    {
      metodo: 'POST',
      ruta: '/medios/subida',
      auth: true,
      hacer: ({ cuerpo, usuario }) => {
        const tipo = cuerpo.tipo === 'clip' ? 'clip' : 'captura';
        if (!ctx.estado.juegos.some((j) => j.slug === cuerpo.juego)) {
          throw new ErrorHttp(400, 'Ese juego no existe.', { error: 'juego' });
        }
        const bytes = entero(cuerpo.bytes);
        const miniaturaBytes = entero(cuerpo.miniaturaBytes);
        if (!bytes || bytes > MAX_ARCHIVO[tipo]) throw new ErrorHttp(400, 'El archivo es demasiado grande.', { error: 'tamano' });
        if (!miniaturaBytes || miniaturaBytes > MAX_MINIATURA) {
          throw new ErrorHttp(400, 'La miniatura no es válida.', { error: 'miniatura' });
        }
        const titulo = typeof cuerpo.titulo === 'string' ? cuerpo.titulo.trim() : '';
        if (titulo.length > 100) throw new ErrorHttp(400, 'El título puede tener hasta 100 caracteres.', { error: 'titulo' });
        const visibilidad = VISIBILIDADES.includes(cuerpo.visibilidad) ? cuerpo.visibilidad : 'publico';
        const usado = medios(ctx).filter((m) => m.usuarioId === usuario.id && m.completo).reduce((s, m) => s + m.bytes, 0);
        if (usado + bytes > LIMITE_ESPACIO) {
          throw new ErrorHttp(409, 'No te queda espacio en la comunidad. Borrá algo que hayas subido.', { error: 'sin_espacio' });
        }
        const archivo = abrirRanura(ctx, { bytes, tipo: tipo === 'clip' ? 'video/mp4' : 'image/jpeg', dueno: usuario.id });
        const miniatura = abrirRanura(ctx, { bytes: miniaturaBytes, tipo: 'image/jpeg', dueno: usuario.id });
        const m = {
          id: `m-${nuevoId(8)}`,
          usuarioId: usuario.id,
          juego: cuerpo.juego,
          tipo,
          titulo: titulo || null,
          n: 0,
          duracionMs: tipo === 'clip' ? entero(cuerpo.duracionMs) : null,
          bytes,
          ancho: entero(cuerpo.ancho),
          alto: entero(cuerpo.alto),
          visibilidad,
          completo: false,
          creado: new Date().toISOString(),
          meGusta: new Set(),
          comentarios: [],
          archivo: archivo.clave,
          miniatura: miniatura.clave,
        };
        medios(ctx).push(m);
        return { status: 201, cuerpo: { id: m.id, subida: { url: archivo.url }, miniatura: { url: miniatura.url } } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/medios/:id/completar',
      auth: true,
      hacer: ({ params, usuario }) => {
        const m = medios(ctx).find((x) => x.id === params.id && x.usuarioId === usuario.id);
        if (!m) throw new ErrorHttp(404, 'No existe esa subida.', { error: 'no_encontrado' });
        if (!ranuraLlena(ctx, m.archivo) || !ranuraLlena(ctx, m.miniatura)) {
          throw new ErrorHttp(409, 'La subida no llegó completa. Probá de nuevo.', { error: 'incompleta' });
        }
        m.completo = true;
        return { cuerpo: vista(ctx, m, usuario, true) };
      },
    },
    {
      metodo: 'GET',
      ruta: '/medios/:id',
      auth: true,
      hacer: ({ params, usuario }) => ({ cuerpo: vista(ctx, buscarMedio(ctx, params.id, usuario), usuario, true) }),
    },
    {
      metodo: 'PATCH',
      ruta: '/medios/:id',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const m = buscarMedio(ctx, params.id, usuario);
        if (m.usuarioId !== usuario.id) throw new ErrorHttp(403, 'Solo quien lo subió lo puede cambiar.', { error: 'ajeno' });
        if (typeof cuerpo.titulo === 'string') {
          const t = cuerpo.titulo.trim();
          if (t.length > 100) throw new ErrorHttp(400, 'El título puede tener hasta 100 caracteres.', { error: 'titulo' });
          m.titulo = t || null;
        }
        if (VISIBILIDADES.includes(cuerpo.visibilidad)) m.visibilidad = cuerpo.visibilidad;
        return { cuerpo: vista(ctx, m, usuario, true) };
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/medios/:id',
      auth: true,
      hacer: ({ params, usuario }) => {
        const m = buscarMedio(ctx, params.id, usuario);
        if (m.usuarioId !== usuario.id) throw new ErrorHttp(403, 'Solo quien lo subió lo puede quitar.', { error: 'ajeno' });
        ctx.estado.medios = medios(ctx).filter((x) => x !== m);
        for (const clave of [m.archivo, m.miniatura]) if (clave) almacen(ctx).delete(clave);
        return {};
      },
    },
    ...['PUT', 'DELETE'].map((metodo) => ({
      metodo,
      ruta: '/medios/:id/me-gusta',
      auth: true,
      hacer: ({ params, usuario }) => {
        const m = buscarMedio(ctx, params.id, usuario);
        if (m.usuarioId === usuario.id) throw new ErrorHttp(400, 'No podés darle me gusta a lo tuyo.', { error: 'propio' });
        if (metodo === 'PUT') m.meGusta.add(usuario.id);
        else m.meGusta.delete(usuario.id);
        return { cuerpo: { meGusta: m.meGusta.size, yoMeGusta: m.meGusta.has(usuario.id) } };
      },
    })),
    {
      metodo: 'POST',
      ruta: '/medios/:id/comentarios',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const m = buscarMedio(ctx, params.id, usuario);
        const texto = typeof cuerpo.texto === 'string' ? cuerpo.texto.trim() : '';
        if (!texto || texto.length > 1000) {
          throw new ErrorHttp(400, 'El comentario tiene que tener entre 1 y 1000 caracteres.', { error: 'texto' });
        }
        const c = { id: `mc-${nuevoId(6)}`, usuarioId: usuario.id, texto, oculto: false };
        m.comentarios.push(c);
        return { status: 201, cuerpo: { id: c.id } };
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/medios/comentarios/:id',
      auth: true,
      hacer: ({ params, usuario }) => {
        const { m, c } = buscarComentario(ctx, params.id);
        if (c.usuarioId !== usuario.id && m.usuarioId !== usuario.id) {
          throw new ErrorHttp(403, 'No podés borrar ese comentario.', { error: 'ajeno' });
        }
        m.comentarios = m.comentarios.filter((x) => x !== c);
        return {};
      },
    },
    {
      metodo: 'POST',
      ruta: '/medios/:id/reportar',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const m = buscarMedio(ctx, params.id, usuario);
        (ctx.estado.reportesMedios ??= []).push({ medio: m.id, usuarioId: usuario.id, motivo: motivo(cuerpo) });
        return { cuerpo: GRACIAS };
      },
    },
    {
      metodo: 'POST',
      ruta: '/medios/comentarios/:id/reportar',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const { c } = buscarComentario(ctx, params.id);
        (ctx.estado.reportesMedios ??= []).push({ comentario: c.id, usuarioId: usuario.id, motivo: motivo(cuerpo) });
        return { cuerpo: GRACIAS };
      },
    },
    // Storage: signed one-use addresses; the body is the file's raw bytes.
    {
      metodo: 'PUT',
      ruta: '/almacen/:clave',
      hacer: ({ params, query, req, cuerpo }) => {
        const r = almacen(ctx).get(params.clave);
        if (!r || query.get('firma') !== r.firma) throw new ErrorHttp(403, 'Firma inválida.', { error: 'firma' });
        if (r.datos) throw new ErrorHttp(409, 'Ya se subió.', { error: 'repetida' });
        const datos = Buffer.isBuffer(cuerpo) ? cuerpo : Buffer.alloc(0);
        if (datos.length !== r.esperado) {
          throw new ErrorHttp(400, `Se esperaban ${r.esperado} bytes y llegaron ${datos.length}.`, { error: 'tamano' });
        }
        r.datos = datos;
        r.recibido = { tipo: req.headers['content-type'] ?? null, instante: Date.now() };
        return { status: 200, cuerpo: {} };
      },
    },
    {
      metodo: 'GET',
      ruta: '/almacen/:clave',
      hacer: ({ params, query }) => {
        const r = almacen(ctx).get(params.clave);
        if (!r?.datos || query.get('firma') !== r.firma) throw new ErrorHttp(404, 'No existe ese archivo.', { error: 'no_encontrado' });
        return { cuerpo: r.datos, tipo: r.recibido?.tipo || r.tipo };
      },
    },
    {
      // What storage received: per slot its size, the type it came with and its SHA-256.
      metodo: 'GET',
      ruta: '/__standin/almacen',
      hacer: () => ({
        cuerpo: [...almacen(ctx)]
          .filter(([, r]) => r.datos)
          .map(([clave, r]) => ({
            clave,
            bytes: r.datos.length,
            tipo: r.recibido?.tipo ?? null,
            sha256: createHash('sha256').update(r.datos).digest('hex'),
            // The first bytes, to tell the file's real format from the type it came with.
            cabecera: r.datos.subarray(0, 12).toString('latin1'),
            dueno: r.dueno,
          })),
      }),
    },
  ];
}
