// Forums: the maker's forum and one per game, threads in pages, replies with quotes, "me sirve",
// edits, moderation, reports, the unread forum notices and the socket's "foro" push.
import { enviarAUsuario, ErrorHttp, nuevoId } from '../util.mjs';

export const POR_PAGINA_HILOS = 20;
export const POR_PAGINA_PUBLICACIONES = 10;
const MINUTO = 60_000;
const EDITABLE_MS = 30 * MINUTO;

// People of the seeded community who are not accounts of the stand-in.
export const VECINOS = {
  'u-lucia': { usuario: 'lucia_rg', rol: 'usuario' },
  'u-mateo': { usuario: 'Mateo', rol: 'usuario' },
  'u-estudio': { usuario: 'estudio_sur', rol: 'dev' },
  'u-tomas': { usuario: 'tomás', rol: 'usuario' },
};

const SECCIONES_TARVELAN = [
  { id: 'anuncios', nombre: 'Anuncios', nombreEn: 'Announcements', soloAdmin: true },
  { id: 'general', nombre: 'General', nombreEn: 'General', soloAdmin: false },
  { id: 'ayuda', nombre: 'Ayuda', nombreEn: 'Help', soloAdmin: false },
  { id: 'ideas', nombre: 'Ideas', nombreEn: 'Ideas', soloAdmin: false },
];
const SECCIONES_JUEGO = [
  { id: 'general', nombre: 'General', nombreEn: 'General', soloAdmin: false },
  { id: 'errores', nombre: 'Errores', nombreEn: 'Bugs', soloAdmin: false },
  { id: 'guias', nombre: 'Guías', nombreEn: 'Guides', soloAdmin: false },
];

// A post that tries every way to run script; the page must show it inert.
export const TEXTO_HOSTIL = [
  'Probá esto: <script>window.__hostil = 1</script>',
  '',
  '<img src=x onerror="window.__hostil = 2">',
  '',
  '[premio](javascript:window.__hostil=3) · [otro](jav&#x61;script:window.__hostil=4) · [datos](data:text/html,<script>parent.__hostil=5</script>)',
  '',
  '![foto" onerror="window.__hostil=6](https://x" onerror="window.__hostil=6)',
].join('\n');

/** The seeded forums, threads and posts; times relative to `ahora`. */
export function semillaForos(ahora = Date.now()) {
  const hace = (min) => new Date(ahora - min * MINUTO).toISOString();
  const foros = [
    { id: 'tarvelan', nombre: 'Foro de Tarvelan', nombreEn: 'Tarvelan forum', secciones: SECCIONES_TARVELAN },
    { id: 'glaciar-eterno', nombre: 'Glaciar Eterno', secciones: SECCIONES_JUEGO, portada: true },
    { id: 'brasas-del-sur', nombre: 'Brasas del Sur', secciones: SECCIONES_JUEGO, portada: true },
    { id: 'paleta-viva', nombre: 'Paleta Viva', secciones: SECCIONES_JUEGO, portada: true },
  ];
  const hilos = [];
  const publicaciones = [];
  let n = 0;
  const publicar = (hiloId, autorId, min, texto, extra = {}) => {
    const p = { id: `p-${++n}`, hiloId, autorId, creado: hace(min), editado: false, oculta: false, texto, citaId: null, meSirve: [], ...extra };
    publicaciones.push(p);
    return p;
  };
  const hilo = (id, foroId, seccion, titulo, autorId, min, texto, extra = {}) => {
    hilos.push({ id, foroId, seccion, titulo, autorId, creado: hace(min), fijado: false, cerrado: false, ...extra });
    publicar(id, autorId, min, texto);
  };

  hilo('h-bienvenida', 'tarvelan', 'anuncios', 'Bienvenidos al foro de Tarvelan', 'u-admin', 60 * 24 * 40,
    '## Reglas\n\n1. Respeto ante todo.\n2. Nada de *spoilers* sin aviso.\n\n| Sección | Para qué |\n|:--|--:|\n| General | charla |\n| Ayuda | problemas |\n\nMás en [la web](https://tarvelan.test/reglas).',
    { fijado: true, cerrado: true });
  // Long enough to page: 27 posts.
  hilo('h-mods', 'tarvelan', 'general', '¿Qué juego de la tienda merece una secuela?', 'u-lucia', 60 * 24 * 6,
    'Arranco yo: **Glaciar Eterno**. Quiero más cumbres.');
  const gente = ['u-mateo', 'u-tomas', 'u-estudio', 'u-lucia', 'u-admin'];
  for (let i = 1; i <= 26; i++) {
    const p = publicar('h-mods', gente[i % gente.length], 60 * 24 * 6 - i * 90, `Respuesta ${i}: ${i % 3 === 0 ? 'Brasas del Sur, sin dudas.' : 'Tormenta en la Pampa.'}`);
    if (i % 4 === 0) p.meSirve = ['u-lucia', 'u-mateo'].slice(0, 1 + (i % 2));
  }
  publicaciones.find((p) => p.id === 'p-3').oculta = true;
  hilo('h-hostil', 'tarvelan', 'general', 'Truco para monedas gratis', 'u-tomas', 300, TEXTO_HOSTIL);
  hilo('h-demo', 'tarvelan', 'ayuda', 'No me aparece la carpeta de partidas', 'u-demo', 60 * 24 * 2,
    'Instalé **Glaciar Eterno** y no encuentro dónde guarda las partidas. ¿Alguien sabe?');
  publicar('h-demo', 'u-mateo', 60 * 24, 'Fijate en `~/.local/share/Tarvelan`.');
  hilo('h-ideas', 'tarvelan', 'ideas', 'Modo oscuro más oscuro', 'u-mateo', 60 * 24 * 3, 'Para jugar de noche.');
  for (let i = 1; i <= 24; i++) {
    hilo(`h-relleno-${i}`, 'tarvelan', i % 2 ? 'general' : 'ayuda', `Charla ${i}: ¿a qué están jugando?`, gente[i % gente.length], 60 * 24 * 10 + i * 60, `Contá qué jugás esta semana (${i}).`);
  }
  hilo('h-glaciar-guia', 'glaciar-eterno', 'guias', 'Guía: cómo llegar a la cumbre sin congelarse', 'u-estudio', 60 * 24 * 4,
    '- Llevá **tres** bengalas.\n- Subí por la cara norte.\n\n> El viento cambia a medianoche.');
  hilo('h-glaciar-error', 'glaciar-eterno', 'errores', 'Se traba al cargar el nivel 3', 'u-lucia', 60 * 5, 'Me pasa en Linux.');
  hilo('h-brasas', 'brasas-del-sur', 'general', 'Mejor arma para el jefe final', 'u-mateo', 60 * 30, 'Yo voy con la lanza.');
  for (const h of hilos) {
    const ultima = publicaciones.filter((p) => p.hiloId === h.id).at(-1);
    h.ultimaPublicacion = ultima.creado;
  }
  return { foros, hilos, publicaciones, reportes: [], avisos: {} };
}

export function rutasForos(ctx) {
  const f = () => ctx.estado.foros;
  const autorDe = (id) => {
    if (!id) return null;
    const u = ctx.estado.usuarios.find((x) => x.id === id);
    if (u) return { id, usuario: u.username, avatar: null, rol: u.role === 'admin' ? 'admin' : 'usuario' };
    const v = VECINOS[id];
    return v ? { id, ...v, avatar: null } : null;
  };
  const foroPorId = (id) => {
    const foro = f().foros.find((x) => x.id === id);
    if (!foro) throw new ErrorHttp(404, 'No existe ese foro.', { error: 'no_encontrado' });
    return foro;
  };
  const hiloPorId = (id) => {
    const h = f().hilos.find((x) => x.id === id);
    if (!h) throw new ErrorHttp(404, 'No existe ese hilo.', { error: 'no_encontrado' });
    return h;
  };
  const publicacionPorId = (id) => {
    const p = f().publicaciones.find((x) => x.id === id);
    if (!p) throw new ErrorHttp(404, 'No existe esa publicación.', { error: 'no_encontrada' });
    return p;
  };
  const delHilo = (id) => f().publicaciones.filter((p) => p.hiloId === id);
  const moderador = (u) => u?.role === 'admin';
  // A community suspension (the control /__standin/comunidad/cuenta) also stops posting.
  const suspendido = (u) => u.suspendido || !!ctx.estado.comunidad?.suspensiones?.[u.id];
  const publicar = (u) => (u.emailVerified === false ? 'email_sin_verificar' : suspendido(u) ? 'suspendido' : 'si');
  const puedeResponder = (u, h) => publicar(u) === 'si' && (!h.cerrado || moderador(u));
  const resumenForo = (foro) => ({
    id: foro.id,
    nombre: foro.nombre,
    ...(foro.nombreEn ? { nombreEn: foro.nombreEn } : {}),
    ...(foro.portada ? { portada: `${ctx.base}/covers/${foro.id}.svg?forma=logo` } : {}),
  });
  const resumenHilo = (h) => {
    const ps = delHilo(h.id);
    return {
      id: h.id,
      titulo: h.titulo,
      fijado: h.fijado,
      cerrado: h.cerrado,
      seccion: h.seccion,
      autor: h.autorId ? { usuario: autorDe(h.autorId)?.usuario ?? '?' } : null,
      creado: h.creado,
      respuestas: ps.length - 1,
      meSirve: ps[0]?.meSirve.length ?? 0,
      ultimaPublicacion: h.ultimaPublicacion,
    };
  };
  const texto = (t, max = 10_000, min = 2) => {
    if (typeof t !== 'string' || t.trim().length < min) throw new ErrorHttp(400, 'El texto es muy corto.', { error: 'texto' });
    if (t.length > max) throw new ErrorHttp(400, `El texto supera los ${max} caracteres.`, { error: 'texto' });
    return t;
  };
  const exigirPublicar = (u) => {
    const p = publicar(u);
    if (p === 'email_sin_verificar') throw new ErrorHttp(403, 'Para publicar, confirmá tu email.', { error: p });
    if (p !== 'si') throw new ErrorHttp(403, 'Tu cuenta está suspendida en la comunidad.', { error: p });
  };
  const avisosDe = (uid) => (f().avisos[uid] ??= []);

  /** Someone replied: every other participant of the thread gets a notice and the socket push. */
  function avisarRespuesta(h, autorId) {
    const de = autorDe(autorId)?.usuario ?? '?';
    const participantes = new Set(delHilo(h.id).map((p) => p.autorId).filter((x) => x && x !== autorId));
    for (const uid of participantes) {
      avisosDe(uid).push({ hiloId: h.id, instante: Date.now() });
      enviarAUsuario(ctx, uid, { tipo: 'foro', hiloId: h.id, de, titulo: h.titulo });
    }
  }

  function responder(h, autorId, t, citaId) {
    if (citaId !== undefined && citaId !== null) {
      const c = publicacionPorId(String(citaId));
      if (c.hiloId !== h.id) throw new ErrorHttp(400, 'Esa publicación es de otro hilo.', { error: 'cita' });
    }
    const p = {
      id: `p-${nuevoId(6)}`,
      hiloId: h.id,
      autorId,
      creado: new Date().toISOString(),
      editado: false,
      oculta: false,
      texto: t,
      citaId: citaId ?? null,
      meSirve: [],
    };
    f().publicaciones.push(p);
    h.ultimaPublicacion = p.creado;
    avisarRespuesta(h, autorId);
    return Math.ceil(delHilo(h.id).length / POR_PAGINA_PUBLICACIONES);
  }

  return [
    {
      metodo: 'GET',
      ruta: '/foros',
      auth: true,
      hacer: () => ({
        cuerpo: {
          foros: f().foros.map((foro) => {
            const hs = f().hilos.filter((h) => h.foroId === foro.id);
            const ultima = hs.map((h) => h.ultimaPublicacion).sort().at(-1);
            return { ...resumenForo(foro), hilos: hs.length, ...(ultima ? { ultimaActividad: ultima } : {}) };
          }),
        },
      }),
    },
    {
      metodo: 'GET',
      ruta: '/foros/:id',
      auth: true,
      hacer: ({ params, usuario }) => {
        const foro = foroPorId(params.id);
        return {
          cuerpo: { ...resumenForo(foro), publicar: publicar(usuario), secciones: foro.secciones, puedoModerar: moderador(usuario) },
        };
      },
    },
    {
      metodo: 'GET',
      ruta: '/foros/:id/hilos',
      auth: true,
      hacer: ({ params, query }) => {
        const foro = foroPorId(params.id);
        const orden = query.get('orden') ?? 'recientes';
        const seccion = query.get('seccion');
        const q = (query.get('q') ?? '').trim().toLowerCase().slice(0, 100);
        let hs = f().hilos.filter((h) => h.foroId === foro.id && (!seccion || h.seccion === seccion));
        if (q) hs = hs.filter((h) => h.titulo.toLowerCase().includes(q) || delHilo(h.id)[0]?.texto.toLowerCase().includes(q));
        let lista = hs.map(resumenHilo);
        if (orden === 'sin_respuesta') lista = lista.filter((h) => h.respuestas === 0);
        lista.sort((a, b) =>
          a.fijado !== b.fijado
            ? (b.fijado ? 1 : 0) - (a.fijado ? 1 : 0)
            : orden === 'populares'
              ? b.meSirve + b.respuestas - (a.meSirve + a.respuestas)
              : b.ultimaPublicacion.localeCompare(a.ultimaPublicacion),
        );
        const paginas = Math.max(1, Math.ceil(lista.length / POR_PAGINA_HILOS));
        const pagina = Math.min(Math.max(1, Number(query.get('pagina')) || 1), paginas);
        return { cuerpo: { hilos: lista.slice((pagina - 1) * POR_PAGINA_HILOS, pagina * POR_PAGINA_HILOS), paginas } };
      },
    },
    {
      metodo: 'POST',
      ruta: '/foros/:id/hilos',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const foro = foroPorId(params.id);
        exigirPublicar(usuario);
        const titulo = typeof cuerpo.titulo === 'string' ? cuerpo.titulo.trim() : '';
        if (titulo.length < 3 || titulo.length > 120) throw new ErrorHttp(400, 'El título debe tener entre 3 y 120 caracteres.', { error: 'titulo' });
        const seccion = foro.secciones.find((s) => s.id === cuerpo.seccion);
        if (!seccion || (seccion.soloAdmin && !moderador(usuario))) throw new ErrorHttp(400, 'Elegí una sección.', { error: 'seccion' });
        const t = texto(cuerpo.texto);
        const id = `h-${nuevoId(6)}`;
        const ahora = new Date().toISOString();
        f().hilos.push({ id, foroId: foro.id, seccion: seccion.id, titulo, autorId: usuario.id, creado: ahora, ultimaPublicacion: ahora, fijado: false, cerrado: false });
        f().publicaciones.push({ id: `p-${nuevoId(6)}`, hiloId: id, autorId: usuario.id, creado: ahora, editado: false, oculta: false, texto: t, citaId: null, meSirve: [] });
        return { status: 201, cuerpo: { id } };
      },
    },
    {
      metodo: 'GET',
      ruta: '/hilos/:id',
      auth: true,
      hacer: ({ params, query, usuario }) => {
        const h = hiloPorId(params.id);
        const foro = foroPorId(h.foroId);
        const ps = delHilo(h.id);
        const paginas = Math.max(1, Math.ceil(ps.length / POR_PAGINA_PUBLICACIONES));
        const pagina = Math.min(Math.max(1, Number(query.get('pagina')) || 1), paginas);
        // Reading a thread reads its notices.
        f().avisos[usuario.id] = avisosDe(usuario.id).filter((a) => a.hiloId !== h.id);
        const ahora = Date.now();
        const publicaciones = ps.slice((pagina - 1) * POR_PAGINA_PUBLICACIONES, pagina * POR_PAGINA_PUBLICACIONES).map((p) => {
          const citada = p.citaId ? f().publicaciones.find((x) => x.id === p.citaId) : null;
          const editable = p.autorId === usuario.id && ahora - Date.parse(p.creado) < EDITABLE_MS;
          return {
            id: p.id,
            autor: autorDe(p.autorId),
            creado: p.creado,
            editado: p.editado,
            oculta: p.oculta,
            texto: p.oculta ? '' : p.texto,
            ...(p.citaId
              ? { cita: { autor: autorDe(citada?.autorId)?.usuario ?? null, extracto: citada && !citada.oculta ? citada.texto.slice(0, 300) : null } }
              : {}),
            meSirve: p.meSirve.length,
            yoMeSirve: p.meSirve.includes(usuario.id),
            ...(editable ? { editableHasta: new Date(Date.parse(p.creado) + EDITABLE_MS).toISOString() } : {}),
            inicial: p === ps[0],
          };
        });
        return {
          cuerpo: {
            hilo: {
              id: h.id,
              titulo: h.titulo,
              foro: { id: foro.id, nombre: foro.nombre, ...(foro.nombreEn ? { nombreEn: foro.nombreEn } : {}), secciones: foro.secciones },
              seccion: h.seccion,
              fijado: h.fijado,
              cerrado: h.cerrado,
              respuestas: ps.length - 1,
              meSirve: ps[0]?.meSirve.length ?? 0,
              puedoResponder: puedeResponder(usuario, h),
              puedoModerar: moderador(usuario),
            },
            publicaciones,
            paginas,
          },
        };
      },
    },
    {
      metodo: 'POST',
      ruta: '/hilos/:id/respuestas',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const h = hiloPorId(params.id);
        exigirPublicar(usuario);
        if (h.cerrado && !moderador(usuario)) throw new ErrorHttp(403, 'Este hilo está cerrado.', { error: 'cerrado' });
        return { status: 201, cuerpo: { pagina: responder(h, usuario.id, texto(cuerpo.texto), cuerpo.citaId) } };
      },
    },
    {
      metodo: 'PATCH',
      ruta: '/hilos/:id',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const h = hiloPorId(params.id);
        if (!moderador(usuario)) throw new ErrorHttp(403, 'Solo la moderación puede hacer eso.', { error: 'prohibido' });
        if (typeof cuerpo.fijado === 'boolean') h.fijado = cuerpo.fijado;
        if (typeof cuerpo.cerrado === 'boolean') h.cerrado = cuerpo.cerrado;
        return { cuerpo: { fijado: h.fijado, cerrado: h.cerrado } };
      },
    },
    {
      metodo: 'PATCH',
      ruta: '/publicaciones/:id',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const p = publicacionPorId(params.id);
        if (p.autorId !== usuario.id) throw new ErrorHttp(403, 'Solo podés editar lo tuyo.', { error: 'prohibido' });
        if (Date.now() - Date.parse(p.creado) >= EDITABLE_MS) {
          throw new ErrorHttp(403, 'Ya pasaron los 30 minutos para editar.', { error: 'vencido' });
        }
        p.texto = texto(cuerpo.texto);
        p.editado = true;
        return { cuerpo: { ok: true } };
      },
    },
    ...['PUT', 'DELETE'].map((metodo) => ({
      metodo,
      ruta: '/publicaciones/:id/me-sirve',
      auth: true,
      hacer: ({ params, usuario }) => {
        const p = publicacionPorId(params.id);
        if (p.oculta) throw new ErrorHttp(404, 'No existe esa publicación.', { error: 'no_encontrada' });
        p.meSirve = p.meSirve.filter((x) => x !== usuario.id);
        if (metodo === 'PUT') p.meSirve.push(usuario.id);
        return { cuerpo: { meSirve: p.meSirve.length, yoMeSirve: metodo === 'PUT' } };
      },
    })),
    {
      metodo: 'POST',
      ruta: '/publicaciones/:id/reportar',
      auth: true,
      hacer: ({ params, cuerpo, usuario }) => {
        const p = publicacionPorId(params.id);
        const motivo = typeof cuerpo.motivo === 'string' ? cuerpo.motivo.trim() : '';
        if (motivo.length < 3 || motivo.length > 500) throw new ErrorHttp(400, 'Contanos qué pasa (3 a 500 caracteres).', { error: 'motivo' });
        f().reportes.push({ publicacion: p.id, usuario: usuario.id, motivo });
        return { cuerpo: { message: 'Gracias: el equipo de Tarvelan va a revisar la publicación.' } };
      },
    },
    {
      metodo: 'GET',
      ruta: '/notificaciones-foro',
      auth: true,
      hacer: ({ usuario }) => ({ cuerpo: { sinLeer: avisosDe(usuario.id).length } }),
    },
    {
      // Someone of the community replies in a thread: { hiloId, autor?, texto? }.
      metodo: 'POST',
      ruta: '/__standin/foros/responder',
      hacer: ({ cuerpo }) => {
        const h = hiloPorId(String(cuerpo.hiloId ?? ''));
        const pagina = responder(h, cuerpo.autor ?? 'u-mateo', String(cuerpo.texto ?? '¡Buena pregunta!'), null);
        return { cuerpo: { pagina } };
      },
    },
    { metodo: 'GET', ruta: '/__standin/foros/reportes', hacer: () => ({ cuerpo: f().reportes }) },
  ];
}
