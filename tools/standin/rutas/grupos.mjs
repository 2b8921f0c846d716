// Group chats among friends: list, detail, messages with paging, read marks, members and roles,
// renaming, leaving, reports; system messages and the socket's group messages, delivered to the
// members' open community sockets.
import { enviarAUsuario, ErrorHttp, nuevoId } from '../util.mjs';

const MAXIMO = 20;
const PAGINA = 30;
const MAX_TEXTO = 1000;
const MAX_NOMBRE = 60;
const HORA = 3_600_000;

/** The seeded groups (created on first use, and by the world switch, which lengthens a chat). */
export function semillaGrupos(ahora = Date.now()) {
  const hace = (ms) => new Date(ahora - ms).toISOString();
  const mensajes = [];
  let n = 0;
  const m = (de, texto, atras, tipo = 'texto') =>
    mensajes.push({ id: `gm-semilla-${++n}`, grupo: 'g-asado', de, tipo, texto, datos: null, enviado: hace(atras), adjunto: null });
  m(null, 'martin.p creó el grupo', 50 * HORA, 'sistema');
  m('u-martin', '¿Armamos partida de Tormenta el sábado?', 49 * HORA);
  m('u-demo', 'Yo me prendo, a la noche.', 48 * HORA);
  m('u-dospasos', 'Cuenten conmigo, llevo el auto nuevo.', 47 * HORA);
  for (let i = 0; i < 36; i++) m(i % 3 === 0 ? 'u-martin' : i % 3 === 1 ? 'u-demo' : 'u-dospasos', `Ronda ${i + 1}: ¿quién ganó?`, (46 - i) * HORA);
  m(null, 'martin.p agregó a caro.quiroga', 9 * HORA, 'sistema');
  m('u-caro', '¡Hola a todos! Gracias por sumarme.', 8 * HORA);
  m('u-martin', 'Bienvenida. El sábado a las 22, ¿les va?', 40 * 60_000);
  m('u-caro', 'Dale, ahí estoy 🙌', 30 * 60_000);
  return [
    {
      id: 'g-asado',
      nombre: 'Los del sábado',
      maximo: MAXIMO,
      creado: hace(50 * HORA),
      miembros: [
        { id: 'u-martin', rol: 'dueno', desde: hace(50 * HORA), leidoHasta: hace(30 * 60_000) },
        { id: 'u-demo', rol: 'admin', desde: hace(50 * HORA), leidoHasta: hace(9 * HORA) },
        { id: 'u-dospasos', rol: 'miembro', desde: hace(50 * HORA), leidoHasta: hace(40 * HORA) },
        { id: 'u-caro', rol: 'miembro', desde: hace(9 * HORA), leidoHasta: hace(30 * 60_000) },
      ],
      mensajes,
      reportes: [],
    },
  ];
}

export function rutasGrupos(ctx) {
  const grupos = () => (ctx.estado.grupos ??= semillaGrupos());
  const usuario = (id) => ctx.estado.usuarios.find((u) => u.id === id) ?? null;
  const nombre = (id) => usuario(id)?.username ?? '—';
  const amigos = (a, b) => (ctx.estado.comunidad?.amistades ?? []).some((x) => (x.a === a && x.b === b) || (x.a === b && x.b === a));
  const apagada = () => {
    if (ctx.estado.comunidad?.apagada) {
      throw new ErrorHttp(503, 'El chat no está disponible en este momento.', { error: 'comunidad_apagada' });
    }
  };

  const buscar = (id, yo) => {
    const g = grupos().find((x) => x.id === id);
    if (!g || !g.miembros.some((m) => m.id === yo)) throw new ErrorHttp(404, 'No existe ese grupo.', { error: 'no_encontrado' });
    return g;
  };
  const rolDe = (g, id) => g.miembros.find((m) => m.id === id)?.rol ?? null;
  const exigirGestion = (g, yo) => {
    if (!['dueno', 'admin'].includes(rolDe(g, yo))) {
      throw new ErrorHttp(403, 'Solo el dueño o un administrador pueden hacer eso.', { error: 'rol' });
    }
  };

  const mensajeApi = (m) => ({ ...m, deUsuario: m.de ? nombre(m.de) : null });
  const aTodos = (g, mensaje, salvo = null) => {
    for (const m of g.miembros) if (m.id !== salvo) enviarAUsuario(ctx, m.id, mensaje);
  };
  const cambiaron = (g, tambien = []) => {
    for (const id of new Set([...g.miembros.map((m) => m.id), ...tambien])) enviarAUsuario(ctx, id, { tipo: 'grupos', grupo: g.id });
  };
  const publicar = (g, de, texto, tipo = 'texto', adjunto = null) => {
    const m = { id: `gm-${nuevoId(8)}`, grupo: g.id, de, tipo, texto, datos: null, enviado: new Date().toISOString(), adjunto };
    g.mensajes.push(m);
    aTodos(g, { tipo: 'grupo_mensaje', mensaje: mensajeApi(m) });
    return m;
  };
  const sistema = (g, texto) => publicar(g, null, texto, 'sistema');

  const listaApi = (g, yo) => {
    const leido = g.miembros.find((m) => m.id === yo)?.leidoHasta ?? '';
    const ultimo = g.mensajes.at(-1) ?? null;
    return {
      id: g.id,
      nombre: g.nombre,
      miembros: g.miembros.length,
      noLeidos: g.mensajes.filter((m) => m.tipo !== 'sistema' && m.de !== yo && m.enviado > leido).length,
      ultimoMensaje: ultimo ? mensajeApi(ultimo) : null,
      actividad: ultimo?.enviado ?? g.creado,
    };
  };
  const detalleApi = (g, yo) => ({
    id: g.id,
    nombre: g.nombre,
    miRol: rolDe(g, yo),
    maximo: g.maximo,
    miembros: g.miembros.map((m) => ({
      id: m.id,
      usuario: nombre(m.id),
      avatar: usuario(m.id)?.avatar ?? null,
      rol: m.rol,
      ...(m.leidoHasta ? { leidoHasta: m.leidoHasta } : {}),
    })),
  });

  const textoNombre = (v) => {
    const t = typeof v === 'string' ? v.trim() : '';
    if (!t || Array.from(t).length > MAX_NOMBRE) {
      throw new ErrorHttp(400, `El nombre del grupo tiene que tener entre 1 y ${MAX_NOMBRE} caracteres.`, { error: 'nombre' });
    }
    return t;
  };
  /** Users to add: known, friends of whoever adds them, not already in the group. */
  const nuevos = (lista, yo, g = null) => {
    if (!Array.isArray(lista)) throw new ErrorHttp(400, 'Faltan los miembros.', { error: 'miembros' });
    const ids = [...new Set(lista.map(String))].filter((id) => id !== yo && !g?.miembros.some((m) => m.id === id));
    for (const id of ids) {
      if (!usuario(id) || !amigos(yo, id)) throw new ErrorHttp(400, `Solo podés agregar a tus amigos.`, { error: 'no_amigo' });
    }
    return ids;
  };

  ctx.alSocket('escribiendo', (_ws, yo, m) => {
    if (typeof m.grupo !== 'string') return;
    const g = grupos().find((x) => x.id === m.grupo);
    if (!g || !g.miembros.some((x) => x.id === yo)) return;
    aTodos(g, { tipo: 'grupo_escribiendo', grupo: g.id, usuario: nombre(yo) }, yo);
  });

  const rutas = [
    {
      metodo: 'GET',
      ruta: '/comunidad/grupos',
      hacer: ({ usuario: u }) => ({
        cuerpo: {
          grupos: grupos()
            .filter((g) => g.miembros.some((m) => m.id === u.id))
            .map((g) => listaApi(g, u.id))
            .sort((a, b) => (a.actividad < b.actividad ? 1 : -1)),
        },
      }),
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/grupos',
      hacer: ({ usuario: u, cuerpo }) => {
        const nombreGrupo = textoNombre(cuerpo.nombre);
        const ids = nuevos(cuerpo.miembros, u.id);
        if (ids.length === 0) throw new ErrorHttp(400, 'Elegí al menos un amigo.', { error: 'miembros' });
        if (ids.length > MAXIMO - 1) throw new ErrorHttp(400, `Un grupo tiene hasta ${MAXIMO} miembros.`, { error: 'lleno' });
        const ahora = new Date().toISOString();
        const g = {
          id: `g-${nuevoId(6)}`,
          nombre: nombreGrupo,
          maximo: MAXIMO,
          creado: ahora,
          miembros: [{ id: u.id, rol: 'dueno', desde: ahora, leidoHasta: ahora }, ...ids.map((id) => ({ id, rol: 'miembro', desde: ahora }))],
          mensajes: [],
          reportes: [],
        };
        grupos().push(g);
        sistema(g, `${u.username} creó el grupo`);
        cambiaron(g);
        return { status: 201, cuerpo: { id: g.id } };
      },
    },
    { metodo: 'GET', ruta: '/comunidad/grupos/:id', hacer: ({ usuario: u, params }) => ({ cuerpo: detalleApi(buscar(params.id, u.id), u.id) }) },
    {
      metodo: 'PATCH',
      ruta: '/comunidad/grupos/:id',
      hacer: ({ usuario: u, params, cuerpo }) => {
        const g = buscar(params.id, u.id);
        exigirGestion(g, u.id);
        const n = textoNombre(cuerpo.nombre);
        if (n !== g.nombre) {
          g.nombre = n;
          sistema(g, `${u.username} le cambió el nombre al grupo: «${n}»`);
          cambiaron(g);
        }
        return { cuerpo: detalleApi(g, u.id) };
      },
    },
    {
      metodo: 'GET',
      ruta: '/comunidad/grupos/:id/mensajes',
      hacer: ({ usuario: u, params, query }) => {
        const g = buscar(params.id, u.id);
        const antes = query.get('antes');
        const previos = antes ? g.mensajes.filter((m) => m.enviado < antes) : g.mensajes;
        const pagina = previos.slice(-PAGINA).reverse();
        return { cuerpo: { mensajes: pagina.map(mensajeApi), hayMas: previos.length > PAGINA } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/grupos/:id/mensajes',
      hacer: ({ usuario: u, params, cuerpo }) => {
        const g = buscar(params.id, u.id);
        const texto = typeof cuerpo.texto === 'string' ? cuerpo.texto.trim() : '';
        if (Array.from(texto).length > MAX_TEXTO) throw new ErrorHttp(400, `El mensaje supera los ${MAX_TEXTO} caracteres.`, { error: 'largo' });
        let adjunto = null;
        if (cuerpo.adjunto !== undefined && cuerpo.adjunto !== null) {
          if (!ctx.resolverAdjunto) throw new ErrorHttp(400, 'Los adjuntos no están disponibles.', { error: 'adjunto' });
          adjunto = ctx.resolverAdjunto(u.id, String(cuerpo.adjunto), { grupo: g.id });
        }
        if (!texto && !adjunto) throw new ErrorHttp(400, 'El mensaje está vacío.', { error: 'vacio' });
        const m = publicar(g, u.id, texto, 'texto', adjunto);
        const yo = g.miembros.find((x) => x.id === u.id);
        yo.leidoHasta = m.enviado;
        return { status: 201, cuerpo: mensajeApi(m) };
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/grupos/:id/leido',
      hacer: ({ usuario: u, params }) => {
        const g = buscar(params.id, u.id);
        const yo = g.miembros.find((x) => x.id === u.id);
        yo.leidoHasta = new Date().toISOString();
        aTodos(g, { tipo: 'grupo_visto', grupo: g.id, usuarioId: u.id, hasta: yo.leidoHasta }, u.id);
        return {};
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/grupos/:id/miembros',
      hacer: ({ usuario: u, params, cuerpo }) => {
        const g = buscar(params.id, u.id);
        exigirGestion(g, u.id);
        const ids = nuevos(cuerpo.usuarios, u.id, g);
        if (ids.length === 0) throw new ErrorHttp(400, 'Elegí al menos un amigo.', { error: 'miembros' });
        if (g.miembros.length + ids.length > g.maximo) throw new ErrorHttp(400, 'No hay lugar para tantos en el grupo.', { error: 'lleno' });
        const ahora = new Date().toISOString();
        for (const id of ids) {
          g.miembros.push({ id, rol: 'miembro', desde: ahora });
          sistema(g, `${u.username} agregó a ${nombre(id)}`);
        }
        cambiaron(g);
        return { cuerpo: detalleApi(g, u.id) };
      },
    },
    {
      metodo: 'DELETE',
      ruta: '/comunidad/grupos/:id/miembros/:usuario',
      hacer: ({ usuario: u, params }) => {
        const g = buscar(params.id, u.id);
        const mio = rolDe(g, u.id);
        const suyo = rolDe(g, params.usuario);
        if (!suyo) throw new ErrorHttp(404, 'No está en el grupo.', { error: 'no_miembro' });
        if (params.usuario === u.id || !(mio === 'dueno' || (mio === 'admin' && suyo === 'miembro'))) {
          throw new ErrorHttp(403, 'No podés sacar a esa persona del grupo.', { error: 'rol' });
        }
        g.miembros = g.miembros.filter((m) => m.id !== params.usuario);
        sistema(g, `${u.username} sacó a ${nombre(params.usuario)} del grupo`);
        cambiaron(g, [params.usuario]);
        return {};
      },
    },
    {
      metodo: 'PUT',
      ruta: '/comunidad/grupos/:id/admins/:usuario',
      hacer: ({ usuario: u, params, cuerpo }) => {
        const g = buscar(params.id, u.id);
        if (rolDe(g, u.id) !== 'dueno') throw new ErrorHttp(403, 'Solo el dueño elige administradores.', { error: 'rol' });
        const m = g.miembros.find((x) => x.id === params.usuario);
        if (!m || m.id === u.id) throw new ErrorHttp(400, 'No podés cambiar ese rol.', { error: 'rol' });
        const si = cuerpo.admin === true;
        if ((m.rol === 'admin') !== si) {
          m.rol = si ? 'admin' : 'miembro';
          sistema(g, si ? `${u.username} hizo administrador a ${nombre(m.id)}` : `${u.username} le sacó el rol de administrador a ${nombre(m.id)}`);
          cambiaron(g);
        }
        return { cuerpo: detalleApi(g, u.id) };
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/grupos/:id/salir',
      hacer: ({ usuario: u, params }) => {
        const g = buscar(params.id, u.id);
        const eraDueno = rolDe(g, u.id) === 'dueno';
        g.miembros = g.miembros.filter((m) => m.id !== u.id);
        if (g.miembros.length === 0) {
          ctx.estado.grupos = grupos().filter((x) => x !== g);
          enviarAUsuario(ctx, u.id, { tipo: 'grupos', grupo: g.id });
          return {};
        }
        sistema(g, `${u.username} salió del grupo`);
        if (eraDueno) {
          // The oldest admin, else the oldest member (members are kept in joining order).
          const nuevo = g.miembros.find((m) => m.rol === 'admin') ?? g.miembros[0];
          nuevo.rol = 'dueno';
          sistema(g, `${nombre(nuevo.id)} ahora es el dueño del grupo`);
        }
        cambiaron(g, [u.id]);
        return {};
      },
    },
    {
      metodo: 'POST',
      ruta: '/comunidad/grupos/:id/reportes',
      hacer: ({ usuario: u, params, cuerpo }) => {
        const g = buscar(params.id, u.id);
        const motivo = typeof cuerpo.motivo === 'string' ? cuerpo.motivo.trim() : '';
        if (motivo.length < 3 || motivo.length > 500) throw new ErrorHttp(400, 'Contanos en 3 a 500 caracteres qué pasó.', { error: 'motivo' });
        const mensajeId = typeof cuerpo.mensajeId === 'string' ? cuerpo.mensajeId : null;
        if (mensajeId && !g.mensajes.some((m) => m.id === mensajeId)) throw new ErrorHttp(404, 'No existe ese mensaje.', { error: 'no_encontrado' });
        g.reportes.push({ de: u.id, motivo, mensajeId, fecha: new Date().toISOString() });
        return { cuerpo: { message: 'Gracias por avisar: el equipo de Tarvelan va a revisar la denuncia.' } };
      },
    },
  ].map((r) => ({ ...r, auth: true, hacer: (a) => (apagada(), r.hacer(a)) }));

  return [
    ...rutas,
    { metodo: 'GET', ruta: '/__standin/grupos', hacer: () => ({ cuerpo: grupos() }) },
  ];
}
