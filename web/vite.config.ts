/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  server: { port: 5199, strictPort: true },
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
  },
});
