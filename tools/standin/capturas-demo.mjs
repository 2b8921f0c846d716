#!/usr/bin/env node
// node tools/standin/capturas-demo.mjs <carpeta>
// Writes a few screenshots of the demo account's games into a captures folder, as the client
// keeps them (one folder per game, a record, the picture and its thumbnail), for the run command
// (scripts/run.sh points TARVELAN_CAPTURAS_DIR at it). Pictures are scenes of each game's theme in
// the page's art style (arte.mjs), rendered by rsvg-convert and ImageMagick; a folder that already
// holds captures is left alone.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { cuadro } from './arte.mjs';
import { JUEGOS } from './catalogo.mjs';

const raiz = process.argv[2];
if (!raiz) {
  console.error('uso: capturas-demo.mjs <carpeta>');
  process.exit(2);
}
if (existsSync(raiz) && readdirSync(raiz).length > 0) process.exit(0);

const CAPTURAS = [
  { id: 'd0c0a001-0001', juego: 'glaciar-eterno', semilla: 11, dias: 1 },
  { id: 'd0c0a001-0002', juego: 'glaciar-eterno', semilla: 23, dias: 3 },
  { id: 'd0c0a001-0003', juego: 'brasas-del-sur', semilla: 5, dias: 5 },
  { id: 'd0c0a001-0004', juego: 'tormenta-pampa', semilla: 8, dias: 9 },
];

for (const c of CAPTURAS) {
  const carpeta = path.join(raiz, c.juego);
  mkdirSync(carpeta, { recursive: true });
  const archivo = `${c.id}.jpg`;
  const miniatura = `${c.id}-min.jpg`;
  const tema = JUEGOS.find((j) => j.slug === c.juego)?.theme ?? 'ice';
  const svg = path.join(carpeta, `${c.id}.svg`);
  writeFileSync(svg, cuadro(1920, 1080, tema, c.semilla));
  const dibujar = (ancho, alto, destino) =>
    execFileSync('sh', [
      '-c',
      'rsvg-convert -w "$1" -h "$2" -f png "$3" | convert png:- -quality 85 "$4"',
      'dibujar',
      String(ancho),
      String(alto),
      svg,
      path.join(carpeta, destino),
    ]);
  try {
    dibujar(1920, 1080, archivo);
    dibujar(320, 180, miniatura);
  } catch {
    console.error('capturas-demo: faltan rsvg-convert (librsvg2-bin) o ImageMagick (convert); sin capturas de ejemplo');
    process.exit(0);
  } finally {
    rmSync(svg, { force: true });
  }
  const item = {
    id: c.id,
    juego: c.juego,
    tipo: 'captura',
    archivo,
    miniatura,
    ancho: 1920,
    alto: 1080,
    duracionMs: null,
    bytes: statSync(path.join(carpeta, archivo)).size,
    miniaturaBytes: statSync(path.join(carpeta, miniatura)).size,
    creado: Date.now() - c.dias * 86_400_000,
    subido: null,
  };
  writeFileSync(path.join(carpeta, `${c.id}.json`), JSON.stringify(item, null, 2));
}
