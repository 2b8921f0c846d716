import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const TIPOS: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.png': 'image/png',
};

/** Serves a built page like the shell does: each file under its path, index.html for the rest. */
export async function servirEstatico(raiz: string): Promise<{ url: string; cerrar(): Promise<void> }> {
  const s = http.createServer(async (req, res) => {
    const ruta = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const archivo = path.join(raiz, path.normalize(ruta).replace(/^(\.\.[/\\])+/, ''));
    try {
      if (!archivo.startsWith(raiz) || ruta.endsWith('/')) throw new Error('índice');
      const datos = await readFile(archivo);
      res.writeHead(200, { 'Content-Type': TIPOS[path.extname(archivo)] ?? 'application/octet-stream' });
      res.end(datos);
    } catch {
      res.writeHead(200, { 'Content-Type': TIPOS['.html'] });
      res.end(await readFile(path.join(raiz, 'index.html')));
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
