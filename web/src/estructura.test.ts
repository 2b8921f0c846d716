// The front end's import rules: features never import the frame (app/), a feature reaches another
// only through its public modules (`index` for everything, `ventanas` for the pieces of lazily
// loaded windows, which the first screen never loads), and no module reaches itself again through
// its imports (static, type-only and lazy imports alike). Run alone it lists what breaks them.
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

// One match per import: [1] a static `import … from`/`export … from` (with [2] "type " when it
// brings types only), [3] a bare `import '…'`, [4] a lazy `import('…')`.
const IMPORTACION =
  /(?:^|\n)\s*(?:import|export)\s(type\s)?[^'"]*?from\s+['"]([^'"]+)['"]|(?:^|\n)\s*import\s+['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;

interface Arista {
  destino: string;
  /** Loaded with the module that imports it (not lazily, not for types only). */
  enSeguida: boolean;
}

function aristas(): Map<string, Arista[]> {
  const g = new Map<string, Arista[]>();
  for (const f of modulos(RAIZ)) {
    const src = fs.readFileSync(f, 'utf8');
    const l = [...src.matchAll(IMPORTACION)].flatMap((m) => {
      const destino = resolver(f, m[2] ?? m[3] ?? m[4]);
      return destino ? [{ destino, enSeguida: m[4] === undefined && !m[1] }] : [];
    });
    g.set(f, l);
  }
  return g;
}

function grafo(a: Map<string, Arista[]>): Map<string, string[]> {
  return new Map([...a].map(([f, l]) => [f, [...new Set(l.map((x) => x.destino))]]));
}

const rel = (f: string) => path.relative(RAIZ, f).split(path.sep).join('/');
/** The feature a module belongs to, or null outside features/. */
const funcion = (f: string) => /^features\/([^/]+)\//.exec(rel(f))?.[1] ?? null;
const PUBLICO = /^features\/[^/]+\/(index|ventanas)\.tsx?$/;
const VENTANAS = /^features\/[^/]+\/ventanas\.tsx?$/;

/** Every module the entry loads before anything lazy: the first screen. */
function primeraPantalla(a: Map<string, Arista[]>): Set<string> {
  const vistos = new Set<string>();
  const pendientes = [path.join(RAIZ, 'main.tsx')];
  while (pendientes.length) {
    const f = pendientes.pop()!;
    if (vistos.has(f)) continue;
    vistos.add(f);
    for (const x of a.get(f) ?? []) if (x.enSeguida) pendientes.push(x.destino);
  }
  return vistos;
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
        c.push(rel(w));
      } while (w !== v);
      if (c.length > 1 || (g.get(v) ?? []).includes(v)) res.push(c);
    }
  };
  for (const v of g.keys()) if (!idx.has(v)) visitar(v);
  return res;
}

describe('import structure', () => {
  const a = aristas();
  const g = grafo(a);

  it('has no import circles', () => {
    expect(circulos(g)).toEqual([]);
  });

  it('features never import the frame', () => {
    const alMarco = [...g].flatMap(([f, deps]) =>
      rel(f).startsWith('features/') ? deps.filter((d) => rel(d).startsWith('app/')).map((d) => `${rel(f)} -> ${rel(d)}`) : [],
    );
    expect(alMarco).toEqual([]);
  });

  it('a feature reaches another only through its public modules', () => {
    const adentro = [...g].flatMap(([f, deps]) =>
      deps.filter((d) => funcion(f) && funcion(d) && funcion(d) !== funcion(f) && !PUBLICO.test(rel(d))).map((d) => `${rel(f)} -> ${rel(d)}`),
    );
    expect(adentro).toEqual([]);
  });

  it("the windows' public modules stay out of the first screen", () => {
    const cargados = [...primeraPantalla(a)].map(rel);
    expect(cargados).toContain('app/Shell.tsx');
    expect(cargados.filter((f) => VENTANAS.test(f))).toEqual([]);
  });
});
