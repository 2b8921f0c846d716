import { defineConfig } from 'vitest/config';

// Page tests: Chromium against a build of the page pointed at the stand-in server.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['pagina/**/*.test.ts'],
    globalSetup: ['pagina/preparar.ts'],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
