// Real Linux builds of the seeded games: a shell script as the executable, data files with real
// content (some stored Zstandard-compressed through the zstd command), saves folder, links and
// launch arguments where the catalogue asks for them. Content is drawn from a generator seeded by
// the game, the path and the version, so every process makes the same bytes and digests; a
// restarted server still matches what a client installed before. Built once per process and
// shared by every server of it.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { JUEGOS } from './catalogo.mjs';

export const PLATAFORMA_BUILDS = 'linux-x64';
const MB = 1024 * 1024;

// Bytes from xorshift32 seeded by a digest of a text: fast, incompressible for zstd, and the same
// in every process.
function flujo(texto, n) {
  let x = createHash('sha256').update(texto).digest().readInt32LE(0) | 1;
  const b = Buffer.alloc(n + 3);
  const palabras = new Uint32Array(b.buffer, b.byteOffset, (n + 3) >>> 2);
  for (let i = 0; i < palabras.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    palabras[i] = x;
  }
  return b.subarray(0, n);
}

const bytesAlAzar = flujo;

// A level map: rows of tiles in runs, compressible like real text assets.
function mapa(semilla, n, titulo) {
  const azar = flujo(semilla, n);
  const fichas = Buffer.from('~~~..,,##^^==**@@');
  const b = Buffer.alloc(n);
  let i = b.write(`# ${titulo}\n# ancho 96\n\n`);
  let columna = 0;
  let k = 0;
  while (i < n) {
    const x = azar[k++];
    const ficha = fichas[x % fichas.length];
    for (let r = 1 + (x >>> 5); r > 0 && i < n; r--) {
      if (columna === 96) {
        b[i++] = 10;
        columna = 0;
        break;
      }
      b[i++] = ficha;
      columna++;
    }
  }
  return b;
}

// The game whose build talks to the launcher: started by it, it reports this achievement through
// the local channel (TARVELAN_LOCAL_URL and TARVELAN_LOCAL_TOKEN) before it waits and exits.
export const LOGRO_POR_CANAL = { slug: 'glaciar-eterno', codigo: 'cartografo' };

// A shell word in single quotes.
const comillas = (t) => `'${String(t).replaceAll("'", "'\\''")}'`;

function script(juego, version) {
  const canal =
    juego.slug === LOGRO_POR_CANAL.slug
      ? [
          'if [ -n "$TARVELAN_LOCAL_URL" ] && [ -n "$TARVELAN_LOCAL_TOKEN" ] && command -v curl >/dev/null 2>&1; then',
          '  curl -s -m 8 -o /dev/null -w "logro: %{http_code}\\n" -X POST \\',
          '    -H "Authorization: Bearer $TARVELAN_LOCAL_TOKEN" -H "Content-Type: application/json" \\',
          `    --data '{"codigo":"${LOGRO_POR_CANAL.codigo}"}' "$TARVELAN_LOCAL_URL/v1/logro"`,
          'fi',
        ]
      : [];
  return Buffer.from(
    [
      '#!/bin/sh',
      `# ${juego.title} ${version}: build de prueba del servidor de prueba de Tarvelan.`,
      'cd "$(dirname "$0")/.." || exit 1',
      `echo "${juego.title} ${version} en marcha"`,
      'if [ "$#" -gt 0 ]; then echo "argumentos: $*"; fi',
      ...canal,
      // It plays like a game: a window until the player closes it, or a minute without a display
      // (well past the launcher's short-exit warning); tests set the time.
      'if [ -n "${TARVELAN_DEMO_SEGUNDOS:-}" ]; then',
      '  sleep "$TARVELAN_DEMO_SEGUNDOS"',
      'elif [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1; then',
      // xmessage draws with Latin-1 fonts and reads its texts as Latin-1: UTF-8 accents would show
      // as two wrong letters each.
      `  latin1() { printf '%s' "$1" | iconv -f UTF-8 -t ISO-8859-1//TRANSLIT; }`,
      `  latin1 ${comillas(`${juego.title} ${version}\n\nEn marcha. Cerrá esta ventana para salir.`)} |`,
      `    xmessage -center -title "$(latin1 ${comillas(juego.title)})" -buttons Salir:0 -file -`,
      'else',
      '  sleep 60',
      'fi',
      'exit 0',
      '',
    ].join('\n'),
  );
}

function textos(juego, ingles) {
  const t = ingles ? { ...juego, ...juego.en } : juego;
  return Buffer.from(
    JSON.stringify({ titulo: t.title, descripcion: t.description, jugar: ingles ? 'Play' : 'Jugar', salir: ingles ? 'Quit' : 'Salir' }, null, 2) + '\n',
  );
}

/** The files of one version: path, content and whether it is stored compressed or executable. */
function archivosDe(juego, version, k) {
  const o = juego.build;
  const total = Math.round((o.mb ?? 2) * MB);
  const s = (ruta, extra = '') => `${juego.slug}/${ruta}${extra}`;
  const lista = [];
  const agregar = (ruta, cuerpo, zstd = false, exec = false) => lista.push({ ruta, cuerpo, zstd, exec });

  agregar(`bin/${juego.slug}.sh`, script(juego, version), false, true);
  agregar('LEEME.txt', Buffer.from(`${juego.title}\n\n${juego.description}\n\nInstalado por Tarvelan Games.\n`));
  agregar(
    'datos/config.ini',
    Buffer.from(`[juego]\nnombre=${juego.title}\nversion=${version}\n\n[video]\nancho=1280\nalto=720\npantalla_completa=no\n`),
  );
  agregar('datos/textos/es.json', textos(juego, false), true);
  agregar('datos/textos/en.json', textos(juego, true), true);
  agregar('datos/paquete-principal.pak', bytesAlAzar(s('paquete'), Math.round(total * 0.45)));
  agregar('datos/audio/ambiente.ogg', bytesAlAzar(s('ambiente'), Math.round(total * 0.2)));
  const nivel = Math.round(total * 0.08);
  agregar('datos/niveles/nivel-01.map', mapa(s('nivel-01'), nivel, 'Nivel 1'), true);
  // Later versions rework level 2, drop level 3 and add level 4 and a patch note.
  agregar('datos/niveles/nivel-02.map', mapa(s('nivel-02', k > 0 ? `@${version}` : ''), nivel, 'Nivel 2'), true);
  if (k === 0) agregar('datos/niveles/nivel-03.map', mapa(s('nivel-03'), nivel, 'Nivel 3 (práctica)'), true);
  else {
    agregar('datos/niveles/nivel-04.map', mapa(s('nivel-04'), nivel, 'Nivel 4'), true);
    agregar(`datos/parche-${version}.txt`, Buffer.from(juego.versionNotes ?? `Versión ${version}\n`));
  }
  if (o.acentos) agregar('datos/audio/música de fondo.ogg', bytesAlAzar(s('musica'), 64 * 1024));
  if (o.vacio) agregar('datos/registro.log', Buffer.alloc(0));
  if (o.muchos) {
    for (const sector of ['habitat', 'energia', 'defensa', 'carga', 'puente']) {
      for (const sub of ['a', 'b', 'c', 'd']) {
        for (let n = 1; n <= 5; n++) {
          const ruta = `datos/modulos/${sector}/${sub}/modulo-${String(n).padStart(2, '0')}.def`;
          agregar(ruta, mapa(s(ruta), 2048 + (flujo(ruta, 2).readUInt16LE(0) % 6144), `${sector} ${sub}${n}`), n % 2 === 0);
        }
      }
    }
  }
  return lista;
}

const sha256 = (b) => createHash('sha256').update(b).digest('hex');

/** Compresses every buffer with one run of the zstd command; answers the compressed buffers in order. */
function comprimir(buffers) {
  if (buffers.length === 0) return [];
  const dir = mkdtempSync(path.join(tmpdir(), 'standin-zstd-'));
  try {
    const nombres = buffers.map((b, i) => {
      writeFileSync(path.join(dir, `${i}.bin`), b);
      return `${i}.bin`;
    });
    execFileSync('zstd', ['-q', '-1', '-f', '--no-progress', '--', ...nombres], { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
    return nombres.map((n) => readFileSync(path.join(dir, `${n}.zst`)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function armar() {
  const porJuego = new Map();
  const pendientes = []; // { archivo, cuerpo } waiting for compression, one per distinct content
  const porDigesto = new Map(); // sha256 -> stored form shared between versions
  for (const juego of JUEGOS) {
    if (!juego.build || !juego.platforms.includes(PLATAFORMA_BUILDS)) continue;
    const versiones = new Map();
    juego.versiones.forEach((version, k) => {
      const archivos = archivosDe(juego, version, k).map(({ ruta, cuerpo, zstd, exec }) => {
        const archivo = {
          path: ruta,
          size: cuerpo.length,
          sha256: sha256(cuerpo),
          compression: zstd ? 'zstd' : 'none',
          storedSize: cuerpo.length,
          exec,
          guardado: cuerpo,
        };
        if (zstd) {
          const clave = `${archivo.sha256}:zstd`;
          if (!porDigesto.has(clave)) {
            const comun = { guardado: null };
            porDigesto.set(clave, comun);
            pendientes.push({ comun, cuerpo });
          }
          archivo.comun = porDigesto.get(clave);
        }
        return archivo;
      });
      const o = juego.build;
      versiones.set(version, {
        slug: juego.slug,
        version,
        plataforma: PLATAFORMA_BUILDS,
        executable: `bin/${juego.slug}.sh`,
        ...(o.argumentos ? { launchArgs: o.argumentos } : {}),
        ...(o.partidas ? { savesFolder: o.partidas } : {}),
        ...(o.enlace ? { links: [{ path: 'jugar', target: `bin/${juego.slug}.sh` }] } : {}),
        archivos,
        porRuta: new Map(archivos.map((a) => [a.path, a])),
      });
    });
    porJuego.set(juego.slug, versiones);
  }
  const comprimidos = comprimir(pendientes.map((p) => p.cuerpo));
  pendientes.forEach((p, i) => (p.comun.guardado = comprimidos[i]));
  for (const versiones of porJuego.values()) {
    for (const b of versiones.values()) {
      for (const a of b.archivos) {
        if (a.comun) {
          a.guardado = a.comun.guardado;
          a.storedSize = a.guardado.length;
          delete a.comun;
        }
      }
      b.tamano = b.archivos.reduce((t, a) => t + a.size, 0);
    }
  }
  return porJuego;
}

let cache = null;

/** slug -> version -> build; made on first use, then shared by every server of the process. */
export function builds() {
  cache ??= armar();
  return cache;
}
