// The front end's import rules: features never import the frame (app/), and no module reaches
// itself again through its imports (static, type-only and lazy imports alike). Run alone it lists
// what breaks them.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const RAIZ = path.dirname(fileURLToPath(import.meta.url));

function modulos(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return modulos(p);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) && !e.name.endsWith('.d.ts') ? [p] : [];
  });
}

function resolver(desde: string, importado: string): string | null {
  if (!importado.startsWith('.')) return null;
  const base = path.resolve(path.dirname(desde), importado);
  for (const c of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts'), path.join(base, 'index.tsx')]) {
    if (fs.existsSync(c) && fs.statSync(c).isFile()) return c;
  }
  return null;
}

const IMPORTACION = /(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s+['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;

function grafo(): Map<string, string[]> {
  const g = new Map<string, string[]>();
  for (const f of modulos(RAIZ)) {
    const src = fs.readFileSync(f, 'utf8');
    const deps = [...src.matchAll(IMPORTACION)].map((m) => resolver(f, m[1] ?? m[2])).filter((x): x is string => !!x);
    g.set(f, [...new Set(deps)]);
  }
  return g;
}

/** Groups of modules that import each other (Tarjan's strongly connected components). */
function circulos(g: Map<string, string[]>): string[][] {
  let i = 0;
  const idx = new Map<string, number>();
  const bajo = new Map<string, number>();
  const pila: string[] = [];
  const enPila = new Set<string>();
  const res: string[][] = [];
  const visitar = (v: string) => {
    idx.set(v, i);
    bajo.set(v, i++);
    pila.push(v);
    enPila.add(v);
    for (const w of g.get(v) ?? []) {
      if (!idx.has(w)) {
        visitar(w);
        bajo.set(v, Math.min(bajo.get(v)!, bajo.get(w)!));
      } else if (enPila.has(w)) {
        bajo.set(v, Math.min(bajo.get(v)!, idx.get(w)!));
      }
    }
    if (bajo.get(v) === idx.get(v)) {
      const c: string[] = [];
      let w: string;
      do {
        w = pila.pop()!;
        enPila.delete(w);
        c.push(path.relative(RAIZ, w));
      } while (w !== v);
      if (c.length > 1 || (g.get(v) ?? []).includes(v)) res.push(c);
    }
  };
  for (const v of g.keys()) if (!idx.has(v)) visitar(v);
  return res;
}

describe('import structure', () => {
  const g = grafo();

  it('has no import circles', () => {
    expect(circulos(g)).toEqual([]);
  });

  it('features never import the frame', () => {
    const alMarco = [...g].flatMap(([f, deps]) =>
      path.relative(RAIZ, f).startsWith('features/')
        ? deps.filter((d) => path.relative(RAIZ, d).startsWith('app/')).map((d) => `${path.relative(RAIZ, f)} -> ${path.relative(RAIZ, d)}`)
        : [],
    );
    expect(alMarco).toEqual([]);
  });
});
