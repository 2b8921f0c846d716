import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Page tests: Chromium against a build of the page pointed at the stand-in server.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['pagina/**/*.test.ts'],
    globalSetup: ['pagina/preparar.ts'],
    setupFiles: ['pagina/porArchivo.ts'],
    // Hang guards, not speed targets: a loaded two-core machine runs four Chromiums slowly.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    expect: { poll: { timeout: 60_000 } },
    // Each file has its own servers; the pages mostly wait, so even two cores run two files; more
    // than four Chromiums at once only adds load.
    maxWorkers: Math.min(4, Math.max(2, availableParallelism() - 1)),
  },
});
