import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The markup compiles as in the build (vite.config.ts).
  esbuild: {
    jsx: 'transform',
    jsxFactory: 'h',
    jsxFragment: 'Fragment',
    jsxInject: "import { h, Fragment } from 'preact'",
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // The style sheet's own test reads it; vitest blanks style sheets unless told otherwise.
    css: { include: [/theme\.css/] },
    // Formats of dates and times depend on the time zone; the tests read them in one fixed
    // zone (no daylight-saving changes) so that they mean the same on every machine.
    env: { TZ: 'Europe/Moscow' },
    // Flows wait for rendered results; a loaded machine may need longer than the default.
    testTimeout: 30000,
  },
});
