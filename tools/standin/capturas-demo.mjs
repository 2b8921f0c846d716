#!/usr/bin/env node
// node tools/standin/capturas-demo.mjs <carpeta>
// Writes a few screenshots of the demo account's games into a captures folder, as the client
// keeps them (one folder per game, a record, the picture and its thumbnail), for the run command
// (scripts/run.sh points TARVELAN_CAPTURAS_DIR at it). Pictures are drawn by ImageMagick; a folder
// that already holds captures is left alone.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const raiz = process.argv[2];
if (!raiz) {
  console.error('uso: capturas-demo.mjs <carpeta>');
  process.exit(2);
}
if (existsSync(raiz) && readdirSync(raiz).length > 0) process.exit(0);

const CAPTURAS = [
  { id: 'd0c0a001-0001', juego: 'glaciar-eterno', de: '#1b4f72', a: '#5ad6ff', dias: 1 },
  { id: 'd0c0a001-0002', juego: 'glaciar-eterno', de: '#0b1620', a: '#8fd8ff', dias: 3 },
  { id: 'd0c0a001-0003', juego: 'brasas-del-sur', de: '#7a1f0f', a: '#ff8a3d', dias: 5 },
  { id: 'd0c0a001-0004', juego: 'tormenta-pampa', de: '#16263a', a: '#7fa8c9', dias: 9 },
];

for (const c of CAPTURAS) {
  const carpeta = path.join(raiz, c.juego);
  mkdirSync(carpeta, { recursive: true });
  const archivo = `${c.id}.jpg`;
  const miniatura = `${c.id}-min.jpg`;
  const dibujar = (tam, destino) =>
    execFileSync('convert', ['-size', tam, `gradient:${c.de}-${c.a}`, '-quality', '85', path.join(carpeta, destino)]);
  try {
    dibujar('1920x1080', archivo);
    dibujar('320x180', miniatura);
  } catch {
    console.error('capturas-demo: ImageMagick (convert) no está instalado; sin capturas de ejemplo');
    process.exit(0);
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
