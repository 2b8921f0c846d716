// A large player's world on top of the seed, for the page benchmark and tests of long lists:
// `n` more titles (in the store, owned by demo, and owned and played by martin.p, whose profile lists them),
// `n` more friends of demo with mixed presence, and `n` older messages in demo's chat with martin.p
// and in their group "Los del sábado". Everything is derived from `n` alone, so
// the same switch always seeds the same world.
import { hashClave } from './datos.mjs';
import { semillaGrupos } from './rutas/grupos.mjs';

const HORA = 3_600_000;

/** The largest world the switch seeds; beyond it the stand-in itself would be the bottleneck. */
export const MAX_MUNDO = 20_000;

const NOMBRES = ['Sendero', 'Faro', 'Médano', 'Cóndor', 'Ñire', 'Eco', 'Brújula', 'Ámbar', 'Volcán', 'Delta', 'Zonda', 'Quebracho'];
const LUGARES = ['del Norte', 'Austral', 'de Plata', 'Perdido', 'Sin Fin', 'del Viento', 'Escondido', 'de Fuego', 'Lejano'];
const FRASES = [
  '¿Vas a entrar hoy?',
  'Dale, en un rato.',
  'Mirá esto: https://tarvelan.com/foros/atajos',
  'Ayer llegué al jefe final pero me quedé sin pociones, así que mañana lo intento de nuevo con el equipo completo.',
  'jaja',
  '¿Probaste el modo cooperativo? Está buenísimo para jugar de a dos un domingo a la tarde.',
];

/** Validated size of a world: a whole number (or its digits, as the command line gives it) from 0 to MAX_MUNDO. */
export function tamanoMundo(valor) {
  const n = typeof valor === 'string' && /^\d+$/.test(valor) ? Number(valor) : valor;
  if (!Number.isInteger(n) || n < 0 || n > MAX_MUNDO) {
    throw new RangeError(`El tamaño del mundo debe ser un entero entre 0 y ${MAX_MUNDO}.`);
  }
  return n;
}

/** Adds a world of `n` to a fresh state (from estadoInicial) and answers it. */
export function conMundo(estado, n, ahora = Date.now()) {
  if (!n) return estado;
  const hace = (ms) => new Date(ahora - ms).toISOString();
  const demo = estado.usuarios.find((u) => u.id === 'u-demo');

  // Titles: copies of the available seeded ones, with their own slugs, names and no news.
  const plantillas = estado.juegos.filter((j) => !j.unavailable && !j.comingSoon);
  const nuevos = Array.from({ length: n }, (_, k) => {
    const p = plantillas[k % plantillas.length];
    const nombre = `${NOMBRES[k % NOMBRES.length]} ${LUGARES[Math.floor(k / NOMBRES.length) % LUGARES.length]} ${k + 1}`;
    return {
      ...p,
      slug: `mundo-${k + 1}`,
      title: nombre,
      en: { ...p.en, title: nombre },
      featured: false,
      tag: undefined,
      popularity: (k * 37) % 100,
      noticias: [],
    };
  });
  estado.juegos = [...estado.juegos, ...nuevos];
  // martin.p has played them all, one an hour: his profile lists played games, newest first.
  const martin = estado.usuarios.find((u) => u.id === 'u-martin');
  const horasMartin = (estado.comunidad.horas['u-martin'] ??= {});
  for (const [k, j] of nuevos.entries()) {
    for (const u of [demo, martin]) u.biblioteca.push({ slug: j.slug, licencia: j.priceCoins ? 'compra' : 'gratis', agregadoEn: hace(k * HORA) });
    horasMartin[j.slug] = { horas: 1 + (k % 60), ultima: hace((k + 1) * HORA) };
  }

  // Friends: one password hash for all (hashing thousands would take seconds), presence in turns.
  const clave = hashClave('demo1234');
  const com = estado.comunidad;
  for (let k = 0; k < n; k++) {
    const id = `u-mundo-${k + 1}`;
    const usuario = `jugador_${k + 1}`;
    estado.usuarios.push({
      ...structuredClone({ ...estado.usuarios.find((u) => u.id === 'u-tomi'), clave: null }),
      id,
      username: usuario,
      email: `jugador${k + 1}@tarvelan.test`,
      clave,
      level: 1 + (k % 40),
      biblioteca: [],
    });
    com.amistades.push({ a: 'u-demo', b: id, desde: hace((k + 1) * HORA) });
    const turno = k % 10;
    if (turno === 0) com.simulada[id] = { estado: 'conectado', juego: plantillas[k % plantillas.length].slug, desde: hace(k * 60_000) };
    else if (turno < 3) com.simulada[id] = { estado: turno === 1 ? 'conectado' : 'ausente', juego: null, desde: hace(k * 60_000) };
    else com.simulada[id] = { estado: 'desconectado', ultimaConexion: hace((k + 1) * HORA) };
  }

  // The long chat: older than the seeded talk with martin.p, two hours apart, both ways.
  const masViejo = Math.min(...com.mensajes.filter((m) => m.de === 'u-martin' || m.para === 'u-martin').map((m) => Date.parse(m.enviado)));
  const viejos = Array.from({ length: n }, (_, k) => {
    const enviado = new Date(masViejo - (n - k) * 2 * HORA).toISOString();
    const mio = k % 2 === 0;
    return {
      id: `msg-mundo-${k + 1}`,
      de: mio ? 'u-demo' : 'u-martin',
      para: mio ? 'u-martin' : 'u-demo',
      texto: `${FRASES[k % FRASES.length]} (${k + 1})`,
      enviado,
      leido: enviado,
      adjunto: null,
    };
  });
  com.mensajes = [...viejos, ...com.mensajes];

  // The group's long talk: right after it was made, which moves back to make room, one an hour.
  const grupo = (estado.grupos ??= semillaGrupos(ahora)).find((g) => g.id === 'g-asado');
  const [creacion, ...resto] = grupo.mensajes;
  const desde = Date.parse(resto[0].enviado) - (n + 1) * HORA;
  creacion.enviado = grupo.creado = new Date(desde).toISOString();
  for (const m of grupo.miembros) if (m.desde < resto[0].enviado) m.desde = grupo.creado;
  const charla = Array.from({ length: n }, (_, k) => ({
    id: `gm-mundo-${k + 1}`,
    grupo: grupo.id,
    de: k % 2 === 0 ? 'u-demo' : 'u-martin',
    tipo: 'texto',
    texto: `${FRASES[k % FRASES.length]} (${k + 1})`,
    datos: null,
    enviado: new Date(desde + (k + 1) * HORA).toISOString(),
    adjunto: null,
  }));
  grupo.mensajes = [creacion, ...charla, ...resto];
  return estado;
}
