/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { gzipSync } from 'node:zlib';
import type { Plugin, Rollup } from 'vite';
type OutputBundle = Rollup.OutputBundle;
type OutputChunk = Rollup.OutputChunk;

// What the first screen loads before any view: the entry and its static imports. Views load
// lazily; this figure is what keeps start-up quick as features are added.
const LIMITE_PRIMERA_PANTALLA_KB = 250;

function primeraPantalla(exigir: boolean): Plugin {
  return {
    name: 'tarvelan-primera-pantalla',
    generateBundle(_: unknown, bundle: OutputBundle) {
      const chunks = Object.values(bundle).filter((c): c is OutputChunk => c.type === 'chunk');
      const porNombre = new Map(chunks.map((c) => [c.fileName, c]));
      const vistos = new Set<string>();
      const pendientes = chunks.filter((c) => c.isEntry).map((c) => c.fileName);
      while (pendientes.length) {
        const f = pendientes.pop()!;
        if (vistos.has(f)) continue;
        vistos.add(f);
        pendientes.push(...(porNombre.get(f)?.imports ?? []));
      }
      const bytes = [...vistos].reduce((n, f) => n + gzipSync(porNombre.get(f)!.code).length, 0);
      const kb = bytes / 1024;
      console.log(`Primera pantalla: ${kb.toFixed(1)} KB de JavaScript (gzip), límite ${LIMITE_PRIMERA_PANTALLA_KB} KB`);
      if (exigir && kb > LIMITE_PRIMERA_PANTALLA_KB) {
        throw new Error(`La primera pantalla pesa ${kb.toFixed(1)} KB (gzip): cargá las vistas nuevas de forma diferida`);
      }
    },
  };
}

// Test builds carry the fake bridge and its installer: the limit is for what users load.
export default defineConfig(({ mode }) => ({
  plugins: [react(), primeraPantalla(mode === 'production')],
  server: { port: 5199, strictPort: true },
  // The WebP encoder finds its WebAssembly file beside its own module.
  optimizeDeps: { exclude: ['@jsquash/webp'] },
  build: {
    outDir: process.env.TARVELAN_SALIDA ?? 'dist',
    emptyOutDir: true,
    // Fonts must stay separate files: the shell embeds and serves each one under its own path.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/prueba/preparar.ts'],
    restoreMocks: true,
    testTimeout: 20_000,
  },
}));
