import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** Where the page tests' build lands. */
export const SALIDA = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '.pagina', 'dist');

const TIPOS: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.png': 'image/png',
};

/** Host and port the test build is made with; each file's server swaps in its own stand-in's. */
export const BASE_FALSA = '127.0.0.1:65531';

/**
 * Serves a built page like the shell does: each file under its path, index.html for the rest.
 * Text files get `BASE_FALSA` replaced by `base` (host and port).
 */
export async function servirEstatico(raiz: string, base?: string): Promise<{ url: string; cerrar(): Promise<void> }> {
  const cambiar = (archivo: string, datos: Buffer): Buffer | string =>
    base && /\.(js|html|css)$/.test(archivo) ? datos.toString('utf8').replaceAll(BASE_FALSA, base) : datos;
  const s = http.createServer(async (req, res) => {
    const ruta = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const archivo = path.join(raiz, path.normalize(ruta).replace(/^(\.\.[/\\])+/, ''));
    try {
      if (!archivo.startsWith(raiz) || ruta.endsWith('/')) throw new Error('índice');
      const datos = await readFile(archivo);
      res.writeHead(200, { 'Content-Type': TIPOS[path.extname(archivo)] ?? 'application/octet-stream' });
      res.end(cambiar(archivo, datos));
    } catch {
      res.writeHead(200, { 'Content-Type': TIPOS['.html'] });
      const indice = path.join(raiz, 'index.html');
      res.end(cambiar(indice, await readFile(indice)));
    }
  });
  await new Promise<void>((ok) => s.listen(0, '127.0.0.1', ok));
  const { port } = s.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}`,
    cerrar: () =>
      new Promise<void>((ok) => {
        s.closeAllConnections();
        s.close(() => ok());
      }),
  };
}
